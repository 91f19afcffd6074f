#include "database/source/table_reader.h"

#include "database/error.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

// Names of the file for a message, each in quotes; a long list ends after the first ones.
QString listed(const QStringList& names)
{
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
    layout_ = &database.file->check_table(quint32(entry->table_pg));
    table_ = mdb_read_table(entry);
    if (table_ && mdb_read_columns(table_) && table_->columns->len == table_->num_cols)
        return;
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

MdbCatalogEntry* TableReader::find_entry(const QString& name) const
{
    GPtrArray* catalog = database_.mdb->catalog;
    for (unsigned i = 0; catalog && i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (entry->object_type == MDB_TABLE &&
            name.compare(QString::fromUtf8(entry->object_name), Qt::CaseInsensitive) == 0)
            return entry;
    }
    if (name.trimmed().isEmpty())
        throw Error(QStringLiteral("O nome da tabela está vazio: escreva-o em \"Tabela onde estão "
                                   "registradas as ligações\". Tabelas do arquivo %1: %2.")
                        .arg(database_.file->path(), listed(user_table_names(database_))));
    throw Error(QStringLiteral("A tabela \"%1\" não existe no arquivo %2. Tabelas do arquivo: %3.")
                    .arg(name, database_.file->path(), listed(user_table_names(database_))));
}

void TableReader::check_readable(int column, const QString& name) const
{
    const int type = column_at(column)->col_type;
    if (type != MDB_BOOL && !fixed_size(type) && !kept_as_text(type))
        throw Error(QStringLiteral("A coluna %1 da tabela %2 é de um tipo que não pode ser "
                                   "lido como texto ou número.")
                        .arg(name, name_));
}

void TableReader::read_page(quint32 page)
{
    if (mdb_read_pg(database_.mdb, page) != database_.file->format().page_size)
        database_.file->damaged(QStringLiteral("página %1 ilegível").arg(page));
}

// Cracks one row of the page in libmdb's buffer into the cells of the given columns.
void TableReader::read_row(int row, const std::vector<int>& columns, std::vector<Cell>& cells)
{
    MdbHandle* mdb = database_.mdb;
    ++row_number_;
    int start = 0;
    size_t size = 0;
    if (mdb_find_row(mdb, row, &start, &size) ||
        mdb_crack_row(table_, start & jet::row_offset_mask, size, fields_) < 0)
        database_.file->damaged(QStringLiteral("linha da tabela %1").arg(name_));
    const int at = start & jet::row_offset_mask;
    const int row_columns = database_.file->format().row_count_size == 1
                                ? mdb->pg_buf[at]
                                : mdb_get_int16(mdb->pg_buf, at);
    for (std::size_t i = 0; i < columns.size(); ++i)
        fill_cell(cells[i], columns[i], fields_[columns[i]], row_columns);
}

void TableReader::fill_cell(Cell& cell, int column, const MdbField& field, int row_columns)
{
    const MdbColumn* definition = column_at(column);
    MdbHandle* mdb = database_.mdb;
    cell.type = definition->col_type;
    // A column added after the row was written is not in it: null (false for Yes/No).
    cell.null = definition->col_num >= row_columns || field.is_null;
    if (cell.null)
        return;
    const auto bad_value = [&] {
        database_.file->damaged(QStringLiteral("valor da coluna %1 da tabela %2")
                                    .arg(QString::fromUtf8(definition->name), name_));
    };
    if (const int size = fixed_size(cell.type)) {
        if (field.siz < size || field.start < 0 || field.start + size > MDB_PGSIZE)
            bad_value();
        std::memcpy(cell.raw, mdb->pg_buf + field.start, size_t(size));
    } else if (cell.type == MDB_NUMERIC) {
        if (field.siz < 17 || field.start < 0 || field.start + 17 > MDB_PGSIZE)
            bad_value();
        // libmdb's col_prec is the byte that holds the scale.
        cell.text = numeric_text(mdb->pg_buf + field.start, definition->col_prec);
    } else if (kept_as_text(cell.type)) {
        char* text = mdb_col_to_string(mdb, mdb->pg_buf, field.start, cell.type, int(field.siz));
        const std::size_t length = text ? std::strlen(text) : 0;
        cell.text = QString::fromUtf8(text, qsizetype(length));
        g_free(text);
        if (length + 1 >= mdb->bind_size)
            throw Error(QStringLiteral("O valor da coluna %1 na linha %2 da tabela %3 é "
                                       "longo demais para ser lido por inteiro.")
                            .arg(QString::fromUtf8(definition->name))
                            .arg(row_number_)
                            .arg(name_));
    }
}

} // namespace quorvel
