#pragma once

#include "database/source/jet_file.h"

#include <QByteArray>
#include <vector>

namespace quorvel::jet {

// The row that a page-and-row pointer names, as a usage map is kept.
QByteArray map_row(JetFile& file, quint32 pointer);

// The pages that the usage map at `pointer` names, in the order libmdb reads them; raises
// Error when the map is damaged or names a page beyond the end of the file.
std::vector<quint32> used_pages(JetFile& file, quint32 tdef_page, quint32 pointer);

} // namespace quorvel::jet
