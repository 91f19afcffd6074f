#pragma once

#include "database/error.h"

#include <QString>

namespace quorvel {

// What a database client says about a failure, as the operator reads it: the server's own
// sentences, once each, without the parts that quote SQL or only name codes: the severity
// word ("ERROR:", "FATAL:"), the "LINE 1:" excerpt and its caret line, the CONTEXT, QUERY
// and STATEMENT lines, the SQL state in parentheses, and the generic line an ODBC driver adds
// ("Error while executing the query"). Lines are joined by a line break.
QString database_text(const QString& client_text);

// Why the billing database could not be opened, in the program's own words first, with the
// next step for the operator, then the database's text (already cleaned by database_text):
// a server that answered and refused (user, password or database) points to UserID, Pass and
// Database; a server that could not be reached points to Database and the network.
QString open_failure_text(const QString& text, const QString& native_code);

// The kind of an open failure: a refused login, a server out of reach, or else refused.
categoria_falha open_failure_category(const QString& text, const QString& native_code);

// Whether a failed statement failed because the connection to the server was lost (a backend
// ended, a server stopped, a network cut) rather than because the server refused it.
bool connection_lost(const QString& text, const QString& native_code);

// Whether a statement was given up after waiting too long for a row or table that another
// session holds locked (PostgreSQL's lock_timeout, Oracle's resource busy).
bool lock_wait_ended(const QString& text, const QString& native_code);

} // namespace quorvel
