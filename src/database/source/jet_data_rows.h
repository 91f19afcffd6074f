#pragma once

#include "database/source/jet_file.h"
#include "database/source/jet_table_definition.h"

#include <vector>

namespace quorvel::jet {

// Checks every row that libmdb reads on the table's data pages among `pages` (the pages its
// usage map names): each row's column count, null mask, fixed and variable areas, the rows
// moved elsewhere by edits and the long values of its memo and OLE fields. Raises Error
// when damaged; tells how to read the table otherwise.
TableLayout check_data_pages(JetFile& file, const TableDefinition& definition,
                             const std::vector<quint32>& pages);

} // namespace quorvel::jet
