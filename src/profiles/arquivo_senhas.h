#pragma once

#include <QString>
#include <optional>

namespace quorvel {

// The operator's own password file, for runs where no Secret Service answers (cron, ssh):
// ~/.config/quorvel/senhas (under XDG_CONFIG_HOME when that is set), one line per billing
// database and user, "banco:usuario:senha", as psql's ~/.pgpass. A ":" or "\" inside a field
// is written "\:" or "\\" (a PostgreSQL banco holds colons); "*" as banco or usuario matches
// any; blank lines and lines starting with "#" are skipped; the first matching line counts.
// The file is read only when neither its group nor others have any right to it.
QString caminho_arquivo_senhas();

// The password of the first line for this banco and user, or nothing when the file does not
// exist or has no such line. Raises Error when the file cannot be read or its modes let
// others in (its description names the file, the mode and the chmod that mends it).
std::optional<QString> senha_do_arquivo(const QString& banco, const QString& usuario);

// Writes the password for this banco and user into the file, replacing the line that held
// that pair exactly; makes the file (mode 0600) and its folder (0700) when missing. Raises
// Error when it cannot, naming the file, never the password.
void grava_senha_no_arquivo(const QString& banco, const QString& usuario, const QString& senha);

} // namespace quorvel
