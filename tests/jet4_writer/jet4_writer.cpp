#include "jet4_writer/jet4_writer.h"

#include "database/error.h"

#include <QFile>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>

namespace quorvel {
namespace {

// File layout: page 0 the header, page 1 the global usage map, page 2 the catalog's
// definition (readers look for it there), page 3 the catalog's usage maps, then every user
// table (definition, usage maps, data pages with long-value pages among them, bitmap pages),
// then the catalog's data pages.
constexpr int page_size = 4096;
constexpr std::uint32_t catalog_definition_page = 2;
constexpr std::uint32_t catalog_map_page = 3;

constexpr std::uint32_t magic_table_number = 1625; // constant in every definition Jet writes
constexpr std::uint16_t general_sort_order = 0x0409;
constexpr std::uint16_t code_page_1252 = 1252;

// Data pages: type, flag, free space, owner, an unknown word, row count, then the row offsets.
constexpr int data_page_header = 14;
constexpr int max_rows_per_page = 255; // a row pointer keeps the row number in one byte
constexpr int max_row_size = page_size - data_page_header - 2;

// Usage maps are rows of 64 bytes: inline (type 0, a start page and a bitmap) while the
// table's pages fit in the bitmap, by reference (type 1, bitmap pages) beyond that.
constexpr int usage_map_row_size = 64;
constexpr std::uint32_t inline_map_pages = (usage_map_row_size - 5) * 8;
constexpr std::uint32_t pages_per_bitmap_page = (page_size - 4) * 8;
constexpr std::uint32_t reference_map_slots = (usage_map_row_size - 1) / 4;

constexpr int definition_header_size = 63;
constexpr int column_entry_size = 25;
constexpr std::uint8_t user_table_type = 0x4E;
constexpr std::uint8_t system_table_type = 0x53;
constexpr int max_columns = 255; // libmdb reads the column number as one byte
constexpr int max_name_length = 64;

// Column type codes of the format, including the two the catalog needs besides the public ones.
enum class Kind : std::uint8_t {
    YesNo = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    Numeric = 0x10,
};

constexpr std::uint8_t column_fixed_flag = 0x01;
constexpr std::uint8_t column_nullable_flag = 0x02;
constexpr std::uint8_t column_compressed_unicode_flag = 0x01;
constexpr int memo_header_size = 12;
// A decimal: a sign byte, then the unscaled number in 16 bytes.
constexpr int numeric_size = 17;
constexpr int max_numeric_precision = 28;
// A memo's bytes stay in its row up to this size; longer ones go to long-value pages, in one
// piece when it fits a page, else in a chain of pieces.
constexpr std::size_t inline_memo_limit = 1024;
constexpr std::uint32_t inline_memo_flag = 0x80000000;
constexpr std::uint32_t single_page_memo_flag = 0x40000000;
constexpr std::uint32_t max_memo_bytes = 0x00ffffff; // the length has 24 bits
// Jet compresses a memo's text only up to this many characters.
constexpr qsizetype compressible_memo_length = 1024;
constexpr std::uint32_t long_value_page_owner = 0x4C41564C; // "LVAL" where the owner would be

using Page = std::array<std::uint8_t, page_size>;
using Bytes = std::vector<std::uint8_t>;

void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = value & 0xff;
    at[1] = (value >> 8) & 0xff;
}

void put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (value >> (8 * i)) & 0xff;
}

void put64(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = (value >> (8 * i)) & 0xff;
}

void append16(Bytes& out, std::uint32_t value)
{
    out.push_back(value & 0xff);
    out.push_back((value >> 8) & 0xff);
}

void append_ucs2(Bytes& out, const QString& text)
{
    for (QChar c : text)
        append16(out, c.unicode());
}

// Jet's "Unicode compression": FF FE, then one byte per character. Only worth it (and only
// possible) when every character is U+0001..U+00FF and the text is longer than two.
void append_text(Bytes& out, const QString& text)
{
    const bool compressible = text.size() > 2 && std::all_of(text.begin(), text.end(), [](QChar c) {
                                  return c.unicode() >= 0x01 && c.unicode() <= 0xff;
                              });
    if (!compressible) {
        append_ucs2(out, text);
        return;
    }
    out.push_back(0xff);
    out.push_back(0xfe);
    for (QChar c : text)
        out.push_back(static_cast<std::uint8_t>(c.unicode()));
}

struct ColumnLayout
{
    QString name;
    Kind kind;
    int length = 0; // the definition's column length in bytes (0 for memo and OLE)
    bool fixed = false;
    int fixed_offset = 0; // within the row's fixed area
    int var_index = 0;    // among the variable columns
    int text_length = 0;  // characters, Text only
    int precision = 0;    // Decimal only
    int scale = 0;
};

struct TableLayout
{
    QString name;
    std::uint8_t table_type = user_table_type;
    std::vector<ColumnLayout> columns;
    int fixed_size = 0;
    int var_count = 0;
};

int fixed_size_of(Kind kind)
{
    switch (kind) {
    case Kind::YesNo:
        return 0; // kept in the null mask
    case Kind::Byte:
        return 1;
    case Kind::Integer:
        return 2;
    case Kind::Long:
    case Kind::Single:
        return 4;
    case Kind::Currency:
    case Kind::Double:
    case Kind::DateTime:
        return 8;
    case Kind::Numeric:
        return numeric_size;
    default:
        return -1;
    }
}

Kind kind_of(Jet4Type type)
{
    switch (type) {
    case Jet4Type::YesNo:
        return Kind::YesNo;
    case Jet4Type::Byte:
        return Kind::Byte;
    case Jet4Type::Integer:
        return Kind::Integer;
    case Jet4Type::Long:
        return Kind::Long;
    case Jet4Type::Currency:
        return Kind::Currency;
    case Jet4Type::Single:
        return Kind::Single;
    case Jet4Type::Double:
        return Kind::Double;
    case Jet4Type::DateTime:
        return Kind::DateTime;
    case Jet4Type::Text:
        return Kind::Text;
    case Jet4Type::Memo:
        return Kind::Memo;
    case Jet4Type::Decimal:
        return Kind::Numeric;
    }
    throw Error(QStringLiteral("Tipo de coluna desconhecido."));
}

void check_name(const QString& name, const QString& what)
{
    if (name.isEmpty() || name.size() > max_name_length)
        throw Error(QStringLiteral("O nome de %1 deve ter de 1 a %2 caracteres: \"%3\".")
                        .arg(what)
                        .arg(max_name_length)
                        .arg(name));
}

struct ColumnRequest
{
    QString name;
    Kind kind;
    int text_length = 255;
    int precision = 18;
    int scale = 0;
};

TableLayout layout_of(const QString& table_name, std::uint8_t table_type,
                      const std::vector<ColumnRequest>& requests)
{
    check_name(table_name, QStringLiteral("tabela"));
    if (requests.empty() || requests.size() > max_columns)
        throw Error(QStringLiteral("A tabela \"%1\" deve ter de 1 a %2 colunas.")
                        .arg(table_name)
                        .arg(max_columns));
    TableLayout layout{table_name, table_type, {}, 0, 0};
    QSet<QString> seen;
    for (const ColumnRequest& request : requests) {
        check_name(request.name, QStringLiteral("coluna"));
        // Access compares names without regard to case.
        if (seen.contains(request.name.toCaseFolded()))
            throw Error(QStringLiteral("A tabela \"%1\" repete a coluna \"%2\".")
                            .arg(table_name, request.name));
        seen.insert(request.name.toCaseFolded());

        ColumnLayout column{request.name, request.kind};
        if (request.kind == Kind::Numeric) {
            if (request.precision < 1 || request.precision > max_numeric_precision ||
                request.scale < 0 || request.scale > request.precision)
                throw Error(QStringLiteral("A coluna decimal \"%1\" deve ter de 1 a %2 dígitos e "
                                           "de 0 a tantas casas decimais quantos dígitos.")
                                .arg(request.name)
                                .arg(max_numeric_precision));
            column.precision = request.precision;
            column.scale = request.scale;
        }
        const int size = fixed_size_of(request.kind);
        if (size >= 0) {
            column.fixed = true;
            column.length = size;
            column.fixed_offset = layout.fixed_size;
            layout.fixed_size += size;
        } else {
            column.var_index = layout.var_count++;
            if (request.kind == Kind::Text) {
                if (request.text_length < 1 || request.text_length > 255)
                    throw Error(QStringLiteral("A coluna de texto \"%1\" deve ter de 1 a 255 "
                                               "caracteres.")
                                    .arg(request.name));
                column.text_length = request.text_length;
                column.length = 2 * request.text_length; // UCS-2 bytes
            } else if (request.kind == Kind::Binary) {
                column.length = 255;
            }
        }
        layout.columns.push_back(column);
    }
    return layout;
}

// The table definition as one stream of bytes, including the 8-byte page header of its first
// page; longer than a page, it continues after the 8-byte header of each following page.
Bytes definition_bytes(const TableLayout& table, std::uint32_t row_count,
                       std::uint32_t usage_map_row, std::uint32_t free_map_row)
{
    Bytes out(definition_header_size, 0);
    std::uint8_t* h = out.data();
    h[0] = 0x02;
    h[1] = 0x01;
    put32(h + 12, magic_table_number);
    put32(h + 16, row_count);
    h[40] = table.table_type;
    put16(h + 41, table.columns.size()); // columns ever created
    put16(h + 43, table.var_count);
    put16(h + 45, table.columns.size());
    put32(h + 47, 0); // logical indexes
    put32(h + 51, 0); // physical indexes
    put32(h + 55, usage_map_row);
    put32(h + 59, free_map_row);

    for (std::size_t number = 0; number < table.columns.size(); ++number) {
        const ColumnLayout& column = table.columns[number];
        std::array<std::uint8_t, column_entry_size> e{};
        e[0] = static_cast<std::uint8_t>(column.kind);
        put32(e.data() + 1, magic_table_number);
        put16(e.data() + 5, number);
        put16(e.data() + 7, column.fixed ? 0 : column.var_index);
        put16(e.data() + 9, number);
        const bool textual = column.kind == Kind::Text || column.kind == Kind::Memo;
        if (textual)
            put16(e.data() + 11, general_sort_order);
        if (column.kind == Kind::Numeric) {
            e[11] = std::uint8_t(column.precision);
            e[12] = std::uint8_t(column.scale);
        }
        e[15] = column_nullable_flag | (column.fixed ? column_fixed_flag : 0);
        e[16] = textual ? column_compressed_unicode_flag : 0;
        put16(e.data() + 21, column.fixed_offset);
        put16(e.data() + 23, column.length);
        out.insert(out.end(), e.begin(), e.end());
    }
    for (const ColumnLayout& column : table.columns) {
        append16(out, 2 * column.name.size());
        append_ucs2(out, column.name);
    }
    append16(out, 0xffff); // no long-value columns with usage maps of their own
    put32(out.data() + 8, out.size() - 8);
    return out;
}

int definition_page_count(std::size_t definition_size)
{
    if (definition_size <= page_size)
        return 1;
    return 1 + (definition_size - page_size + (page_size - 8) - 1) / (page_size - 8);
}

class PageFile
{
public:
    explicit PageFile(const QString& path) : file_(path)
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("Não foi possível criar o arquivo \"%1\": %2")
                            .arg(path, file_.errorString()));
    }

    std::uint32_t page_count() const { return count_; }

    // Appends `count` empty pages to fill in later; returns the first one's number.
    std::uint32_t reserve(int count)
    {
        const std::uint32_t first = count_;
        const Page empty{};
        for (int i = 0; i < count; ++i)
            append(empty);
        return first;
    }

    std::uint32_t append(const Page& page)
    {
        write_at(count_, page);
        return count_++;
    }

    void overwrite(std::uint32_t number, const Page& page)
    {
        write_at(number, page);
        if (!file_.seek(qint64(count_) * page_size))
            fail();
    }

    void close()
    {
        if (!file_.flush())
            fail();
        file_.close();
    }

    // A file left half written would look like a damaged database: it goes.
    void discard()
    {
        file_.close();
        file_.remove();
    }

private:
    void write_at(std::uint32_t number, const Page& page)
    {
        if (file_.pos() != qint64(number) * page_size && !file_.seek(qint64(number) * page_size))
            fail();
        if (file_.write(reinterpret_cast<const char*>(page.data()), page_size) != page_size)
            fail();
    }

    [[noreturn]] void fail()
    {
        throw Error(QStringLiteral("Erro ao gravar o arquivo \"%1\": %2")
                        .arg(file_.fileName(), file_.errorString()));
    }

    QFile file_;
    std::uint32_t count_ = 0;
};

void write_definition(PageFile& file, std::uint32_t first_page, const Bytes& definition)
{
    const int pages = definition_page_count(definition.size());
    std::size_t consumed = 0;
    for (int i = 0; i < pages; ++i) {
        Page page{};
        const int header = i == 0 ? 0 : 8; // the first page's header is part of the stream
        const std::size_t room = page_size - header;
        const std::size_t take = std::min(room, definition.size() - consumed);
        std::memcpy(page.data() + header, definition.data() + consumed, take);
        consumed += take;
        page[0] = 0x02;
        page[1] = 0x01;
        put16(page.data() + 2, page_size - header - take);
        put32(page.data() + 4, i + 1 < pages ? first_page + i + 1 : 0);
        file.overwrite(first_page + i, page);
    }
}

// Collects rows from the page end downwards with their offsets after the header.
class DataPage
{
public:
    bool empty() const { return rows_ == 0; }
    int row_count() const { return rows_; }

    bool fits(std::size_t row_size) const
    {
        return rows_ < max_rows_per_page &&
               data_page_header + 2 * (rows_ + 1) + int(row_size) <= lowest_;
    }

    // Adds a row and gives where its bytes start; flags go into its offset.
    int add(const Bytes& row, std::uint16_t flags = 0)
    {
        lowest_ -= int(row.size());
        std::memcpy(page_.data() + lowest_, row.data(), row.size());
        put16(page_.data() + data_page_header + 2 * rows_, lowest_ | flags);
        ++rows_;
        return lowest_;
    }

    Page finish(std::uint32_t owner_page)
    {
        page_[0] = 0x01;
        page_[1] = 0x01;
        put16(page_.data() + 2, lowest_ - (data_page_header + 2 * rows_));
        put32(page_.data() + 4, owner_page);
        put16(page_.data() + 12, rows_);
        Page done = page_;
        *this = DataPage{};
        return done;
    }

private:
    Page page_{};
    int rows_ = 0;
    int lowest_ = page_size;
};

// Pages of long values (memos too big for their row), filled as rows arrive.
class LongValuePages
{
public:
    explicit LongValuePages(PageFile& file) : file_(file) {}

    // Stores one piece and returns where it is: page number << 8 | row.
    std::uint32_t add(const Bytes& piece)
    {
        if (number_ == 0 || !page_.fits(piece.size())) {
            flush();
            number_ = file_.reserve(1);
        }
        const std::uint32_t row = page_.row_count();
        page_.add(piece);
        return (number_ << 8) | row;
    }

    void flush()
    {
        if (number_ != 0)
            file_.overwrite(number_, page_.finish(long_value_page_owner));
        number_ = 0;
    }

private:
    PageFile& file_;
    DataPage page_;
    std::uint32_t number_ = 0;
};

QString column_error(const ColumnLayout& column, const QString& problem)
{
    return QStringLiteral("Coluna \"%1\": %2.").arg(column.name, problem);
}

std::int64_t whole_number(const ColumnLayout& column, const Jet4Value& value, std::int64_t lowest,
                          std::int64_t highest)
{
    const auto* number = std::get_if<std::int64_t>(&value);
    if (!number)
        throw Error(column_error(column, QStringLiteral("espera um número inteiro")));
    if (*number < lowest || *number > highest)
        throw Error(column_error(column, QStringLiteral("%1 está fora do intervalo %2 a %3")
                                             .arg(*number)
                                             .arg(lowest)
                                             .arg(highest)));
    return *number;
}

double floating_number(const ColumnLayout& column, const Jet4Value& value)
{
    if (const auto* number = std::get_if<double>(&value))
        return *number;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return double(*number);
    throw Error(column_error(column, QStringLiteral("espera um número")));
}

template <typename T>
const T& alternative(const ColumnLayout& column, const Jet4Value& value, const char* expected)
{
    const T* held = std::get_if<T>(&value);
    if (!held)
        throw Error(column_error(column, QStringLiteral("espera %1").arg(QLatin1String(expected))));
    return *held;
}

// A decimal from its text: the sign byte, then the number scaled to the column's scale as
// four 32-bit words, the most significant first, each least significant byte first.
void encode_numeric(const ColumnLayout& column, const Jet4Value& value, std::uint8_t* at)
{
    const QString text = alternative<QString>(column, value, "um texto decimal");
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QStringList parts = text.mid(negative ? 1 : 0).split(QLatin1Char('.'));
    const QString whole = parts[0];
    const QString fraction = parts.size() > 1 ? parts[1] : QString();
    const auto digits_only = [](const QString& part) {
        return std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
    };
    if (parts.size() > 2 || whole.isEmpty() || !digits_only(whole) || !digits_only(fraction) ||
        fraction.size() > column.scale || whole.size() + column.scale > column.precision)
        throw Error(column_error(
            column, QStringLiteral("\"%1\" não cabe em um decimal de %2 dígitos e %3 casas")
                        .arg(text)
                        .arg(column.precision)
                        .arg(column.scale)));
    unsigned __int128 number = 0;
    for (const QChar c : whole + fraction.leftJustified(column.scale, QLatin1Char('0')))
        number = number * 10 + (c.unicode() - u'0');
    at[0] = negative ? 0x80 : 0;
    for (int word = 0; word < 4; ++word)
        put32(at + 1 + 4 * word, std::uint32_t(number >> (32 * (3 - word))));
}

void encode_fixed(const ColumnLayout& column, const Jet4Value& value, std::uint8_t* at)
{
    switch (column.kind) {
    case Kind::Byte:
        *at = whole_number(column, value, 0, 255);
        break;
    case Kind::Integer:
        put16(at,
              std::uint16_t(whole_number(column, value, std::numeric_limits<std::int16_t>::min(),
                                         std::numeric_limits<std::int16_t>::max())));
        break;
    case Kind::Long:
        put32(at,
              std::uint32_t(whole_number(column, value, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max())));
        break;
    case Kind::Single:
        put32(at, std::bit_cast<std::uint32_t>(float(floating_number(column, value))));
        break;
    case Kind::Double:
        put64(at, std::bit_cast<std::uint64_t>(floating_number(column, value)));
        break;
    case Kind::Currency:
        put64(at,
              std::uint64_t(
                  alternative<Jet4Currency>(column, value, "um valor monetário").ten_thousandths));
        break;
    case Kind::DateTime:
        put64(at, std::bit_cast<std::uint64_t>(
                      alternative<Jet4DateTime>(column, value, "uma data/hora").days));
        break;
    case Kind::Numeric:
        encode_numeric(column, value, at);
        break;
    default:
        throw Error(column_error(column, QStringLiteral("tipo fixo desconhecido")));
    }
}

// A memo or OLE value: a 12-byte header (length and where the bytes are) followed by the
// bytes when they stay in the row.
void encode_long_value(const ColumnLayout& column, const Bytes& data, LongValuePages& long_values,
                       Bytes& out)
{
    if (data.size() > max_memo_bytes)
        throw Error(column_error(column, QStringLiteral("o valor longo é longo demais")));

    const std::size_t header_at = out.size();
    out.resize(out.size() + memo_header_size, 0);
    const std::uint32_t length = data.size();
    if (data.size() <= inline_memo_limit) {
        put32(out.data() + header_at, length | inline_memo_flag);
        out.insert(out.end(), data.begin(), data.end());
    } else if (data.size() <= max_row_size) {
        put32(out.data() + header_at, length | single_page_memo_flag);
        put32(out.data() + header_at + 4, long_values.add(data));
    } else {
        // A chain: each piece starts with the pointer to the next one (0 ends it), so the
        // pieces are stored from the last to the first.
        constexpr std::size_t chunk = max_row_size - 4;
        std::uint32_t next = 0;
        for (std::size_t end = data.size(); end > 0;) {
            const std::size_t start = (end - 1) / chunk * chunk;
            Bytes piece(4, 0);
            put32(piece.data(), next);
            piece.insert(piece.end(), data.begin() + start, data.begin() + end);
            next = long_values.add(piece);
            end = start;
        }
        put32(out.data() + header_at, length);
        put32(out.data() + header_at + 4, next);
    }
}

void encode_memo(const ColumnLayout& column, const QString& text, LongValuePages& long_values,
                 Bytes& out)
{
    Bytes data;
    if (text.size() <= compressible_memo_length)
        append_text(data, text);
    else
        append_ucs2(data, text);
    encode_long_value(column, data, long_values, out);
}

void encode_variable(const ColumnLayout& column, const Jet4Value& value,
                     LongValuePages& long_values, Bytes& out)
{
    switch (column.kind) {
    case Kind::Text: {
        const QString& text = alternative<QString>(column, value, "um texto");
        if (text.size() > column.text_length)
            throw Error(
                column_error(column, QStringLiteral("o texto tem %1 caracteres, mais que %2")
                                         .arg(text.size())
                                         .arg(column.text_length)));
        append_text(out, text);
        break;
    }
    case Kind::Memo:
        encode_memo(column, alternative<QString>(column, value, "um texto"), long_values, out);
        break;
    case Kind::Ole: {
        const QByteArray& bytes = alternative<Jet4Bytes>(column, value, "bytes").bytes;
        encode_long_value(column, Bytes(bytes.begin(), bytes.end()), long_values, out);
        break;
    }
    default:
        throw Error(column_error(column, QStringLiteral("só aceita nulo")));
    }
}

// A Jet 4 row: column count, fixed area, variable data, then (with variable columns) the
// end-of-data offset, the variable offsets in reverse and their count, and the null mask
// (a set bit means "has a value"; for Yes/No it is the value).
void encode_row(const TableLayout& table, const Jet4Row& row, LongValuePages& long_values,
                Bytes& out)
{
    const std::size_t count = table.columns.size();
    if (row.size() != count)
        throw Error(QStringLiteral("Tabela \"%1\": a linha tem %2 valores para %3 colunas.")
                        .arg(table.name)
                        .arg(row.size())
                        .arg(count));
    out.assign(2 + table.fixed_size, 0);
    put16(out.data(), count);
    std::vector<std::uint8_t> mask((count + 7) / 8, 0);
    auto mark = [&mask](std::size_t number) { mask[number / 8] |= 1 << (number % 8); };

    for (std::size_t i = 0; i < count; ++i) {
        const ColumnLayout& column = table.columns[i];
        if (!column.fixed)
            continue;
        if (column.kind == Kind::YesNo) {
            if (alternative<bool>(column, row[i], "sim ou não (nunca nulo)"))
                mark(i);
        } else if (!std::holds_alternative<std::monostate>(row[i])) {
            encode_fixed(column, row[i], out.data() + 2 + column.fixed_offset);
            mark(i);
        }
    }
    if (table.var_count > 0) {
        std::vector<std::uint16_t> offsets;
        offsets.reserve(table.var_count);
        for (std::size_t i = 0; i < count; ++i) {
            const ColumnLayout& column = table.columns[i];
            if (column.fixed)
                continue;
            offsets.push_back(out.size());
            if (!std::holds_alternative<std::monostate>(row[i])) {
                encode_variable(column, row[i], long_values, out);
                mark(i);
            }
        }
        if (out.size() > max_row_size)
            throw Error(
                QStringLiteral("Tabela \"%1\": a linha não cabe numa página.").arg(table.name));
        append16(out, out.size());
        for (auto offset = offsets.rbegin(); offset != offsets.rend(); ++offset)
            append16(out, *offset);
        append16(out, offsets.size());
    }
    out.insert(out.end(), mask.begin(), mask.end());
    if (out.size() > max_row_size)
        throw Error(QStringLiteral("Tabela \"%1\": a linha não cabe numa página.").arg(table.name));
}

// The rows of a table: first the listed ones, then what the generator gives.
class RowSource
{
public:
    explicit RowSource(const Jet4Table& table) : table_(table) {}

    const Jet4Row* next()
    {
        if (listed_ < table_.rows.size())
            return &table_.rows[listed_++];
        if (!table_.generate)
            return nullptr;
        generated_.clear();
        return table_.generate(generated_) ? &generated_ : nullptr;
    }

private:
    const Jet4Table& table_;
    std::size_t listed_ = 0;
    Jet4Row generated_;
};

struct DataExtent
{
    std::uint32_t row_count = 0;
    std::vector<std::uint32_t> pages; // ascending; long-value pages may lie between them
};

constexpr std::uint16_t row_moved_away = 0x4000;  // the row's bytes point to its new place
constexpr std::uint16_t row_moved_here = 0x8000;  // read through the pointer only
constexpr std::size_t moved_row_pointer_size = 4; // row number, then the page in 3 bytes

template <typename NextRow>
DataExtent write_rows(PageFile& file, const TableLayout& table, std::uint32_t owner_page,
                      NextRow next_row, const std::vector<std::size_t>& moved_rows = {})
{
    DataExtent extent;
    DataPage page;
    LongValuePages long_values(file);
    Bytes row_bytes;
    // Pointers of moved rows: the row bytes kept for later, and where the pointer lies.
    struct Moved
    {
        Bytes row;
        std::size_t pointer_page = 0; // index into `kept`
        int pointer_at = 0;
    };
    std::vector<Moved> moved;
    std::vector<std::pair<std::uint32_t, Page>> kept; // pages to patch once pointers are known
    std::vector<std::size_t> waiting;                 // moved rows on the unflushed page
    auto flush = [&] {
        const Page finished = page.finish(owner_page);
        extent.pages.push_back(file.append(finished));
        if (!waiting.empty()) {
            kept.emplace_back(extent.pages.back(), finished);
            for (std::size_t m : waiting)
                moved[m].pointer_page = kept.size() - 1;
            waiting.clear();
        }
    };
    while (const Jet4Row* row = next_row()) {
        encode_row(table, *row, long_values, row_bytes);
        const bool moves = std::find(moved_rows.begin(), moved_rows.end(),
                                     std::size_t(extent.row_count)) != moved_rows.end();
        static const Bytes pointer(moved_row_pointer_size, 0);
        const Bytes& stored = moves ? pointer : row_bytes;
        if (!page.fits(stored.size()))
            flush();
        const int at = page.add(stored, moves ? row_moved_away : 0);
        if (moves) {
            moved.push_back({row_bytes, 0, at});
            waiting.push_back(moved.size() - 1);
        }
        if (extent.row_count == std::numeric_limits<std::uint32_t>::max())
            throw Error(QStringLiteral("Tabela \"%1\": linhas demais.").arg(table.name));
        ++extent.row_count;
    }
    if (!page.empty())
        flush();
    // The moved rows on pages of their own after the others, then the pointers to them.
    std::vector<std::uint32_t> targets;
    for (const Moved& row : moved) {
        if (!page.fits(row.row.size()))
            flush();
        // The row's number on its page, and its page as an index into extent.pages.
        targets.push_back(std::uint32_t(extent.pages.size()) << 8 | page.row_count());
        page.add(row.row, row_moved_here);
    }
    if (!page.empty())
        flush();
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const std::uint32_t target_page = extent.pages[targets[i] >> 8];
        Page& pointer_page = kept[moved[i].pointer_page].second;
        put32(pointer_page.data() + moved[i].pointer_at, target_page << 8 | (targets[i] & 0xff));
    }
    for (const auto& [number, bytes] : kept)
        file.overwrite(number, bytes);
    long_values.flush();
    return extent;
}

// The usage map of the pages a table owns; by reference it needs bitmap pages, appended here.
Bytes owned_pages_map(PageFile& file, const DataExtent& extent)
{
    Bytes map(usage_map_row_size, 0);
    if (extent.pages.empty())
        return map; // inline, start page 0, no page owned
    const std::uint32_t first = extent.pages.front();
    const std::uint32_t last = extent.pages.back();
    if (last - first + 1 <= inline_map_pages) {
        put32(map.data() + 1, first);
        for (std::uint32_t page : extent.pages)
            map[5 + (page - first) / 8] |= 1 << ((page - first) % 8);
        return map;
    }
    map[0] = 0x01;
    if (last / pages_per_bitmap_page >= reference_map_slots)
        throw Error(QStringLiteral("O arquivo ficaria grande demais."));
    auto page = extent.pages.begin();
    while (page != extent.pages.end()) {
        const std::uint32_t slot = *page / pages_per_bitmap_page;
        const std::uint32_t base = slot * pages_per_bitmap_page;
        Page bitmap{};
        bitmap[0] = 0x05;
        bitmap[1] = 0x01;
        for (; page != extent.pages.end() && *page / pages_per_bitmap_page == slot; ++page)
            bitmap[4 + (*page - base) / 8] |= 1 << ((*page - base) % 8);
        put32(map.data() + 1 + 4 * slot, file.append(bitmap));
    }
    return map;
}

// The page holding a table's two usage maps as rows 0 (owned pages) and 1 (pages with free
// space: none, the file is written whole).
void write_usage_maps(PageFile& file, std::uint32_t map_page, std::uint32_t owner_page,
                      const Bytes& owned_map)
{
    DataPage page;
    page.add(owned_map);
    page.add(Bytes(usage_map_row_size, 0));
    file.overwrite(map_page, page.finish(owner_page));
}

struct WrittenTable
{
    QString name;
    std::uint32_t definition_page = 0;
};

// Everything of one table but its catalog row.
template <typename NextRow>
void write_table(PageFile& file, const TableLayout& layout, std::uint32_t definition_page,
                 std::uint32_t map_page, NextRow next_row,
                 const std::vector<std::size_t>& moved_rows = {})
{
    const DataExtent extent = write_rows(file, layout, definition_page, next_row, moved_rows);
    write_usage_maps(file, map_page, definition_page, owned_pages_map(file, extent));
    write_definition(
        file, definition_page,
        definition_bytes(layout, extent.row_count, map_page << 8, (map_page << 8) | 1));
}

WrittenTable write_user_table(PageFile& file, const Jet4Table& table)
{
    std::vector<ColumnRequest> requests;
    for (const Jet4Column& column : table.columns)
        requests.push_back({column.name, kind_of(column.type), column.text_length, column.precision,
                            column.scale});
    const TableLayout layout = layout_of(table.name, user_table_type, requests);
    const std::uint32_t definition_page =
        file.reserve(definition_page_count(definition_bytes(layout, 0, 0, 0).size()));
    const std::uint32_t map_page = file.reserve(1);
    RowSource rows(table);
    for (const std::size_t moved : table.moved_rows)
        if (moved >= table.rows.size())
            throw Error(QStringLiteral("Tabela \"%1\": a linha movida %2 não existe.")
                            .arg(table.name)
                            .arg(moved));
    write_table(
        file, layout, definition_page, map_page, [&rows] { return rows.next(); }, table.moved_rows);
    return {table.name, definition_page};
}

// The catalog's columns, as Jet has them; the writer fills the first eight.
TableLayout catalog_layout()
{
    return layout_of(QStringLiteral("MSysObjects"), system_table_type,
                     {{QStringLiteral("Id"), Kind::Long},
                      {QStringLiteral("ParentId"), Kind::Long},
                      {QStringLiteral("Name"), Kind::Text},
                      {QStringLiteral("Type"), Kind::Integer},
                      {QStringLiteral("DateCreate"), Kind::DateTime},
                      {QStringLiteral("DateUpdate"), Kind::DateTime},
                      {QStringLiteral("Owner"), Kind::Binary},
                      {QStringLiteral("Flags"), Kind::Long},
                      {QStringLiteral("Database"), Kind::Memo},
                      {QStringLiteral("Connect"), Kind::Memo},
                      {QStringLiteral("ForeignName"), Kind::Text},
                      {QStringLiteral("RmtInfoShort"), Kind::Binary},
                      {QStringLiteral("RmtInfoLong"), Kind::Ole},
                      {QStringLiteral("Lv"), Kind::Ole},
                      {QStringLiteral("LvProp"), Kind::Ole},
                      {QStringLiteral("LvModule"), Kind::Ole},
                      {QStringLiteral("LvExtra"), Kind::Ole}});
}

// A fixed creation time keeps the files the same from run to run.
Jet4DateTime file_creation_time()
{
    return jet4_date_time(QDate(2026, 1, 1), QTime(12, 0));
}

Jet4Row catalog_row(std::uint32_t id, const QString& name, bool system,
                    const QByteArray& properties = {})
{
    constexpr std::int64_t tables_container = 0x0F000001;
    constexpr std::int64_t table_object = 1;
    const std::int64_t flags = system ? std::int64_t(std::int32_t(0x80000000)) : 0;
    Jet4Row row(17);
    row[0] = std::int64_t(id);
    row[1] = tables_container;
    row[2] = name;
    row[3] = table_object;
    row[4] = file_creation_time();
    row[5] = file_creation_time();
    row[7] = flags;
    if (!properties.isEmpty())
        row[14] = Jet4Bytes{properties}; // LvProp
    return row;
}

// RC4 with the fixed key that masks the header's 128 bytes from 0x18.
void mask_header(std::uint8_t* data, int size)
{
    const std::array<std::uint8_t, 4> key{0xC7, 0xDA, 0x39, 0x6B};
    std::array<std::uint8_t, 256> s;
    std::iota(s.begin(), s.end(), 0);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xff];
    }
}

Page header_page()
{
    Page page{};
    page[1] = 0x01;
    std::memcpy(page.data() + 4, "Standard Jet DB", 15);
    put32(page.data() + 0x14, 1); // Jet 4
    put16(page.data() + 0x3C, code_page_1252);
    put32(page.data() + 0x3E, 0); // database key 0: pages are not encoded
    put16(page.data() + 0x6E, general_sort_order);
    put64(page.data() + 0x72, std::bit_cast<std::uint64_t>(file_creation_time().days));
    mask_header(page.data() + 0x18, 128);
    return page;
}

// Page 1: the global usage map, whose set bits are free pages; a file written whole has none.
Page global_usage_map_page()
{
    DataPage page;
    page.add(Bytes(usage_map_row_size, 0));
    return page.finish(0);
}

} // namespace

void write_jet4_mdb(const QString& path, const std::vector<Jet4Table>& tables)
{
    QSet<QString> names{QStringLiteral("MSysObjects").toCaseFolded()};
    for (const Jet4Table& table : tables) {
        if (names.contains(table.name.toCaseFolded()))
            throw Error(QStringLiteral("A tabela \"%1\" aparece duas vezes.").arg(table.name));
        names.insert(table.name.toCaseFolded());
    }

    PageFile file(path);
    try {
        file.append(header_page());
        file.append(global_usage_map_page());
        file.reserve(2); // the catalog's definition and usage maps, written last

        std::vector<Jet4Row> catalog{
            catalog_row(catalog_definition_page, QStringLiteral("MSysObjects"), true)};
        for (const Jet4Table& table : tables) {
            const WrittenTable written = write_user_table(file, table);
            catalog.push_back(
                catalog_row(written.definition_page, written.name, false, table.properties));
        }
        std::size_t next = 0;
        write_table(
            file, catalog_layout(), catalog_definition_page, catalog_map_page,
            [&]() -> const Jet4Row* { return next < catalog.size() ? &catalog[next++] : nullptr; });
        file.close();
    } catch (...) {
        file.discard();
        throw;
    }
}

void write_jet4_as_accdb(const QString& path, const std::vector<Jet4Table>& tables)
{
    write_jet4_mdb(path, tables);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(4) ||
        file.write("Standard ACE DB", 15) != 15 || !file.seek(0x14) || file.write("\x02", 1) != 1)
        throw Error(QStringLiteral("Não foi possível gravar o cabeçalho de %1.").arg(path));
}

QByteArray jet4_properties(const std::vector<std::pair<QString, QString>>& text_properties)
{
    const auto u16 = [](QByteArray& out, int value) {
        out.append(char(value & 0xff)).append(char(value >> 8 & 0xff));
    };
    const auto u32 = [&](QByteArray& out, quint32 value) {
        u16(out, int(value & 0xffff));
        u16(out, int(value >> 16));
    };
    const auto ucs2 = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    const auto chunk = [&](int type, const QByteArray& body) {
        QByteArray out;
        u32(out, quint32(6 + body.size()));
        u16(out, type);
        return out + body;
    };
    QByteArray names;
    QByteArray records;
    for (std::size_t i = 0; i < text_properties.size(); ++i) {
        const QByteArray name = ucs2(text_properties[i].first);
        u16(names, int(name.size()));
        names += name;
        const QByteArray value = ucs2(text_properties[i].second);
        u16(records, 8 + int(value.size()));
        records.append('\0').append(char(Kind::Text));
        u16(records, int(i));
        u16(records, int(value.size()));
        records += value;
    }
    QByteArray block; // its length, then the name of what it describes: none, the table
    u32(block, quint32(6 + records.size()));
    u16(block, 0);
    block += records;
    return QByteArray("MR2\0", 4) + chunk(0x80, names) + chunk(0x00, block);
}

Jet4DateTime jet4_date_time(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid())
        throw Error(QStringLiteral("Data ou hora inválida."));
    const double day = double(QDate(1899, 12, 30).daysTo(date));
    const double fraction = time.msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the day counts back while the time of day still counts forward.
    return {day >= 0 ? day + fraction : day - fraction};
}

Jet4DateTime jet4_time(const QTime& time)
{
    return jet4_date_time(QDate(1899, 12, 30), time);
}

Jet4Currency jet4_currency(std::string_view text)
{
    const auto invalid = [text] {
        return Error(QStringLiteral("Valor monetário inválido: \"%1\".")
                         .arg(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    };
    std::string_view rest = text;
    const bool negative = !rest.empty() && rest.front() == '-';
    if (negative)
        rest.remove_prefix(1);
    const std::size_t point = rest.find('.');
    const std::string_view whole = rest.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : rest.substr(point + 1);
    const auto digits_only = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() || !digits_only(whole) || !digits_only(fraction) || fraction.size() > 4 ||
        (point != std::string_view::npos && fraction.empty()))
        throw invalid();
    // Accumulated negative, so that the lowest currency value fits as well as the highest.
    std::int64_t negated = 0;
    const auto shift_in = [&negated](int digit) {
        return !__builtin_mul_overflow(negated, 10, &negated) &&
               !__builtin_sub_overflow(negated, digit, &negated);
    };
    for (char digit : whole)
        if (!shift_in(digit - '0'))
            throw invalid();
    for (std::size_t i = 0; i < 4; ++i)
        if (!shift_in(i < fraction.size() ? fraction[i] - '0' : 0))
            throw invalid();
    if (!negative && negated == std::numeric_limits<std::int64_t>::min())
        throw invalid();
    return {negative ? negated : -negated};
}

} // namespace quorvel
