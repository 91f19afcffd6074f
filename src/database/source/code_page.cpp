#include "database/source/code_page.h"

#include "database/error.h"

#include <QByteArray>
#include <iconv.h>

namespace quorvel {

// libmdb reads Jet 4 texts as UCS-2, which turns each half of a character beyond the basic
// plane (an emoji) into "?": they are UTF-16.
void use_code_page(SourceDatabase& database)
{
    const int code_page = database.file->code_page();
    const bool jet3 = database.file->format().version == 3;
    if (jet3 && (code_page == 1252 || code_page == 0))
        return;
    const QByteArray name = jet3 ? "CP" + QByteArray::number(code_page) : "UTF-16LE";
    const iconv_t in = iconv_open("UTF-8", name.constData());
    const iconv_t out = in == iconv_t(-1) ? in : iconv_open(name.constData(), "UTF-8");
    if (out == iconv_t(-1)) {
        if (in != iconv_t(-1))
            iconv_close(in);
        throw Error(QStringLiteral("Os textos do arquivo %1 estão na página de código %2, que "
                                   "o programa não sabe ler.")
                        .arg(database.file->path())
                        .arg(code_page));
    }
    mdb_iconv_close(database.mdb);
    database.mdb->iconv_in = in;
    database.mdb->iconv_out = out;
}

} // namespace quorvel
