#pragma once

#include <QString>

namespace quorvel {

// What a billing connection logs in with, as the operator typed it (the window's Text1,
// Text2 and Text3, a profile's User, Pass and Database): the user, the password and the
// data source, either an ODBC data source name or postgresql://host[:port]/dbname.
struct credenciais_faturamento
{
    QString usuario; // Text1
    QString senha;   // Text2
    QString banco;   // Text3
};

} // namespace quorvel
