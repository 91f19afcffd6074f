#pragma once

#include "database/credenciais_faturamento.h"
#include "import/diario_importacao.h"
#include "import/operacoes_janela.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// Finding and removing an interrupted import. A run cut off before its end (the process
// killed, a crash, a power loss, a server gone for longer than undoing waited) leaves its
// call records and bill header in the billing database with its tag, and its journal beside
// quorvel.ini. Headless: the window calls oferece_desfazer_interrompidas at start-up; any
// other caller (a command line, a test) does the same by hand:
//
//     for (const diario_importacao& run : importacoes_interrompidas())
//         desfaz_importacao_interrompida(run, credenciais); // raises Error
//
// The credentials are the caller's: the journal names the run's data source and user but
// never holds the password.

// The interrupted runs, oldest first: every journal found but those whose run is alive.
std::vector<diario_importacao> importacoes_interrompidas();

// What undoing an interrupted run removed.
struct resultado_recuperacao
{
    qint64 cdrs = 0;   // call records with the tag
    qint64 contas = 0; // bill headers with the tag
    // The run's completion had taken effect (its journal was noted as completing and no call
    // record keeps the tag): nothing was deleted, and its bill header stays.
    bool ja_concluida = false;
    // An unreadable journal whose tag no call record carries: the bill header of that tag
    // may be a completed bill's, so it stays.
    bool conta_mantida = false;
    // The run ended (its journal went) while it was being looked at: nothing was done.
    bool ja_terminada = false;
};

// Undoes an interrupted run on a connection of its own: while holding the run's journal lock
// (a run still alive holds it, and is left alone), it makes sure the run's billing session has
// ended, then counts what carries the tag and decides: a run noted as completing that left no
// tagged call record is complete (only its journal goes); otherwise its call records and bill
// header are deleted together, in one transaction. The journal then goes and the run log
// notes it. An inconsistent journal (its content names another tag) is refused: nothing is
// deleted. Raises Error when the run is alive, the journal inconsistent, the session cannot be
// made sure of, the connection cannot be opened or a delete fails; the journal then stays.
resultado_recuperacao desfaz_importacao_interrompida(
    const diario_importacao& run, const credenciais_faturamento& credenciais,
    std::chrono::milliseconds espera_bloqueio = std::chrono::seconds(30));

// What an interrupted run left, counted on a connection of its own without deleting
// anything (ja_concluida: its completion had taken effect). Raises Error as undoing does.
resultado_recuperacao conta_importacao_interrompida(const diario_importacao& run,
                                                    const credenciais_faturamento& credenciais);

// How the operator is asked about one interrupted run, with what undoing it would remove: a
// plain sentence (the file, the start, the records), the question, then the technical detail
// (tag, data source, user and the edition's own tables).
QString descricao_interrompida(const diario_importacao& run, const resultado_recuperacao& deixado);

// The credentials of the window (or of a profile) for an unreadable journal, whose own
// connection fields are lost: nothing when there are none.
using campos_do_operador = std::function<std::optional<credenciais_faturamento>()>;

// Asks for the billing password of the user and data source of `sem_senha` (whose password
// is empty); nothing when the operator cancels.
using pede_senha_faturamento =
    std::function<std::optional<QString>(const credenciais_faturamento& sem_senha)>;

// The start-up of the window: for each interrupted run, asks for the password of the run's
// data source and user, counts what the run left, tells the operator which run it was and
// what undoing it would remove and offers to undo it; then says what it did. A run whose
// password is not given is left for the next start. A run still alive is skipped, and said
// so; an inconsistent journal is reported, and nothing of it deleted; an unreadable one is
// offered with `campos` (the window's or the profile's connection fields), when there are
// any. Raises nothing.
void oferece_desfazer_interrompidas(const operacoes_janela& janela,
                                    const pede_senha_faturamento& pede_senha,
                                    const campos_do_operador& campos = {});

} // namespace quorvel
