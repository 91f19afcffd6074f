#pragma once

#include "database/source/cell_values.h"
#include "database/source/source_database.h"

#include <QString>
#include <functional>
#include <mdbtools.h>
#include <vector>

namespace quorvel {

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

    // Reads every row, giving the cells of the given columns to on_row.
    using OnRow = std::function<void(const std::vector<Cell>& cells)>;
    void scan(const std::vector<int>& columns, const OnRow& on_row);

private:
    MdbColumn* column_at(unsigned i) const;
    MdbCatalogEntry* find_entry(const QString& name) const;
    void check_readable(int column, const QString& name) const;
    void read_page(quint32 page);
    void read_row(int row, const std::vector<int>& columns, std::vector<Cell>& cells);
    void fill_cell(Cell& cell, int column, const MdbField& field, int row_columns);

    SourceDatabase& database_;
    QString name_;
    const jet::TableLayout* layout_ = nullptr;
    MdbTableDef* table_ = nullptr;
    MdbField fields_[MDB_MAX_COLS];
    qint64 row_number_ = 0;
};

} // namespace quorvel
