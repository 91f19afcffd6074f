#pragma once

#include "database/source/jet_file.h"

#include <QByteArray>

namespace quorvel::jet {

// Checks a property blob of the catalog's LvProp column as libmdb parses it while reading
// the catalog; raises Error when libmdb would read beyond it.
void check_catalog_properties(const JetFile& file, const QByteArray& blob);

} // namespace quorvel::jet
