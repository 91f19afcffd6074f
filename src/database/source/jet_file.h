#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace quorvel::jet {

// A structural check of a Jet 3 or Jet 4 .mdb file, made with our own reads before libmdb is
// handed any page: libmdb trusts the offsets it finds and reads out of bounds, loops or
// exits the process on a damaged file. Everything that libmdb will follow for one table is
// checked here: the table definition chain, its usage maps, every row of its data pages,
// the rows moved elsewhere by edits, the long-value pointers of its memo and OLE fields and,
// for the catalog, the property blobs that libmdb parses while reading it. A failed check
// raises Error. Access leaves old bytes in fields that libmdb does not use; those pass.

constexpr quint32 catalog_page = 2; // the table definition of MSysObjects

// Where Jet 3 and Jet 4 differ.
struct Format
{
    int version = 4;
    int ace_version = 0; // byte 0x14 of an .accdb (2 for Access 2007 to 6 for 2019); 0: .mdb
    int page_size = 4096;
    int row_count = 12; // data page: rows on it, then one offset per row
    int tdef_var_columns = 43;
    int tdef_columns = 45;
    int tdef_real_indexes = 51;
    int tdef_used_pages = 55;
    int tdef_free_pages = 59;
    int tdef_column_entries = 63;
    int real_index_entry_size = 12;
    int column_entry_size = 25;
    int column_number = 5; // one byte: the column's bit in a row's null mask
    int column_var_number = 7;
    int column_flags = 15;
    int column_fixed_offset = 21;
    int column_size = 23;
    int row_count_size = 2; // a row's column count, its variable count and offsets
};

// Rows of a data page that libmdb's own reading would get wrong: the row offset of a row
// moved by an edit holds this flag and its bytes point to the row's new place, which holds
// the other flag (both flags: deleted).
constexpr int row_offset_mask = 0x1fff;
constexpr int row_moved_away = 0x4000;
constexpr int row_moved_here = 0x8000;

// A row's place: its page and its number on that page.
struct RowPointer
{
    quint32 page = 0;
    int row = 0;
};

// What an .accdb adds to a column.
struct AceColumn
{
    bool calculated = false;
    quint32 complex_id = 0;
};

// What the check found of one table, for reading it.
struct TableLayout
{
    std::vector<quint32> data_pages; // in libmdb's order of reading
    // Rows moved away by edits: the row left in the old place, and where the row now is.
    std::map<std::pair<quint32, int>, RowPointer> moved_rows;
    qint64 longest_value = 0; // bytes of the longest memo or OLE value stored
    // The calculated and complex columns of an .accdb, by their number in a row.
    std::map<int, AceColumn> ace_columns;
};

class JetFile
{
public:
    // Opens the file and checks its size and header: a missing path, a file that is not a
    // Jet 3 or Jet 4 database, or a file cut short raise Error.
    explicit JetFile(const QString& path);

    const QString& path() const { return path_; }
    const Format& format() const { return format_; }
    quint32 page_count() const { return page_count_; }
    // The code page of the texts of a Jet 3 file (Jet 4 keeps texts as UCS-2).
    int code_page() const { return code_page_; }

    // Checks everything libmdb reads for the table defined on tdef_page and tells how to
    // read it. Tables already checked are remembered.
    const TableLayout& check_table(quint32 tdef_page);

    // One page, decoded when the database is encoded. Raises Error beyond the end.
    QByteArray read_page(quint32 page);

    [[noreturn]] void damaged(const QString& detail) const;

private:
    QString path_;
    QFile file_;
    Format format_;
    quint32 page_count_ = 0;
    quint32 database_key_ = 0;
    int code_page_ = 0;
    std::map<quint32, TableLayout> checked_tables_;
};

} // namespace quorvel::jet
