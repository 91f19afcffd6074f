#include "database/jet_file.h"

#include "database/error.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <set>

namespace quorvel::jet {
namespace {

// The header page: the version, and the 128 bytes from 0x18 masked with a fixed key.
constexpr int header_version = 0x14;
constexpr int header_masked_start = 0x18;
constexpr int header_masked_size = 128;
constexpr int header_code_page = 0x3c;
constexpr int header_database_key = 0x3e;
constexpr quint32 header_mask_key = 0x6b39dac7;
constexpr quint8 version_jet3 = 0;
constexpr quint8 version_jet4 = 1;

constexpr quint8 page_type_data = 0x01;
constexpr quint8 page_type_tdef = 0x02;
constexpr int page_next = 4; // TDEF: next page of the chain; data page: owner TDEF

constexpr int max_columns = 256; // libmdb keeps fields in arrays of this size
constexpr int max_tdef_pages = 64;
constexpr int lval_header_size = 12;
constexpr int libmdb_page_buffer = 4096; // where libmdb reads some property values from

constexpr quint8 type_bool = 0x01;
constexpr quint8 type_ole = 0x0b;
constexpr quint8 type_memo = 0x0c;

Format jet3_format()
{
    Format format;
    format.version = 3;
    format.page_size = 2048;
    format.row_count = 8;
    format.tdef_var_columns = 23;
    format.tdef_columns = 25;
    format.tdef_real_indexes = 31;
    format.tdef_used_pages = 35;
    format.tdef_free_pages = 39;
    format.tdef_column_entries = 43;
    format.real_index_entry_size = 8;
    format.column_entry_size = 18;
    format.column_number = 1;
    format.column_var_number = 3;
    format.column_flags = 13;
    format.column_fixed_offset = 14;
    format.column_size = 16;
    format.row_count_size = 1;
    return format;
}

quint8 u8(const QByteArray& bytes, qsizetype at)
{
    return quint8(bytes[at]);
}

quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return quint32(u16(bytes, at)) | quint32(u16(bytes, at + 2)) << 16;
}

// RC4, as Jet masks its header and encodes pages with it.
void rc4(quint32 key_value, char* data, int size)
{
    unsigned char key[4];
    std::memcpy(key, &key_value, 4);
    std::array<unsigned char, 256> state;
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + state[i] + key[i % 4]) & 0xff;
        std::swap(state[i], state[j]);
    }
    for (int n = 0, i = 0, j = 0; n < size; ++n) {
        i = (i + 1) & 0xff;
        j = (j + state[i]) & 0xff;
        std::swap(state[i], state[j]);
        data[n] = char(data[n] ^ state[(state[i] + state[j]) & 0xff]);
    }
}

struct Column
{
    quint8 type = 0;
    bool fixed = false;
    int row_number = 0; // position in a row's null mask, deleted columns counted
    int var_number = 0; // position among a row's variable-length values
    int fixed_offset = 0;
    int size = 0;
    QString name;
};

// Where a row lies on its page: [start, end).
struct RowExtent
{
    int start = 0;
    int end = 0;
};

} // namespace

JetFile::JetFile(const QString& path) : path_(path), file_(path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(QStringLiteral("O arquivo %1 não existe.").arg(path));
    if (!info.isFile() || !file_.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("O arquivo %1 não pode ser aberto.").arg(path));
    const QByteArray header = file_.read(4096);
    static const QByteArray jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    static const QByteArray ace("\x00\x01\x00\x00Standard ACE DB\x00", 20);
    const auto newer_format = [&] {
        return Error(QStringLiteral("O arquivo %1 está no formato do Access 2007 ou posterior "
                                    "(.accdb), que o programa não lê; salve-o no Access no "
                                    "formato do Access 2000 (.mdb).")
                         .arg(path));
    };
    if (header.size() >= 0x80 && header.startsWith(ace))
        throw newer_format();
    if (header.size() < 0x80 || !header.startsWith(jet))
        throw Error(QStringLiteral("O arquivo %1 não é um banco de dados do Access.").arg(path));
    const quint8 version = u8(header, header_version);
    if (version == version_jet3)
        format_ = jet3_format();
    else if (version != version_jet4)
        throw newer_format();
    const int page_size = format_.page_size;
    if (header.size() < page_size || file_.size() % page_size != 0 ||
        file_.size() < qint64(catalog_page + 1) * page_size)
        damaged(QStringLiteral("tamanho de %1 bytes").arg(file_.size()));
    page_count_ = quint32(file_.size() / page_size);
    QByteArray masked = header.mid(header_masked_start, header_masked_size);
    rc4(header_mask_key, masked.data(), int(masked.size()));
    database_key_ = u32(masked, header_database_key - header_masked_start);
    code_page_ = u16(masked, header_code_page - header_masked_start);
    // Encoded Access 97 files were never seen to confirm how libmdb decodes them.
    if (format_.version == 3 && database_key_ != 0)
        throw Error(QStringLiteral("O arquivo %1 é um banco de dados do Access 97 codificado, "
                                   "que o programa não lê; decodifique-o no Access.")
                        .arg(path));
}

void JetFile::damaged(const QString& detail) const
{
    throw Error(QStringLiteral("O arquivo %1 está danificado (%2).").arg(path_, detail));
}

QByteArray JetFile::read_page(quint32 page)
{
    if (page >= page_count_)
        damaged(QStringLiteral("referência à página %1, além do fim do arquivo").arg(page));
    const int page_size = format_.page_size;
    QByteArray bytes;
    if (!file_.seek(qint64(page) * page_size) ||
        (bytes = file_.read(page_size)).size() != page_size)
        damaged(QStringLiteral("página %1 ilegível").arg(page));
    if (page != 0 && database_key_ != 0)
        rc4(database_key_ ^ page, bytes.data(), page_size);
    return bytes;
}

namespace {

// The checks of one table, over the pages of its file.
class TableCheck
{
public:
    TableCheck(JetFile& file, quint32 tdef_page)
        : file_(file), format_(file.format()), tdef_page_(tdef_page)
    {
    }

    TableLayout run()
    {
        const QByteArray tdef = read_definition();
        read_columns(tdef);
        // libmdb reads the pages that the map of used pages names, and of those only the
        // data pages of this table.
        for (const quint32 page : used_pages(u32(tdef, format_.tdef_used_pages))) {
            const QByteArray bytes = file_.read_page(page);
            if (u8(bytes, 0) == page_type_data && u32(bytes, page_next) == tdef_page_) {
                check_data_page(page, bytes);
                layout_.data_pages.push_back(page);
            }
        }
        map_row(u32(tdef, format_.tdef_free_pages)); // only copied by libmdb when reading
        return std::move(layout_);
    }

private:
    [[noreturn]] void damaged(const QString& detail) const { file_.damaged(detail); }

    int page_size() const { return format_.page_size; }

    // The definition as libmdb reads it: the first page whole, then each page of the chain
    // from byte 8 on.
    QByteArray read_definition()
    {
        QByteArray tdef;
        std::set<quint32> seen;
        if (tdef_page_ == 0)
            damaged(QStringLiteral("tabela sem definição"));
        for (quint32 page = tdef_page_; page != 0;) {
            if (!seen.insert(page).second || seen.size() > max_tdef_pages)
                damaged(QStringLiteral("definição de tabela em ciclo na página %1").arg(page));
            const QByteArray bytes = file_.read_page(page);
            if (u8(bytes, 0) != page_type_tdef)
                damaged(QStringLiteral("a página %1 não é uma definição de tabela").arg(page));
            tdef += page == tdef_page_ ? bytes : bytes.mid(8);
            page = u32(bytes, page_next);
        }
        return tdef;
    }

    void read_columns(const QByteArray& tdef)
    {
        const int columns = u16(tdef, format_.tdef_columns);
        // The count of variable-length columns may still count columns deleted in Access;
        // libmdb only tests it for zero. The index count only moves the column entries.
        var_columns_ = u16(tdef, format_.tdef_var_columns);
        const quint32 real_indexes = u32(tdef, format_.tdef_real_indexes);
        if (columns == 0 || columns > max_columns || real_indexes > quint32(tdef.size()))
            damaged(QStringLiteral("definição da tabela na página %1").arg(tdef_page_));
        qsizetype at =
            format_.tdef_column_entries + qsizetype(real_indexes) * format_.real_index_entry_size;
        if (at + qsizetype(columns) * format_.column_entry_size > tdef.size())
            damaged(QStringLiteral("colunas da tabela na página %1").arg(tdef_page_));
        for (int i = 0; i < columns; ++i, at += format_.column_entry_size) {
            Column column;
            column.type = u8(tdef, at);
            column.row_number = u8(tdef, at + format_.column_number);
            column.var_number = u16(tdef, at + format_.column_var_number);
            column.fixed = u8(tdef, at + format_.column_flags) & 0x01;
            column.fixed_offset = u16(tdef, at + format_.column_fixed_offset);
            column.size = u16(tdef, at + format_.column_size);
            // Access leaves old bytes in the fields that a column's kind does not use: the
            // fixed offset of a variable-length column, the variable number of a fixed one.
            if (column.fixed ? column.fixed_offset + column.size > page_size()
                             : column.var_number >= max_columns)
                damaged(QStringLiteral("coluna %1 da tabela na página %2").arg(i).arg(tdef_page_));
            columns_.push_back(column);
        }
        // The names: a length and UCS-2 in Jet 4, a length byte and the code page's bytes in
        // Jet 3.
        const int length_size = format_.version == 3 ? 1 : 2;
        for (Column& column : columns_) {
            if (at + length_size > tdef.size())
                damaged(QStringLiteral("nomes das colunas da tabela na página %1").arg(tdef_page_));
            const int length = length_size == 1 ? u8(tdef, at) : u16(tdef, at);
            at += length_size;
            if (at + length > tdef.size())
                damaged(QStringLiteral("nomes das colunas da tabela na página %1").arg(tdef_page_));
            const QByteArray name = tdef.mid(at, length);
            column.name =
                length_size == 1
                    ? QString::fromLatin1(name)
                    : QString::fromUtf16(reinterpret_cast<const char16_t*>(name.constData()),
                                         length / 2);
            at += length;
        }
    }

    // The extent of a row given by a page-and-row pointer, on its page's bytes.
    RowExtent row_extent(const QByteArray& page, quint32 page_number, int row) const
    {
        const int count_at = format_.row_count;
        const int rows = u16(page, count_at);
        if (row >= rows || count_at + 2 + rows * 2 > page_size())
            damaged(QStringLiteral("linha %1 inexistente na página %2").arg(row).arg(page_number));
        RowExtent extent;
        extent.start = u16(page, count_at + 2 + row * 2) & row_offset_mask;
        extent.end = row == 0 ? page_size() : u16(page, count_at + row * 2) & row_offset_mask;
        if (extent.start < count_at + 2 + rows * 2 || extent.end > page_size() ||
            extent.start >= extent.end)
            damaged(QStringLiteral("posição da linha %1 na página %2").arg(row).arg(page_number));
        return extent;
    }

    // A usage map: a row that a page-and-row pointer names.
    QByteArray map_row(quint32 pointer)
    {
        const quint32 page_number = pointer >> 8;
        const QByteArray page = file_.read_page(page_number);
        const RowExtent extent = row_extent(page, page_number, int(pointer & 0xff));
        return page.mid(extent.start, extent.end - extent.start);
    }

    // The pages a usage map names: inline (type 0: a first page and a bitmap) or by
    // reference (type 1: pages of bitmaps, each covering (page size - 4) * 8 pages).
    std::vector<quint32> used_pages(quint32 pointer)
    {
        const QByteArray map = map_row(pointer);
        const auto bad_map = [&] {
            damaged(QStringLiteral("mapa de páginas da tabela na página %1").arg(tdef_page_));
        };
        std::vector<quint32> pages;
        const auto add_bits = [&](const char* bitmap, qsizetype bytes, quint64 first) {
            for (qsizetype bit = 0; bit < bytes * 8; ++bit) {
                if (!(bitmap[bit / 8] & (1 << bit % 8)))
                    continue;
                if (first + bit >= file_.page_count())
                    bad_map();
                pages.push_back(quint32(first + bit));
            }
        };
        if (map[0] == 0) {
            if (map.size() < 5)
                bad_map();
            add_bits(map.constData() + 5, map.size() - 5, u32(map, 1));
        } else if (map[0] == 1) {
            // libmdb ends the process when a page of bitmaps cannot be read.
            const quint64 pages_per_bitmap = quint64(page_size() - 4) * 8;
            for (qsizetype at = 1; at + 4 <= map.size(); at += 4) {
                const quint32 bitmap_page = u32(map, at);
                if (bitmap_page == 0)
                    continue;
                if (bitmap_page >= file_.page_count())
                    bad_map();
                const QByteArray bitmap = file_.read_page(bitmap_page);
                add_bits(bitmap.constData() + 4, page_size() - 4,
                         quint64(at - 1) / 4 * pages_per_bitmap);
            }
        } else {
            bad_map();
        }
        return pages;
    }

    void check_data_page(quint32 page_number, const QByteArray& page)
    {
        const int rows = u16(page, format_.row_count);
        if (format_.row_count + 2 + rows * 2 > page_size())
            damaged(QStringLiteral("contagem de linhas da página %1").arg(page_number));
        for (int row = 0; row < rows; ++row) {
            const int flags =
                u16(page, format_.row_count + 2 + row * 2) & (row_moved_away | row_moved_here);
            if (flags == (row_moved_away | row_moved_here))
                continue; // deleted: never read
            const RowExtent extent = row_extent(page, page_number, row);
            if (flags == row_moved_away)
                check_moved_row(page, page_number, row, extent);
            else
                check_row(page, page_number, extent);
        }
    }

    // A row moved away by an edit leaves its new place behind: a row number and a page of
    // three bytes. The row there is read in the old row's stead, once.
    void check_moved_row(const QByteArray& page, quint32 page_number, int row, RowExtent extent)
    {
        const auto bad_pointer = [&] {
            damaged(QStringLiteral("linha %1 da página %2 aponta para um lugar inválido")
                        .arg(row)
                        .arg(page_number));
        };
        if (extent.end - extent.start < 4)
            bad_pointer();
        const RowPointer target{u32(page, extent.start) >> 8, u8(page, extent.start)};
        if (target.page >= file_.page_count())
            bad_pointer();
        const QByteArray bytes = target.page == page_number ? page : file_.read_page(target.page);
        if (u8(bytes, 0) != page_type_data || u32(bytes, page_next) != tdef_page_)
            bad_pointer();
        const RowExtent moved = row_extent(bytes, target.page, target.row);
        const int flags =
            u16(bytes, format_.row_count + 2 + target.row * 2) & (row_moved_away | row_moved_here);
        if (flags != row_moved_here)
            bad_pointer(); // one step only, to a row that is not read by itself
        if (!moved_targets_.insert({target.page, target.row}).second)
            bad_pointer(); // a row is read once
        check_row(bytes, target.page, moved);
        layout_.moved_rows[{page_number, row}] = target;
    }

    // The offsets of a row's variable-length values, computed as libmdb does: Jet 4 keeps
    // them as 2-byte numbers; Jet 3 as bytes, with a table of the values at which each
    // further 256 bytes begin.
    std::vector<int> var_offsets(const QByteArray& page, RowExtent row, int mask_start,
                                 const std::function<void()>& bad_row)
    {
        std::vector<int> offsets;
        const int count_size = format_.row_count_size;
        int table_start = 0;
        if (format_.version == 4) {
            if (mask_start - 2 < row.start + count_size)
                bad_row();
            const int var_columns = u16(page, mask_start - 2);
            table_start = mask_start - 2 - 2 * (var_columns + 1);
            if (table_start < row.start + count_size)
                bad_row();
            for (int i = 0; i <= var_columns; ++i)
                offsets.push_back(u16(page, mask_start - 4 - 2 * i));
        } else {
            if (mask_start - 1 < row.start + count_size)
                bad_row();
            const int var_columns = u8(page, mask_start - 1);
            const int size = row.end - row.start;
            int jumps = (size - 1) / 256;
            const int column_pointer = mask_start - jumps - 2;
            table_start = column_pointer - var_columns;
            if (table_start < row.start + count_size)
                bad_row();
            if ((column_pointer - row.start - var_columns) / 256 < jumps)
                --jumps;
            int jumps_used = 0;
            for (int i = 0; i <= var_columns; ++i) {
                while (jumps_used < jumps && i == u8(page, mask_start - 2 - jumps_used))
                    ++jumps_used;
                offsets.push_back(u8(page, column_pointer - i) + jumps_used * 256);
            }
        }
        if (offsets.front() < count_size || offsets.back() > table_start - row.start ||
            !std::is_sorted(offsets.begin(), offsets.end()))
            bad_row();
        return offsets;
    }

    // A row: the column count, the fixed area, the variable area, then from the end
    // backwards the null mask, the variable count and the variable offsets.
    void check_row(const QByteArray& page, quint32 page_number, RowExtent row)
    {
        const std::function<void()> bad_row = [&] {
            damaged(
                QStringLiteral("linha na posição %1 da página %2").arg(row.start).arg(page_number));
        };
        const int count_size = format_.row_count_size;
        const int size = row.end - row.start;
        if (size < count_size + 1)
            bad_row();
        const int row_columns = count_size == 1 ? u8(page, row.start) : u16(page, row.start);
        const int mask_size = (row_columns + 7) / 8;
        const int mask_start = row.end - mask_size;
        if (row_columns > max_columns || mask_start < row.start + count_size)
            bad_row();
        std::vector<int> offsets;
        if (var_columns_ > 0)
            offsets = var_offsets(page, row, mask_start, bad_row);
        const int row_var_columns = offsets.empty() ? 0 : int(offsets.size()) - 1;
        for (const Column& column : columns_) {
            if (column.row_number >= row_columns || column.type == type_bool)
                continue;
            const bool has_value =
                page[mask_start + column.row_number / 8] & (1 << column.row_number % 8);
            if (!has_value)
                continue;
            if (column.fixed) {
                if (count_size + column.fixed_offset + column.size > size)
                    bad_row();
            } else if (column.var_number < row_var_columns &&
                       (column.type == type_memo || column.type == type_ole)) {
                const int start = row.start + offsets[column.var_number];
                const int length = offsets[column.var_number + 1] - offsets[column.var_number];
                if (length == 0)
                    continue;
                if (length < lval_header_size && column.type == type_ole)
                    bad_row();
                if (length < lval_header_size)
                    continue; // read by libmdb as the empty text
                const QByteArray value = long_value(page, start, length, column.type == type_memo);
                layout_.longest_value = std::max(layout_.longest_value, qint64(value.size()));
                if (tdef_page_ == catalog_page && column.name == QLatin1String("LvProp"))
                    check_properties(value);
            }
        }
    }

    // The bytes of a memo or OLE value: inline after its 12-byte header (0x80), in one row
    // elsewhere (0x40), or in a chain of rows each starting with the pointer to the next (0).
    QByteArray long_value(const QByteArray& page, int start, int length, bool memo)
    {
        const quint8 flags = u8(page, start + 3);
        if (flags & 0x80)
            return page.mid(start + lval_header_size, length - lval_header_size);
        const quint32 stated_length = u32(page, start) & 0x3fffffff;
        // libmdb allocates a memo's stated length before reading its chain.
        if (stated_length > quint64(file_.page_count()) * page_size())
            damaged(QStringLiteral("valor longo de %1 bytes").arg(stated_length));
        QByteArray value;
        quint32 pointer = u32(page, start + 4);
        std::set<quint32> seen;
        while (pointer != 0) {
            if (!seen.insert(pointer).second)
                damaged(QStringLiteral("valor longo em ciclo"));
            const quint32 page_number = pointer >> 8;
            if (page_number == 0)
                damaged(QStringLiteral("valor longo na página 0"));
            const QByteArray lval = file_.read_page(page_number);
            const RowExtent extent = row_extent(lval, page_number, int(pointer & 0xff));
            if (flags & 0x40)
                return lval.mid(extent.start, extent.end - extent.start);
            if (extent.end - extent.start < 4)
                damaged(QStringLiteral("valor longo na página %1").arg(page_number));
            value += lval.mid(extent.start + 4, extent.end - extent.start - 4);
            pointer = u32(lval, extent.start);
        }
        // libmdb drops the pieces of a memo's chain beyond its stated length.
        if (memo && value.size() > qsizetype(stated_length))
            damaged(QStringLiteral("valor longo de %1 bytes declarado com %2")
                        .arg(value.size())
                        .arg(stated_length));
        return value;
    }

    // The properties that libmdb parses from the catalog's LvProp values: "KKD" or "MR2",
    // then chunks of a 4-byte length and a 2-byte type; a chunk of names (0x80) holds
    // names with a 2-byte length, the others a block of properties, each record a 2-byte
    // length, a type, the index of its name and its value's length and bytes.
    void check_properties(const QByteArray& blob)
    {
        const auto bad = [&](const char* what) {
            damaged(QStringLiteral("propriedades do catálogo: %1").arg(QLatin1String(what)));
        };
        if (blob.size() < 4 ||
            (!blob.startsWith(QByteArray("KKD\0", 4)) && !blob.startsWith(QByteArray("MR2\0", 4))))
            bad("formato desconhecido");
        qsizetype names = 0;
        for (qsizetype at = 4; at < blob.size();) {
            if (at + 6 > blob.size())
                bad("bloco cortado");
            const quint32 length = u32(blob, at);
            const quint16 type = u16(blob, at + 4);
            if (length < 6 || length > quint32(blob.size() - at))
                bad("tamanho de bloco");
            const QByteArray chunk = blob.mid(at + 6, length - 6);
            if (type == 0x80)
                names = check_property_names(chunk, bad);
            else if (type <= 0x02)
                check_property_block(chunk, names, bad);
            at += length;
        }
    }

    template <class Bad> qsizetype check_property_names(const QByteArray& chunk, Bad bad)
    {
        qsizetype names = 0;
        for (qsizetype at = 0; at < chunk.size(); ++names) {
            if (at + 2 > chunk.size() || at + 2 + u16(chunk, at) > chunk.size())
                bad("nome de propriedade");
            at += 2 + u16(chunk, at);
        }
        return names;
    }

    template <class Bad>
    void check_property_block(const QByteArray& chunk, qsizetype names, Bad bad)
    {
        if (chunk.size() < 6 || 6 + u16(chunk, 4) > chunk.size())
            bad("nome do bloco de propriedades");
        for (qsizetype at = 6 + u16(chunk, 4); at < chunk.size();) {
            if (at + 8 > chunk.size())
                bad("propriedade cortada");
            const int length = u16(chunk, at);
            const int type = u8(chunk, at + 3);
            const int name = u16(chunk, at + 4);
            const int size = u16(chunk, at + 6);
            if (name >= names)
                return; // libmdb stops reading here
            if (at + 8 + size > chunk.size())
                return; // and here
            if (length < 8 + size || at + length > chunk.size())
                bad("tamanho de propriedade");
            const qsizetype value_start = at + 8;
            // libmdb reads currency and decimal values from its page buffer at the
            // value's place in the record.
            const auto room = [&](int needed, bool page_buffer) {
                if (size < needed || (page_buffer && value_start + needed > libmdb_page_buffer))
                    bad("valor de propriedade");
            };
            switch (type) {
            case 0x01: // Yes/No
            case 0x02: // Byte
                room(1, false);
                break;
            case 0x03: // Integer
                room(2, false);
                break;
            case 0x04: // Long
            case 0x06: // Single
                room(4, false);
                break;
            case 0x05: // Currency
                room(8, true);
                break;
            case 0x07: // Double
            case 0x08: // Date/Time
                room(8, false);
                break;
            case 0x09: // Binary
            case 0x0a: // Text
            case 0x0b: // OLE
            case 0x0c: // Memo
                break;
            case 0x0f: // Replication ID
                room(16, false);
                break;
            case 0x10: // Decimal
                room(17, true);
                break;
            default:
                bad("tipo de propriedade");
            }
            at += length;
        }
    }

    JetFile& file_;
    const Format& format_;
    quint32 tdef_page_;
    std::vector<Column> columns_;
    int var_columns_ = 0;
    std::set<std::pair<quint32, int>> moved_targets_;
    TableLayout layout_;
};

} // namespace

const TableLayout& JetFile::check_table(quint32 tdef_page)
{
    if (const auto found = checked_tables_.find(tdef_page); found != checked_tables_.end())
        return found->second;
    TableLayout layout = TableCheck(*this, tdef_page).run();
    return checked_tables_.emplace(tdef_page, std::move(layout)).first->second;
}

} // namespace quorvel::jet
