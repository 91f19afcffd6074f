#pragma once

#include <QString>

namespace quorvel::test {

// Writes the profile `nome` into the program folder as the window's "Salvar" does: the test
// server's user, `banco`, the table "Chamadas" with the usual column names, durations in
// seconds and `operadora`; "Pass" empty and the password in the session's credential store.
void write_saved_profile(const QString& nome, const QString& operadora, const QString& banco);

} // namespace quorvel::test
