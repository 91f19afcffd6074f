#pragma once

#include "database/dialect.h"
#include "editions/edicao.h"
#include "import/operacoes_janela.h"
#include "import/parametros_importacao.h"
#include "import/relogio.h"

#include <QDateTime>
#include <QString>

namespace quorvel {

// One press of "Importar": reads `debugar`, takes the run tag, checks the inputs, then takes
// the edition's steps in its order and ends the run by completion, abandon or undoing. Every
// way out closes what it opened. Everything it reports goes through the window operations
// and the logs; it raises nothing.
void executa_importacao(const parametros_importacao& p, const edicao& e,
                        const operacoes_janela& janela, const relogio& relogio);

// The run tag: the local date and time as 14 digits ddmmyyyyhhmmss, 24-hour clock.
QString marca_execucao(const QDateTime& agora);

// The message of the first check among 1 to `ultima_verificacao` that fails, or an empty text.
// Check 10 (no operator chosen) is the one that refreshes the reference lists first.
QString verificacao_falha(const parametros_importacao& p, int ultima_verificacao,
                          int* numero = nullptr);

// Completion clears the run tag from the run's call records; undoing deletes them and the
// bill header that carries the tag.
QString atualizacao_conclusao(const Dialect& dialect, const QString& marca);
QString exclusao_cdrs(const QString& marca);
QString exclusao_conta_telefonica(const QString& marca);

} // namespace quorvel
