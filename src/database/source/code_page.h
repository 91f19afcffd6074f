#pragma once

#include "database/source/source_database.h"

namespace quorvel {

// libmdb reads the texts of every Jet 3 file as Windows-1252; makes it read them in the code
// page that the file's header names. Raises Error for a code page this system cannot read.
void use_code_page(SourceDatabase& database);

} // namespace quorvel
