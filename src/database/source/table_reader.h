#pragma once

#include "database/source/cell_values.h"
#include "database/source/source_database.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <mdbtools.h>
#include <vector>

namespace quorvel {

// The names of the file's own tables (not the system's), in the catalog's order.
QStringList user_table_names(const SourceDatabase& database);

// A table of the file opened through libmdb, after our check of its pages. Its rows are
// read page by page in libmdb's order, with a row moved by an edit read where its old place
// is, and libmdb cracks each row and converts its texts.
class TableReader
{
public:
    // Raises Error when the file holds no table of that name (in any letter case).
    TableReader(SourceDatabase& database, const QString& name);
    ~TableReader();
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

    // The position of a column among the table's columns, by its name in any letter case.
    // Raises Error for a missing column or one of a type that is read as neither text nor
    // number.
    int column(const QString& name) const;

    // The names of the table's columns, in their order.
    QStringList column_names() const;

    // Reads every row, giving the cells of the given columns to on_row(cells).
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
    MdbColumn* column_at(unsigned i) const;
    MdbCatalogEntry* find_entry(const QString& name) const;
    void check_readable(int column, const QString& name) const;
    const jet::AceColumn* ace_column(int column) const { return ace_columns_[column]; }
    int value_type(int column) const { return value_types_[column]; }
    int read_value_type(int column) const;
    QString complex_kind(quint32 complex_id) const;
    void read_page(quint32 page);
    void read_row(int row, const std::vector<int>& columns, std::vector<Cell>& cells);
    void fill_cell(Cell& cell, int column, const MdbField& field, int row_columns);
    void fill_calculated(Cell& cell, const MdbColumn& definition, const MdbField& field);
    void fill_value(Cell& cell, const MdbColumn& definition, const unsigned char* bytes,
                    qsizetype size, int scale);
    [[noreturn]] void bad_value(const MdbColumn& definition) const;

    SourceDatabase& database_;
    QString name_;
    const jet::TableLayout* layout_ = nullptr;
    MdbTableDef* table_ = nullptr;
    // By column: what an .accdb adds to it, and the type its values are read in.
    std::vector<const jet::AceColumn*> ace_columns_;
    std::vector<int> value_types_;
    MdbField fields_[MDB_MAX_COLS];
    qint64 row_number_ = 0;
};

} // namespace quorvel
