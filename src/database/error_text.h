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

// The program's own sentence for a failure of this kind, with the operator's next step;
// empty for a refusal, whose sentence depends on what was refused.
QString failure_sentence(categoria_falha category);

// What kind of failure a PostgreSQL SQL state names: class 08 and the ends of a session
// (57P01, 57P02, 57P04, 57P05) a lost connection, class 53 and 57P03 a busy server, class 28
// a refused login, a lock or statement time-out (55P03, 57014) a wait that ended; anything
// else (and no state) a refusal.
categoria_falha category_of_sqlstate(const QString& state);

// The same for an Oracle error number (ORA-nnnnn) named by `native_code` or in `text`.
categoria_falha category_of_oracle(const QString& text, const QString& native_code);

// Why the billing database could not be opened, by the kind of failure: the program's
// sentence with the next step, then the database's text (cleaned by database_text).
QString open_failure_text(categoria_falha category, const QString& text);

// The kind of failure of an opening that gave only a text and a native code (ODBC).
categoria_falha open_failure_category(const QString& text, const QString& native_code);

// Whether a failed statement failed because the connection to the server was lost (a backend
// ended, a server stopped, a network cut) rather than because the server refused it.
bool connection_lost(const QString& text, const QString& native_code);

// Whether a statement was given up after waiting too long for a row or table that another
// session holds locked (PostgreSQL's lock_timeout, Oracle's resource busy).
bool lock_wait_ended(const QString& text, const QString& native_code);

} // namespace quorvel
