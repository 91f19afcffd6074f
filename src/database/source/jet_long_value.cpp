#include "database/source/jet_long_value.h"

#include "database/source/jet_page.h"

#include <set>

namespace quorvel::jet {

// The bytes of a memo or OLE value: inline after its 12-byte header (0x80), in one row
// elsewhere (0x40), or in a chain of rows each starting with the pointer to the next (0).
QByteArray long_value(JetFile& file, const QByteArray& page, int start, int length, bool memo)
{
    const quint8 flags = u8(page, start + 3);
    if (flags & 0x80)
        return page.mid(start + lval_header_size, length - lval_header_size);
    const quint32 stated_length = u32(page, start) & 0x3fffffff;
    // libmdb allocates a memo's stated length before reading its chain.
    if (stated_length > quint64(file.page_count()) * file.format().page_size)
        file.damaged(QStringLiteral("valor longo de %1 bytes").arg(stated_length));
    QByteArray value;
    quint32 pointer = u32(page, start + 4);
    std::set<quint32> seen;
    while (pointer != 0) {
        if (!seen.insert(pointer).second)
            file.damaged(QStringLiteral("valor longo em ciclo"));
        const quint32 page_number = pointer >> 8;
        if (page_number == 0)
            file.damaged(QStringLiteral("valor longo na página 0"));
        const QByteArray lval = file.read_page(page_number);
        const RowExtent extent = row_extent(file, lval, page_number, int(pointer & 0xff));
        if (flags & 0x40)
            return lval.mid(extent.start, extent.end - extent.start);
        if (extent.end - extent.start < 4)
            file.damaged(QStringLiteral("valor longo na página %1").arg(page_number));
        value += lval.mid(extent.start + 4, extent.end - extent.start - 4);
        pointer = u32(lval, extent.start);
    }
    // libmdb drops the pieces of a memo's chain beyond its stated length.
    if (memo && value.size() > qsizetype(stated_length))
        file.damaged(QStringLiteral("valor longo de %1 bytes declarado com %2")
                         .arg(value.size())
                         .arg(stated_length));
    return value;
}

} // namespace quorvel::jet
