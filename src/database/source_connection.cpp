#include "database/source_connection.h"

#include "database/error.h"
#include "database/file_stamp.h"
#include "database/jet_file.h"
#include "database/packed_rows.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <mdbtools.h>
#include <optional>

namespace quorvel {

QString bracketed(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + escaped + QLatin1Char(']');
}

namespace {

template <class... Ts> struct overloaded : Ts...
{
    using Ts::operator()...;
};

QString records_sql(const SourceRecords& query)
{
    const QString numero_b = bracketed(query.numero_b);
    const auto substitute = [](const QString& column, const QString& replacement) {
        return QStringLiteral("iif(isnull(%1), %2, %1)").arg(bracketed(column), replacement);
    };
    const auto ramal_hora = [&](const QString& column, const QString& replacement) {
        return query.substitutes_ramal_hora ? substitute(column, replacement) : bracketed(column);
    };
    const QStringList lines{
        QStringLiteral("select"),
        QStringLiteral("iif(%1 = '', 'NULO ', %1) & iif(isnull(%1), 'NULO', %1),").arg(numero_b),
        ramal_hora(query.ramal, QStringLiteral("'NULO'")) + QLatin1Char(','),
        substitute(query.data_inicio, QStringLiteral("?")) + QLatin1Char(','),
        ramal_hora(query.hora_inicio, QStringLiteral("'000000'")) + QLatin1Char(','),
        substitute(query.duracao, QStringLiteral("'0'")) + QLatin1Char(','),
        bracketed(query.custo),
        QStringLiteral("from %1 order by %2").arg(bracketed(query.table), bracketed(query.ramal)),
    };
    return lines.join(QLatin1Char('\r'));
}

} // namespace

QString access_sql(const SourceQuery& query)
{
    return std::visit(
        overloaded{
            [](const SourceCount& count) {
                return QStringLiteral("select count(*) from %1").arg(bracketed(count.table));
            },
            [](const SourceExtreme& extreme) {
                return QStringLiteral("select %1(%2) from %3")
                    .arg(extreme.maximum ? QLatin1String("max") : QLatin1String("min"),
                         bracketed(extreme.column), bracketed(extreme.table));
            },
            [](const SourceRecords& records) { return records_sql(records); },
        },
        query);
}

// The open file: our own structural check of its pages beside libmdb's handle.
struct SourceDatabase
{
    QString path;
    FileStamp stamp; // the file as it was opened
    std::optional<jet::JetFile> file;
    MdbHandle* mdb = nullptr;

    SourceDatabase() = default;
    SourceDatabase(const SourceDatabase&) = delete;
    SourceDatabase& operator=(const SourceDatabase&) = delete;
    ~SourceDatabase()
    {
        if (mdb)
            mdb_close(mdb);
    }
};

namespace {

// One column's value in the row just read: the raw bytes of fixed-size types (converted
// here, since libmdb's own text rounds doubles and formats dates by the C locale), text for
// the others.
struct Cell
{
    int type = 0;
    bool null = true;
    unsigned char raw[8] = {};
    QString text;
};

constexpr int fixed_size(int type)
{
    switch (type) {
    case MDB_BYTE:
        return 1;
    case MDB_INT:
        return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
        return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return 8;
    default:
        return 0;
    }
}

// The types whose value a cell holds as text: libmdb's for texts, memos and replication
// IDs, our own digits for decimals.
bool kept_as_text(int type)
{
    return type == MDB_TEXT || type == MDB_MEMO || type == MDB_NUMERIC || type == MDB_REPID;
}

template <class T> T raw_number(const Cell& cell)
{
    T number;
    std::memcpy(&number, cell.raw, sizeof number);
    return number;
}

// Currency is a count of ten-thousandths.
Decimal currency_value(qint64 units)
{
    const bool negative = units < 0;
    const quint64 magnitude = negative ? 0 - quint64(units) : quint64(units);
    const QString fraction = QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    return decimal_from_text((negative ? QStringLiteral("-") : QString()) +
                             QString::number(magnitude / 10000) + QLatin1Char('.') + fraction);
}

// The shortest text that reads back as the same float.
Decimal single_value(float number)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    return decimal_from_text(QString::fromLatin1(buffer, result.ptr - buffer));
}

// A Jet date: days since 1899-12-30, the fraction the time of day. Negative days count back,
// with the time still counted forward from midnight; day 0 is a time alone.
DateTime date_time_value(double stored)
{
    // Jet's own range, years 100 to 9999.
    if (!std::isfinite(stored) || stored <= -657435.0 || stored >= 2958466.0)
        throw Error(QStringLiteral("O arquivo contém uma data inválida (%1).")
                        .arg(QString::number(stored, 'g', 17)));
    const double day = std::trunc(stored);
    qint64 seconds = std::llround(std::abs(stored - day) * 86400.0);
    qint64 calendar_day = qint64(day);
    if (seconds >= 86400) {
        seconds -= 86400;
        ++calendar_day;
    }
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    if (calendar_day == 0)
        return DateTime{std::nullopt, time};
    return DateTime{QDate(1899, 12, 30).addDays(calendar_day), time};
}

Value cell_value(const Cell& cell)
{
    if (cell.type == MDB_BOOL)
        return qint64(cell.null ? 0 : -1);
    if (cell.null)
        return Null{};
    switch (cell.type) {
    case MDB_BYTE:
        return qint64(cell.raw[0]);
    case MDB_INT:
        return qint64(raw_number<qint16>(cell));
    case MDB_LONGINT:
        return qint64(raw_number<qint32>(cell));
    case MDB_MONEY:
        return currency_value(raw_number<qint64>(cell));
    case MDB_FLOAT:
        return single_value(raw_number<float>(cell));
    case MDB_DOUBLE:
        return raw_number<double>(cell);
    case MDB_DATETIME:
        return date_time_value(raw_number<double>(cell));
    case MDB_NUMERIC:
        return decimal_from_text(cell.text);
    default:
        return cell.text;
    }
}

// What a cell is ordered by; nullopt for a null.
using OrderValue = std::variant<qint64, double, QString>;

std::optional<OrderValue> order_value(const Cell& cell)
{
    if (cell.type != MDB_BOOL && cell.null)
        return std::nullopt;
    switch (cell.type) {
    case MDB_BOOL:
        return qint64(cell.null ? 0 : -1);
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return std::get<qint64>(cell_value(cell));
    case MDB_MONEY:
        return raw_number<qint64>(cell);
    case MDB_FLOAT:
        return double(raw_number<float>(cell));
    case MDB_DOUBLE:
    case MDB_DATETIME:
        return raw_number<double>(cell);
    case MDB_NUMERIC:
        return cell.text.toDouble();
    default:
        return cell.text;
    }
}

int compare_order(const OrderValue& a, const OrderValue& b)
{
    if (const auto* text = std::get_if<QString>(&a))
        return text->compare(std::get<QString>(b), Qt::CaseInsensitive);
    if (const auto* whole = std::get_if<qint64>(&a))
        return *whole < std::get<qint64>(b) ? -1 : *whole > std::get<qint64>(b);
    const double left = std::get<double>(a);
    const double right = std::get<double>(b);
    return left < right ? -1 : left > right;
}

void append_key(SortKeys& keys, const Cell& cell)
{
    const auto order = order_value(cell);
    if (!order)
        keys.append_null();
    else if (const auto* whole = std::get_if<qint64>(&*order))
        keys.append_whole(*whole);
    else if (const auto* real = std::get_if<double>(&*order))
        keys.append_real(*real);
    else
        keys.append_text(std::get<QString>(*order));
}

// A Jet 4 decimal: a sign byte, then 16 bytes of the unscaled number as four 32-bit words,
// the most significant first, each stored least significant byte first.
QString numeric_text(const unsigned char* raw, int scale)
{
    unsigned __int128 number = 0;
    for (int word = 0; word < 4; ++word)
        for (int byte = 3; byte >= 0; --byte)
            number = number << 8 | raw[1 + word * 4 + byte];
    QString digits;
    do {
        digits.prepend(QChar(u'0' + int(number % 10)));
        number /= 10;
    } while (number != 0);
    scale = qBound(0, scale, 38);
    if (scale > 0) {
        if (digits.size() <= scale)
            digits = QString(scale + 1 - digits.size(), QLatin1Char('0')) + digits;
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    return (raw[0] & 0x80 ? QStringLiteral("-") : QString()) + digits;
}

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

// A table of the file opened through libmdb, after our check of its pages. Its rows are
// read page by page in libmdb's order, with a row moved by an edit read where its old place
// is, and libmdb cracks each row and converts its texts.
class TableReader
{
public:
    TableReader(SourceDatabase& database, const QString& name) : database_(database), name_(name)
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
    ~TableReader()
    {
        if (table_)
            mdb_free_tabledef(table_);
    }
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    // The position of a column among the table's columns, by its name in any letter case.
    int column(const QString& name) const
    {
        for (unsigned i = 0; i < table_->num_cols; ++i)
            if (name.compare(QString::fromUtf8(column_at(i)->name), Qt::CaseInsensitive) == 0) {
                check_readable(int(i), name);
                return int(i);
            }
        QStringList names;
        for (unsigned i = 0; i < table_->num_cols; ++i)
            names << QString::fromUtf8(column_at(i)->name);
        throw Error(QStringLiteral("A coluna \"%1\" não existe na tabela \"%2\". Colunas da "
                                   "tabela: %3.")
                        .arg(name, name_, listed(names)));
    }

    // Reads every row, giving the cells of the given columns to on_row.
    template <class OnRow> void scan(const std::vector<int>& columns, OnRow on_row)
    {
        MdbHandle* mdb = database_.mdb;
        // Texts come out of libmdb into buffers of its bind size: large enough for the
        // longest value of the table, at three bytes of UTF-8 for each byte stored.
        mdb_set_bind_size(mdb, std::max<std::size_t>(MDB_BIND_SIZE,
                                                     std::size_t(layout_->longest_value) * 3 + 16));
        // libmdb reads no rows of a table whose definition counts none.
        if (table_->num_rows == 0)
            return;
        const int row_count = database_.file->format().row_count;
        std::vector<Cell> cells(columns.size());
        row_number_ = 0;
        for (const quint32 page : layout_->data_pages) {
            read_page(page);
            const int rows = mdb_get_int16(mdb->pg_buf, row_count);
            for (int row = 0; row < rows; ++row) {
                const int flags = mdb_get_int16(mdb->pg_buf, row_count + 2 + row * 2) &
                                  (jet::row_moved_away | jet::row_moved_here);
                if (flags == jet::row_moved_away) {
                    const auto found = layout_->moved_rows.find({page, row});
                    if (found == layout_->moved_rows.end()) // the file changed since its check
                        database_.file->damaged(
                            QStringLiteral("linha %1 da página %2 movida").arg(row).arg(page));
                    const jet::RowPointer moved = found->second;
                    read_page(moved.page);
                    read_row(moved.row, columns, cells);
                    read_page(page);
                } else if (flags == 0) {
                    read_row(row, columns, cells);
                } else {
                    continue; // deleted, or read from the place it was moved away from
                }
                on_row(cells);
            }
        }
    }

private:
    MdbColumn* column_at(unsigned i) const
    {
        return static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
    }

    MdbCatalogEntry* find_entry(const QString& name) const
    {
        GPtrArray* catalog = database_.mdb->catalog;
        QStringList tables;
        for (unsigned i = 0; catalog && i < catalog->len; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
            if (entry->object_type != MDB_TABLE)
                continue;
            if (name.compare(QString::fromUtf8(entry->object_name), Qt::CaseInsensitive) == 0)
                return entry;
            if (!mdb_is_system_table(entry))
                tables << QString::fromUtf8(entry->object_name);
        }
        throw Error(QStringLiteral("A tabela \"%1\" não existe no arquivo %2. Tabelas do "
                                   "arquivo: %3.")
                        .arg(name, database_.file->path(), listed(tables)));
    }

    void check_readable(int column, const QString& name) const
    {
        const int type = column_at(column)->col_type;
        if (type != MDB_BOOL && !fixed_size(type) && !kept_as_text(type))
            throw Error(QStringLiteral("A coluna %1 da tabela %2 é de um tipo que não pode ser "
                                       "lido como texto ou número.")
                            .arg(name, name_));
    }

    void read_page(quint32 page)
    {
        if (mdb_read_pg(database_.mdb, page) != database_.file->format().page_size)
            database_.file->damaged(QStringLiteral("página %1 ilegível").arg(page));
    }

    // Cracks one row of the page in libmdb's buffer into the cells of the given columns.
    void read_row(int row, const std::vector<int>& columns, std::vector<Cell>& cells)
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

    void fill_cell(Cell& cell, int column, const MdbField& field, int row_columns)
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
            char* text =
                mdb_col_to_string(mdb, mdb->pg_buf, field.start, cell.type, int(field.siz));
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

    SourceDatabase& database_;
    QString name_;
    const jet::TableLayout* layout_ = nullptr;
    MdbTableDef* table_ = nullptr;
    MdbField fields_[MDB_MAX_COLS];
    qint64 row_number_ = 0;
};

// A result of one row holding one value.
Recordset single_value_result(Value value)
{
    return Recordset([value = std::move(value), done = false](std::vector<Value>& row) mutable {
        if (done)
            return false;
        row = {value};
        done = true;
        return true;
    });
}

Recordset count_rows(SourceDatabase& database, const SourceCount& query)
{
    TableReader table(database, query.table);
    qint64 rows = 0;
    table.scan({}, [&rows](const std::vector<Cell>&) { ++rows; });
    return single_value_result(rows);
}

Recordset extreme_value(SourceDatabase& database, const SourceExtreme& query)
{
    TableReader table(database, query.table);
    std::optional<OrderValue> best_order;
    Value best = Null{};
    table.scan({table.column(query.column)}, [&](const std::vector<Cell>& cells) {
        std::optional<OrderValue> order = order_value(cells[0]);
        if (!order)
            return;
        std::optional<Value> value;
        if (query.order_by) {
            value = cell_value(cells[0]);
            order = query.order_by(*value);
        }
        const int comparison = best_order ? compare_order(*order, *best_order) : 0;
        if (!best_order || (query.maximum ? comparison > 0 : comparison < 0)) {
            best_order = std::move(order);
            best = value ? std::move(*value) : cell_value(cells[0]);
        }
    });
    return single_value_result(std::move(best));
}

// The first output: the called number written twice, with the empty text and null replaced.
QString numero_b_twice(const Value& numero_b)
{
    if (is_null(numero_b))
        return QStringLiteral("NULO");
    const QString text = as_text(numero_b);
    if (std::holds_alternative<QString>(numero_b) && text.isEmpty())
        return QStringLiteral("NULO ");
    return text + text;
}

Value or_substitute(const Value& value, const QString& substitute)
{
    return is_null(value) ? Value(substitute) : value;
}

Recordset query_records(SourceDatabase& database, const SourceRecords& query)
{
    TableReader table(database, query.table);
    const std::vector<int> columns{table.column(query.numero_b),    table.column(query.ramal),
                                   table.column(query.data_inicio), table.column(query.hora_inicio),
                                   table.column(query.duracao),     table.column(query.custo)};
    auto rows = std::make_shared<PackedRows>();
    SortKeys keys;
    std::vector<Value> values(columns.size());
    table.scan(columns, [&](const std::vector<Cell>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            values[i] = cell_value(cells[i]);
        rows->append(values);
        append_key(keys, cells[1]);
    });
    auto order = std::make_shared<std::vector<std::uint32_t>>(keys.ascending_order());
    const QString data_inicio_nula =
        query.data_inicio_nula.isNull() ? QStringLiteral("") : query.data_inicio_nula;
    const bool substitutes = query.substitutes_ramal_hora;
    return Recordset([rows, order, data_inicio_nula, substitutes, next = std::size_t(0),
                      stored = std::vector<Value>()](std::vector<Value>& row) mutable {
        if (next == order->size())
            return false;
        rows->read((*order)[next++], stored);
        row = {numero_b_twice(stored[0]),
               substitutes ? or_substitute(stored[1], QStringLiteral("NULO")) : stored[1],
               or_substitute(stored[2], data_inicio_nula),
               substitutes ? or_substitute(stored[3], QStringLiteral("000000")) : stored[3],
               or_substitute(stored[4], QStringLiteral("0")),
               stored[5]};
        return true;
    });
}

} // namespace

namespace {

// libmdb reads the texts of every Jet 3 file as Windows-1252; they are in the code page that
// the file's header names. It reads Jet 4 texts as UCS-2, which turns each half of a
// character beyond the basic plane (an emoji) into "?"; they are UTF-16.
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

} // namespace

SourceConnection::SourceConnection() = default;

SourceConnection::~SourceConnection() = default;

void SourceConnection::open(const QString& caminho_mdb)
{
    close();
    auto database = std::make_shared<SourceDatabase>();
    database->path = caminho_mdb;
    database->stamp = file_stamp(caminho_mdb);
    database->file.emplace(caminho_mdb);
    database->file->check_table(jet::catalog_page);
    database->mdb = mdb_open(QFile::encodeName(caminho_mdb).constData(), MDB_NOFLAGS);
    if (!database->mdb)
        throw Error(
            QStringLiteral("O arquivo %1 não é um banco de dados do Access.").arg(caminho_mdb));
    use_code_page(*database);
    if (!mdb_read_catalog(database->mdb, MDB_TABLE))
        database->file->damaged(QStringLiteral("catálogo de objetos"));
    database_ = std::move(database);
}

Recordset SourceConnection::execute(const SourceQuery& query)
{
    const QString statement = access_sql(query);
    if (!database_)
        throw Error(QStringLiteral("A conexão com o arquivo de origem não está aberta."), {},
                    statement);
    try {
        // Before: the pages checked when the file was opened must still be the file's, since
        // libmdb trusts them. After: the rows read must all be of one file.
        check_unchanged();
        Recordset result = std::visit(
            overloaded{
                [this](const SourceCount& count) { return count_rows(*database_, count); },
                [this](const SourceExtreme& extreme) { return extreme_value(*database_, extreme); },
                [this](const SourceRecords& records) { return query_records(*database_, records); },
            },
            query);
        check_unchanged();
        return result;
    } catch (const Error& error) {
        // A file changed under the statement explains whatever the statement ran into.
        const Error& reason = file_unchanged() ? error : file_changed();
        throw Error(reason.description(), reason.native_code(), statement);
    }
}

bool SourceConnection::file_unchanged() const
{
    return !database_ || file_stamp(database_->path) == database_->stamp;
}

Error SourceConnection::file_changed() const
{
    return Error(QStringLiteral("O arquivo de origem %1 foi regravado, substituído ou removido "
                                "durante a importação, e o que se leu dele já não é um arquivo "
                                "só. Importe-o de novo quando ninguém mais o estiver gravando.")
                     .arg(database_->path));
}

void SourceConnection::check_unchanged() const
{
    if (!file_unchanged())
        throw file_changed();
}

int SourceConnection::state() const
{
    return database_ ? 1 : 0;
}

void SourceConnection::close()
{
    database_.reset();
}

} // namespace quorvel
