#pragma once

// The state of one run of the import and the small operations on it, shared by the driver
// (importacao.cpp) and the undoing (desfazimento.cpp); private to src/import.

#include "database/connection.h"
#include "database/source/source_connection.h"
#include "editions/edicao.h"
#include "import/diario_importacao.h"
#include "import/importacao.h"
#include "import/insere_cdr.h"
#include "import/operacoes_janela.h"
#include "import/parametros_importacao.h"
#include "import/run_logs.h"
#include "import/source_query.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The operator closed the window during the run.
struct fechamento_solicitado
{
};

// Everything one run holds, from the press to its end.
struct execucao
{
    const parametros_importacao& p;
    const edicao& e;
    const operacoes_janela& janela;
    const tempos_execucao& tempos;
    std::function<QDateTime()> agora = {};
    QDateTime inicio = {};     // the press
    QDateTime hora_marca = {}; // the moment the tag names: the press, or a second after it
    QString marca = {};
    bool log_sql_ligado = false;
    int registros_por_transacao = 1; // records committed together
    QString conta_fatura = {};
    std::unique_ptr<Connection> faturamento = {};
    bool faturamento_aberto = false; // opened in this run, whether or not it broke since
    std::unique_ptr<SourceConnection> origem = {};
    logs_execucao logs = {};
    std::optional<resultado_origem> registros = {}; // the count and the record query
    estado_cdr estado = {};

    // How far the run got with the billing database; undoing reads these.
    bool marca_reservada = false;   // no other row carried the tag, and the journal is written
    sessao_faturamento sessao = {}; // the billing session the run writes on
    std::optional<trava_diario> trava_do_diario = {}; // held from the journal's writing on
    bool conta_enviada = false;                       // the bill header insert was sent
    bool cdrs_enviados = false;                       // a call-record insert was sent
    bool conclusao_enviada = false;                   // the completion update was sent
    bool concluida = false; // the completion update took effect: nothing undoes now
};

// The window operations the run uses; each one left unset in `janela` is skipped.
void status(const execucao& x, const QString& texto);
void progresso(const execucao& x, double lidos, double total);
void habilita_importar(const execucao& x, bool habilitado);
void mensagem(const execucao& x, const QString& texto, tipo_mensagem tipo, const QString& titulo);

// One pass over the window's pending events; raises fechamento_solicitado when the operator
// has closed the window meanwhile.
void processa_eventos(const execucao& x);

// Waits, the window's events flowing meanwhile (a close request waits for the run's end).
void espera(const execucao& x, std::chrono::milliseconds duracao);

// A run-log line that must not change how the run ends: a log that cannot take it is left.
void grava_log_se_possivel(execucao& x, const QString& entrada);

// The run's open connections; raise Error when the connection is not open.
Connection& faturamento(execucao& x);
SourceConnection& origem(execucao& x);

// Closes the source result, both connections and the logs, whichever of them are open.
void fecha_tudo(execucao& x);

} // namespace quorvel
