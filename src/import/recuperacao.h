#pragma once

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
//         desfaz_importacao_interrompida(run, usuario, senha, banco); // raises Error
//
// The connection fields are the caller's: the journal names the run's data source and user
// but never holds the password.

// The interrupted runs, oldest first.
std::vector<diario_importacao> importacoes_interrompidas();

// What undoing an interrupted run removed.
struct resultado_recuperacao
{
    qint64 cdrs = 0;   // call records with the tag
    qint64 contas = 0; // bill headers with the tag
    // The run's completion had taken effect (its journal was noted as completing and no call
    // record keeps the tag): nothing was deleted, and its bill header stays.
    bool ja_concluida = false;
};

// Deletes the run's tagged call records and bill header on a connection of its own, then
// notes it in the run log and removes the journal. A run found to have completed keeps its
// rows; only its journal goes. Raises Error when the connection cannot
// be opened or a delete fails; the journal then stays for another attempt.
resultado_recuperacao desfaz_importacao_interrompida(
    const diario_importacao& run, const QString& usuario, const QString& senha,
    const QString& banco, std::chrono::milliseconds espera_bloqueio = std::chrono::seconds(30));

// What an interrupted run left, counted on a connection of its own without deleting
// anything (ja_concluida: its completion had taken effect). Raises Error as undoing does.
resultado_recuperacao conta_importacao_interrompida(const diario_importacao& run,
                                                    const QString& usuario, const QString& senha,
                                                    const QString& banco);

// How the operator is asked about one interrupted run, with what undoing it would remove: a
// plain sentence (the file, the start, the records), the question, then the technical detail
// (tag, data source, user and the edition's own tables).
QString descricao_interrompida(const diario_importacao& run, const resultado_recuperacao& deixado);

// Asks for the billing password of a user and data source; nothing when the operator cancels.
using pede_senha_faturamento =
    std::function<std::optional<QString>(const QString& usuario, const QString& banco)>;

// The start-up of the window: for each interrupted run, asks for the password of the run's
// data source and user, counts what the run left, tells the operator which run it was and
// what undoing it would remove and offers to undo it; then says what it did. A run whose
// password is not given is left for the next start. Raises nothing.
void oferece_desfazer_interrompidas(const operacoes_janela& janela,
                                    const pede_senha_faturamento& pede_senha);

} // namespace quorvel
