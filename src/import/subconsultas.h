#pragma once

#include "database/dialect.h"

#include <QString>

namespace quorvel {

// The sub-selects that the run's inserts share.

// `coluna` of the row of `tabela` whose `chave` equals the bound value: null when no row
// matches, a failure of the insert when several do.
inline QString sub_select(const QString& coluna, const QString& tabela, const QString& chave)
{
    return QStringLiteral("(select %1 from %2 where %3 = ?)").arg(coluna, tabela, chave);
}

// The code of a new row of `tabela`: one more than the largest, or 1 in an empty table.
inline QString proximo_codigo(const Dialect& dialect, const QString& tabela)
{
    return QStringLiteral("(select %1 + 1 from %2)")
        .arg(dialect.nvl(QStringLiteral("max(codigo)"), QStringLiteral("0")), tabela);
}

} // namespace quorvel
