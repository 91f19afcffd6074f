#pragma once

#include "database/connection.h"
#include "database/dialect.h"
#include "editions/edicao.h"
#include "import/operacoes_janela.h"
#include "import/parametros_importacao.h"
#include "import/relogio.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace quorvel {

// How one press of "Importar" ended, for a caller without a window (the command line).
enum class fim_importacao {
    concluida,       // completion: every record loaded, the run tag cleared
    recusada,        // a check failed; nothing was opened
    abandonada,      // the operator declined to load a bill already registered
    desfeita,        // a step failed or the window was closed, and the run was undone
    desfazer_falhou, // undoing failed too: rows with the run tag are left (the box names it)
};

// How long a run waits before it gives up; tests shorten them.
struct tempos_execucao
{
    // A statement waiting for a lock that another session holds fails after this long.
    std::chrono::milliseconds espera_bloqueio{30000};
    // Undoing keeps trying, on a fresh connection, this long before it reports what remains.
    std::chrono::milliseconds prazo_desfazer{30000};
    // The pause between two attempts of undoing, the window's events flowing meanwhile.
    std::chrono::milliseconds pausa_entre_tentativas{500};
    // The billing connection's other bounds (see WaitLimits): opening, a silent network, and
    // the margin past the lock wait for a server that stops answering.
    std::chrono::milliseconds espera_conexao{10000};
    std::chrono::milliseconds rede_silenciosa{15000};
    std::chrono::milliseconds folga_resposta{30000};
    // Records whose statements are committed together (the command line's
    // --registros-por-transacao); 0 takes registros_por_transacao of quorvel.ini, 1 when
    // that is not set.
    int registros_por_transacao = 0;
};

// The connection bounds of a run's times: every billing connection of a run opens with these
// (Connection::open).
WaitLimits limites_conexao(const tempos_execucao& tempos);

// registros_por_transacao as written ("" is 1); nullopt for anything but a whole number of
// at least 1.
std::optional<int> le_registros_por_transacao(const QString& texto);

// One press of "Importar": reads `debugar`, takes the run tag, checks the inputs, then takes
// the edition's steps in its order and ends the run by completion, abandon or undoing. Every
// way out closes what it opened. Everything it reports goes through the window operations
// and the logs; it raises nothing. The run's tag (which it may have had to move on by a
// second or more, see reserva_marca) is given through `marca` when asked for.
fim_importacao executa_importacao(const parametros_importacao& p, const edicao& e,
                                  const operacoes_janela& janela, const relogio& hora,
                                  QString* marca = nullptr, const tempos_execucao& tempos = {});

// The message of the first check among 1 to `ultima_verificacao` that fails, or an empty text.
// Check 10 (no operator chosen) is the one that refreshes the reference lists first. After
// them the typed dates and the description are checked (valores_digitados.h).
QString verificacao_falha(const parametros_importacao& p, int ultima_verificacao,
                          int* numero = nullptr);

// Completion clears the run tag from the run's call records (undoing's deletes are in
// desfazimento.h).
QString atualizacao_conclusao(const Dialect& dialect, const QString& marca);

// A text for a message box: at most `maximo` characters, cut with "…" when longer.
QString texto_limitado(const QString& texto, qsizetype maximo = 1000);

// The description of a failure, never empty.
QString motivo_de(const std::exception& falha);

} // namespace quorvel
