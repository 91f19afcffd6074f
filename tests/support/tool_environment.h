#pragma once

#include <QProcessEnvironment>

namespace quorvel {

// The environment for a command-line tool that a test starts (mdb-export, mdb-schema, a
// Python script): the caller's, in the UTF-8 locale that every Debian has, C.UTF-8. Under the
// C locale, or none at all as on a fresh install, mdbtools refuse names with accents.
QProcessEnvironment tool_environment();

} // namespace quorvel
