#pragma once

// Undoing a run that failed or whose window was closed: desfaz is private to src/import; the
// deletes are recovery's too, and the tests'.

#include "import/execucao.h"
#include "import/importacao.h"

#include <QString>

namespace quorvel {

// Why a run is undone: a step failed, or the operator closed the window.
enum class motivo_desfazer { falha, janela_fechada };

// Deletes what the run wrote to the billing database, retrying on a fresh connection, notes
// it in the run log, closes everything, and shows the run's error (and, when the undoing
// failed too, why and what remains). When the completion update was sent but its answer
// lost and it had taken effect, nothing is deleted and nothing closed: it gives
// fim_importacao::concluida and the caller ends the run as completed.
fim_importacao desfaz(execucao& x, const QString& erro, motivo_desfazer motivo);

// The deletes of what a run wrote under its tag: its call records and its bill header.
QString exclusao_cdrs(const QString& marca);
QString exclusao_conta_telefonica(const QString& marca);

} // namespace quorvel
