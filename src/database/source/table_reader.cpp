/*
 * Finds one table of an Access file by name and turns its stored rows into typed cells. The
 * constructor has the table's pages checked before libmdb parses the definition, then fixes the
 * type each column is read in. Callers look up positions with column(), which refuses types that
 * cannot be read, and pass them to scan(). For each row, scan() loads a page with read_page() and
 * read_row() cracks it; fill_cell() then picks the conversion by type. These steps share libmdb's
 * one page buffer, so whatever points into it holds only until the next page is read.
 */
#include "database/source/table_reader.h"

#include "database/error.h"
#include "database/source/jet_long_value.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

// Names of the file for a message, each in quotes; a long list ends after the first ones.
QString listed(const QStringList& names)
{
    // With 23 names, the first 20 are quoted and the text ends in "e mais 3".
    constexpr qsizetype shown = 20;
    if (names.isEmpty())
        return QStringLiteral("nenhuma");
    QStringList quoted;
    for (const QString& name : names.mid(0, shown))
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    if (names.size() > shown)
        quoted << QStringLiteral("e mais %1").arg(names.size() - shown);
    return quoted.join(QStringLiteral(", "));
}

} // namespace

QStringList user_table_names(const SourceDatabase& database)
{
    QStringList names;
    GPtrArray* catalog = database.mdb->catalog;
    // A null catalog ends the loop at once and gives an empty list.
    for (unsigned i = 0; catalog && i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
            names << QString::fromUtf8(entry->object_name);
    }
    return names;
}

TableReader::TableReader(SourceDatabase& database, const QString& name)
    : database_(database), name_(name)
{
    MdbCatalogEntry* entry = find_entry(name);
    // The check comes first because libmdb then parses the same pages. The layout belongs to the
    // file object; the reader only points to it.
    layout_ = &database.file->check_table(quint32(entry->table_pg));
    table_ = mdb_read_table(entry);
    // Every later loop indexes the columns up to num_cols, so a definition that yielded fewer
    // columns than it declares is refused here.
    if (table_ && mdb_read_columns(table_) && table_->columns->len == table_->num_cols) {
        for (unsigned i = 0; i < table_->num_cols; ++i) {
            // Looked up by the column's own number, which need not equal its position i. The
            // address kept points into the layout's map, so that map must not change while the
            // reader lives.
            const auto found = layout_->ace_columns.find(column_at(i)->col_num);
            ace_columns_.push_back(found == layout_->ace_columns.end() ? nullptr : &found->second);
            // Must follow the push above: read_value_type() reads ace_columns_ at this same index.
            value_types_.push_back(read_value_type(int(i)));
        }
        return;
    }
    // A constructor that throws gets no destructor call, so the definition is freed here before
    // damaged() raises.
    if (table_)
        mdb_free_tabledef(table_);
    database.file->damaged(QStringLiteral("definição da tabela %1").arg(name));
}

TableReader::~TableReader()
{
    if (table_)
        mdb_free_tabledef(table_);
}

QStringList TableReader::column_names() const
{
    QStringList names;
    for (unsigned i = 0; i < table_->num_cols; ++i)
        names << QString::fromUtf8(column_at(i)->name);
    return names;
}

// Returns the position in the table, not col_num. Checking the type here makes an unreadable
// column fail before any row is read.
int TableReader::column(const QString& name) const
{
    for (unsigned i = 0; i < table_->num_cols; ++i)
        if (name.compare(QString::fromUtf8(column_at(i)->name), Qt::CaseInsensitive) == 0) {
            check_readable(int(i), name);
            return int(i);
        }
    throw Error(QStringLiteral("A coluna \"%1\" não existe na tabela \"%2\". Colunas da tabela: "
                               "%3.")
                    .arg(name, name_, listed(column_names())));
}

MdbColumn* TableReader::column_at(unsigned i) const
{
    return static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
}

// System tables match too, which lets complex_kind() open MSysComplexColumns; only the lists in
// the messages leave them out. The entry returned still belongs to the catalog and must not be
// freed.
MdbCatalogEntry* TableReader::find_entry(const QString& name) const
{
    GPtrArray* catalog = database_.mdb->catalog;
    for (unsigned i = 0; catalog && i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (entry->object_type == MDB_TABLE &&
            name.compare(QString::fromUtf8(entry->object_name), Qt::CaseInsensitive) == 0)
            return entry;
    }
    // Tested only once the search has failed, so that a blank name gets a message pointing to the
    // field to fill in.
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("O nome da tabela está vazio: escreva-o em \"Tabela onde estão "
                                   "registradas as ligações\". Tabelas do arquivo %1: %2.")
                        .arg(database_.file->path(), listed(user_table_names(database_))));
    throw Error(QStringLiteral("A tabela \"%1\" não existe no arquivo %2. Tabelas do arquivo: %3.")
                    .arg(name, database_.file->path(), listed(user_table_names(database_))));
}

// The type a column's values are read in: a calculated column's is the type of its
// expression's result, which may differ from the type its definition names.
int TableReader::read_value_type(int column) const
{
    const MdbColumn* definition = column_at(unsigned(column));
    const jet::AceColumn* ace = ace_columns_[column];
    if (!ace || !ace->calculated)
        return definition->col_type;
    // The property is text: "8" gives type 8, while a missing property, "abc" or "0" gives -1. No
    // readable type has that value, so check_readable() refuses the column.
    const char* result_type = mdb_col_get_prop(definition, "ResultType");
    bool number = false;
    const int type = result_type ? QString::fromUtf8(result_type).toInt(&number) : 0;
    return number && type > 0 ? type : -1;
}

void TableReader::check_readable(int column, const QString& name) const
{
    const int type = value_type(column);
    if (type == jet::ace_type_complex)
        throw Error(QStringLiteral("A coluna %1 da tabela %2 é uma coluna %3, que não guarda um "
                                   "valor de registro de chamada; escolha outra coluna.")
                        .arg(name, name_, complex_kind(ace_column(column)->complex_id)));
    // Yes/No is named apart because fixed_size() gives 0 for it: its value is normally the row's
    // null flag, not stored bytes.
    if (type != MDB_BOOL && !fixed_size(type) && !kept_as_text(type))
        throw Error(QStringLiteral("A coluna %1 da tabela %2 é de um tipo que não pode ser "
                                   "lido como texto ou número.")
                        .arg(name, name_));
}

// What a complex column holds, by the type that MSysComplexColumns names for it: attachments,
// several values of one type, or the versions kept of an append-only memo.
QString TableReader::complex_kind(quint32 complex_id) const
{
    // The answer whenever the lookup finds nothing or fails, so that trouble in the system table
    // does not replace the message about the user's column.
    const QString unknown = QStringLiteral("de anexos ou de vários valores");
    quint32 type_object = 0;
    try {
        // This second reader fills the same libmdb page buffer, so the lookup must not run in the
        // middle of another scan. It is reached through column(), which callers use before
        // scanning.
        TableReader complex_columns(database_, QStringLiteral("MSysComplexColumns"));
        const std::vector<int> columns{
            complex_columns.column(QStringLiteral("ComplexID")),
            complex_columns.column(QStringLiteral("ComplexTypeObjectID"))};
        complex_columns.scan(columns, [&](const std::vector<Cell>& cells) {
            const Value id = cell_value(cells[0]);
            const Value type = cell_value(cells[1]);
            if (std::holds_alternative<qint64>(id) && std::get<qint64>(id) == qint64(complex_id) &&
                std::holds_alternative<qint64>(type))
                type_object = quint32(std::get<qint64>(type));
        });
    } catch (const Error&) {
        return unknown;
    }
    GPtrArray* catalog = database_.mdb->catalog;
    for (unsigned i = 0; type_object != 0 && catalog && i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        // The low 24 bits of the object id are the page of the type's table definition: 0x80000123
        // matches table_pg 0x123. An id of 0 means no row matched, and the loop is skipped.
        if (entry->object_type != MDB_TABLE || entry->table_pg != (type_object & 0x00ffffff))
            continue;
        const QString type_name = QString::fromUtf8(entry->object_name);
        // Must be tested before the prefix below, which this name also starts with.
        if (type_name == QLatin1String("MSysComplexType_Attachment"))
            return QStringLiteral("de anexos");
        if (type_name.startsWith(QLatin1String("MSysComplexType_")))
            return QStringLiteral("de vários valores");
        return QStringLiteral("de histórico de versões");
    }
    return unknown;
}

void TableReader::read_page(quint32 page)
{
    // Overwrites the page held before. That is why scan() reads its own page again after following
    // a moved row to another one. A short read counts as damage.
    if (mdb_read_pg(database_.mdb, page) != database_.file->format().page_size)
        database_.file->damaged(QStringLiteral("página %1 ilegível").arg(page));
}

// Cracks one row of the page in libmdb's buffer into the cells of the given columns.
void TableReader::read_row(int row, const std::vector<int>& columns, std::vector<Cell>& cells)
{
    MdbHandle* mdb = database_.mdb;
    // Counts the rows read, from 1, for the message about a value that is too long; deleted rows
    // are not counted.
    ++row_number_;
    int start = 0;
    size_t size = 0;
    // The start found still carries the row's flag bits, so it is masked before it serves as an
    // offset into the page.
    if (mdb_find_row(mdb, row, &start, &size) ||
        mdb_crack_row(table_, start & jet::row_offset_mask, size, fields_) < 0)
        database_.file->damaged(QStringLiteral("linha da tabela %1").arg(name_));
    const int at = start & jet::row_offset_mask;
    // A row begins with the number of columns it was written with, in one byte or two by format.
    // With 5 there, only columns numbered 0 to 4 can be in the row.
    const int row_columns = database_.file->format().row_count_size == 1
                                ? mdb->pg_buf[at]
                                : mdb_get_int16(mdb->pg_buf, at);
    // Cells follow the order of the requested columns, not the table's. They are reused from row
    // to row, so a null cell may still hold an earlier row's bytes or text.
    for (std::size_t i = 0; i < columns.size(); ++i)
        fill_cell(cells[i], columns[i], fields_[columns[i]], row_columns);
}

// A plain Yes/No that is not null matches no branch below: the cleared null flag is already its
// value, Yes.
void TableReader::fill_cell(Cell& cell, int column, const MdbField& field, int row_columns)
{
    const MdbColumn* definition = column_at(column);
    MdbHandle* mdb = database_.mdb;
    cell.type = value_type(column);
    // A column added after the row was written is not in it: null (false for Yes/No).
    cell.null = definition->col_num >= row_columns || field.is_null;
    if (cell.null)
        return;
    if (field.start < 0 || field.start > MDB_PGSIZE)
        bad_value(*definition);
    const jet::AceColumn* ace = ace_column(column);
    // Comes first because a calculated value is wrapped whatever its result type, so the plain
    // conversions would read the wrapper as data.
    if (ace && ace->calculated) {
        fill_calculated(cell, *definition, field);
    } else if (cell.type == MDB_TEXT || cell.type == MDB_MEMO || cell.type == MDB_REPID) {
        char* text = mdb_col_to_string(mdb, mdb->pg_buf, field.start, cell.type, int(field.siz));
        const std::size_t length = text ? std::strlen(text) : 0;
        cell.text = QString::fromUtf8(text, qsizetype(length));
        g_free(text);
        // A text that fills the buffer may have been cut short. With a longest value of 10000
        // bytes scan() sets a bind size of 30016, and a text of 30015 bytes is refused.
        if (length + 1 >= mdb->bind_size)
            throw Error(QStringLiteral("O valor da coluna %1 na linha %2 da tabela %3 é "
                                       "longo demais para ser lido por inteiro.")
                            .arg(QString::fromUtf8(definition->name))
                            .arg(row_number_)
                            .arg(name_));
    } else if (fixed_size(cell.type) || cell.type == MDB_NUMERIC ||
               cell.type == jet::ace_type_extended_date) {
        // libmdb's col_prec is the byte that holds a decimal's scale.
        fill_value(cell, *definition,
                   reinterpret_cast<const unsigned char*>(mdb->pg_buf) + field.start,
                   std::min<qsizetype>(field.siz, MDB_PGSIZE - field.start), definition->col_prec);
    }
}

void TableReader::bad_value(const MdbColumn& definition) const
{
    // Never returns: callers go on to read the bytes right after their size checks, relying on
    // this to raise.
    database_.file->damaged(QStringLiteral("valor da coluna %1 da tabela %2")
                                .arg(QString::fromUtf8(definition.name), name_));
}

// A calculated column keeps its value behind 16 bytes and a 4-byte length, inside a long
// value when the result is a memo.
void TableReader::fill_calculated(Cell& cell, const MdbColumn& definition, const MdbField& field)
{
    MdbHandle* mdb = database_.mdb;
    const int page_size = database_.file->format().page_size;
    // Clipped to the page end: a field of 200 bytes starting at 4000 in a 4096-byte page gives 96.
    const qsizetype size = std::min<qsizetype>(field.siz, page_size - field.start);
    QByteArray wrapped;
    if (cell.type == MDB_MEMO) {
        if (size < jet::lval_header_size)
            bad_value(definition);
        // fromRawData() copies nothing, so libmdb's buffer must keep this page until the long
        // value has been gathered.
        wrapped = jet::long_value(
            *database_.file,
            QByteArray::fromRawData(reinterpret_cast<char*>(mdb->pg_buf), page_size), field.start,
            int(size), true);
    } else {
        wrapped = QByteArray(reinterpret_cast<char*>(mdb->pg_buf) + field.start, size);
    }
    constexpr int length_at = 16;
    constexpr int value_at = length_at + 4;
    // The sum is taken in 64 bits so that a huge stored length cannot wrap round. With 30 bytes in
    // all, a length of 10 passes and 11 is refused.
    if (wrapped.size() < value_at ||
        value_at + qint64(jet::u32(wrapped, length_at)) > wrapped.size())
        bad_value(definition);
    const QByteArray value = wrapped.mid(value_at, jet::u32(wrapped, length_at));
    // An empty text stays an empty string, while an empty number or date becomes null.
    if (value.isEmpty() && cell.type != MDB_TEXT && cell.type != MDB_MEMO) {
        cell.null = cell.type != MDB_BOOL;
        return;
    }
    if (cell.type == MDB_TEXT || cell.type == MDB_MEMO) {
        // The buffer only grows here, since plain texts later in the same scan still need the size
        // that scan() set.
        mdb_set_bind_size(
            mdb, std::max<std::size_t>(mdb->bind_size, std::size_t(value.size()) * 3 + 16));
        // Converted as plain text even for a memo: the long value is already gathered, and these
        // bytes no longer start with a memo header.
        char* text = mdb_col_to_string(mdb, const_cast<char*>(value.constData()), 0, MDB_TEXT,
                                       int(value.size()));
        cell.text = QString::fromUtf8(text);
        g_free(text);
    } else if (cell.type == MDB_NUMERIC) {
        // Kept as a 16-byte decimal of its own: two reserved bytes, the scale, the sign, then
        // the high 32 bits and the low 64 bits of the unscaled number.
        if (value.size() < 16)
            bad_value(definition);
        // Rebuilt in the layout numeric_text() reads: the sign, then four words, the most
        // significant first. The top word is zero, and the two low words swap places because the
        // 64-bit half is stored low word first. An unscaled 12345 with scale 2 gives "123.45".
        const QByteArray stored = QByteArray(1, value[3]) + QByteArray(4, '\0') + value.mid(4, 4) +
                                  value.mid(12, 4) + value.mid(8, 4);
        cell.text = numeric_text(reinterpret_cast<const unsigned char*>(stored.constData()),
                                 quint8(value[2]));
    } else {
        // The scale of 0 is never used, as decimals were handled above.
        fill_value(cell, definition, reinterpret_cast<const unsigned char*>(value.constData()),
                   value.size(), 0);
    }
}

// A value of a fixed size, a decimal or an extended date from its stored bytes.
void TableReader::fill_value(Cell& cell, const MdbColumn& definition, const unsigned char* bytes,
                             qsizetype size, int scale)
{
    // Reached only for calculated columns, which store Yes/No as a byte.
    if (cell.type == MDB_BOOL) {
        if (size < 1)
            bad_value(definition);
        cell.null = bytes[0] == 0; // a Yes/No is "null" when No
    } else if (const int needed = fixed_size(cell.type)) {
        // Extra bytes are ignored, but too few are damage. The size needed must never exceed the 8
        // bytes of cell.raw.
        if (size < needed)
            bad_value(definition);
        std::memcpy(cell.raw, bytes, size_t(needed));
    } else if (cell.type == MDB_NUMERIC) {
        // One sign byte and 16 bytes of number.
        if (size < 17)
            bad_value(definition);
        cell.text = numeric_text(bytes, scale);
    } else if (cell.type == jet::ace_type_extended_date) {
        if (size < extended_date_digits)
            bad_value(definition);
        // The value is kept as its stored characters; bytes past the fixed digit count are
        // dropped.
        cell.text = QString::fromLatin1(reinterpret_cast<const char*>(bytes), extended_date_digits);
    } else {
        bad_value(definition); // a calculated result of a type not read
    }
}

} // namespace quorvel
