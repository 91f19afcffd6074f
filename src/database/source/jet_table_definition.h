#pragma once

#include "database/source/jet_file.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace quorvel::jet {

// A column as the table definition describes it.
struct Column
{
    quint8 type = 0;
    bool fixed = false;
    int row_number = 0; // position in a row's null mask, deleted columns counted
    int var_number = 0; // position among a row's variable-length values
    int fixed_offset = 0;
    int size = 0;
    QString name;
    bool calculated = false; // .accdb: the value is kept wrapped, as its expression gave it
    quint32 complex_id = 0;  // .accdb: the entry of an attachment or multi-value column
};

// What the checks of a table's pages need from its definition.
struct TableDefinition
{
    quint32 tdef_page = 0;
    // The definition as read. Nothing reads it after the columns; it is kept because freeing
    // it before the data pages are checked lets malloc place the later buffers of a large
    // read so that its peak memory grows by some 2% (bench/source_read.sh).
    QByteArray bytes;
    std::vector<Column> columns;
    // May still count columns deleted in Access; libmdb only tests it for zero.
    int var_columns = 0;
    quint32 used_pages_map = 0; // page-and-row pointers to the usage maps
    quint32 free_pages_map = 0;
};

// Reads and checks the definition chain that starts on tdef_page, as libmdb reads it: the
// chain's pages, the column entries and the column names. Raises Error when damaged.
TableDefinition read_table_definition(JetFile& file, quint32 tdef_page);

} // namespace quorvel::jet
