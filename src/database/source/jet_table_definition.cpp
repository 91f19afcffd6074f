#include "database/source/jet_table_definition.h"

#include "database/source/jet_page.h"

#include <set>

namespace quorvel::jet {
namespace {

constexpr int max_tdef_pages = 64;
// Where an .accdb column entry keeps what Jet 4 left unused.
constexpr int ace_column_complex_id = 11;
constexpr int ace_column_extra_flags = 16;
constexpr quint8 ace_calculated = 0xc0;

// The definition as libmdb reads it: the first page whole, then each page of the chain
// from byte 8 on.
QByteArray definition_bytes(JetFile& file, quint32 tdef_page)
{
    QByteArray tdef;
    std::set<quint32> seen;
    if (tdef_page == 0)
        file.damaged(QStringLiteral("tabela sem definição"));
    for (quint32 page = tdef_page; page != 0;) {
        if (!seen.insert(page).second || seen.size() > max_tdef_pages)
            file.damaged(QStringLiteral("definição de tabela em ciclo na página %1").arg(page));
        const QByteArray bytes = file.read_page(page);
        if (u8(bytes, 0) != page_type_tdef)
            file.damaged(QStringLiteral("a página %1 não é uma definição de tabela").arg(page));
        tdef += page == tdef_page ? bytes : bytes.mid(8);
        page = u32(bytes, page_next);
    }
    return tdef;
}

} // namespace

TableDefinition read_table_definition(JetFile& file, quint32 tdef_page)
{
    const Format& format = file.format();
    const QByteArray tdef = definition_bytes(file, tdef_page);
    TableDefinition definition;
    definition.tdef_page = tdef_page;
    definition.bytes = tdef;
    definition.used_pages_map = u32(tdef, format.tdef_used_pages);
    definition.free_pages_map = u32(tdef, format.tdef_free_pages);
    const int columns = u16(tdef, format.tdef_columns);
    // The index count only moves the column entries.
    definition.var_columns = u16(tdef, format.tdef_var_columns);
    const quint32 real_indexes = u32(tdef, format.tdef_real_indexes);
    if (columns == 0 || columns > max_columns || real_indexes > quint32(tdef.size()))
        file.damaged(QStringLiteral("definição da tabela na página %1").arg(tdef_page));
    qsizetype at =
        format.tdef_column_entries + qsizetype(real_indexes) * format.real_index_entry_size;
    if (at + qsizetype(columns) * format.column_entry_size > tdef.size())
        file.damaged(QStringLiteral("colunas da tabela na página %1").arg(tdef_page));
    for (int i = 0; i < columns; ++i, at += format.column_entry_size) {
        Column column;
        column.type = u8(tdef, at);
        column.row_number = u8(tdef, at + format.column_number);
        column.var_number = u16(tdef, at + format.column_var_number);
        column.fixed = u8(tdef, at + format.column_flags) & 0x01;
        column.fixed_offset = u16(tdef, at + format.column_fixed_offset);
        column.size = u16(tdef, at + format.column_size);
        if (format.ace_version != 0) {
            column.calculated = u8(tdef, at + ace_column_extra_flags) & ace_calculated;
            if (column.type == ace_type_complex)
                column.complex_id = u32(tdef, at + ace_column_complex_id);
        }
        // Access leaves old bytes in the fields that a column's kind does not use: the
        // fixed offset of a variable-length column, the variable number of a fixed one.
        if (column.fixed ? column.fixed_offset + column.size > format.page_size
                         : column.var_number >= max_columns)
            file.damaged(QStringLiteral("coluna %1 da tabela na página %2").arg(i).arg(tdef_page));
        definition.columns.push_back(column);
    }
    // The names: a length and UCS-2 in Jet 4, a length byte and the code page's bytes in
    // Jet 3.
    const int length_size = format.version == 3 ? 1 : 2;
    const auto bad_names = [&] {
        file.damaged(QStringLiteral("nomes das colunas da tabela na página %1").arg(tdef_page));
    };
    for (Column& column : definition.columns) {
        if (at + length_size > tdef.size())
            bad_names();
        const int length = length_size == 1 ? u8(tdef, at) : u16(tdef, at);
        at += length_size;
        if (at + length > tdef.size())
            bad_names();
        const QByteArray name = tdef.mid(at, length);
        column.name = length_size == 1
                          ? QString::fromLatin1(name)
                          : QString::fromUtf16(reinterpret_cast<const char16_t*>(name.constData()),
                                               length / 2);
        at += length;
    }
    return definition;
}

} // namespace quorvel::jet
