#pragma once

#include "database/connection.h"
#include "database/error.h"
#include "database/value.h"
#include "editions/edicao.h"
#include "import/normaliser.h"
#include "import/parametros_importacao.h"
#include "import/run_logs.h"

#include <QString>
#include <deque>
#include <functional>
#include <set>

namespace quorvel {

// What stays the same for every call record of a run.
struct contexto_cdr
{
    const parametros_importacao& p;
    QString nome_tipo_ligacao;
    QString marca;
    tratamento_custo custo = tratamento_custo::texto_com_separador;
    QString insercao = {}; // insercao_cdr of the run, built once
    // The character a cost text sent as it is must separate its decimals with, and the one
    // the operator chose (they differ where the billing database reads only its own).
    QChar separador_banco = QLatin1Char('.');
    QChar separador_escolhido = QLatin1Char('.');
};

contexto_cdr contexto_execucao(const Dialect& dialect, const parametros_importacao& p,
                               const QString& nome_tipo_ligacao, const QString& marca,
                               tratamento_custo custo);

// A record sent whose answers have not all arrived: what the operator would find it by, its
// number and the extension, start date and start time of its source row.
struct registro_em_voo
{
    qint64 numero = 0;
    Value ramal, data, hora;
};

// What the record loop carries from one record to the next, and the run's counts.
struct estado_cdr
{
    QString ultimo_ramal;                     // the extension of the previous record
    qint64 enviados = 0;                      // records inserted into cdrs
    qint64 nao_enviados = 0;                  // records left out
    std::set<QString> ramais_nao_cadastrados; // each unregistered extension once
    std::deque<registro_em_voo> em_voo;       // in record order: a failed answer is the first's
};

// The count of an extension in ramais (sent for every record, never logged).
QString contagem_ramal();

// The insert of one call record; `divisor` turns the duration into hours (3600 or 60). Its
// values are bound in the order monta_cdr gives them.
QString insercao_cdr(const Dialect& dialect, int divisor, tratamento_custo custo);

// An optional sign, digits with at most one ".", blanks around: nothing else is a number.
bool duracao_numerica(const QString& duracao);

// The cost as an exact decimal in plain digits with "." ("1.000.00" is 1000.00): the last "."
// is the decimal point and any other "." a group separator. Raises Error for anything else.
QString custo_decimal(const QString& custo);

// The insert of one record with its values, and whether it is sent: a called number "NULO"
// under "Ignorar" and a duration that is not a number keep a record out. The cost of a record
// sent as text must be empty (stored as null) or a number by the billing database's decimal
// character; anything else ("NaN", "Infinity", "1.234,50") raises Error, as a database would.
struct cdr_montado
{
    QString instrucao;
    QVariantList valores;
    bool numero_b_aceito = true;
    bool duracao_numerica = true;
};
cdr_montado monta_cdr(const contexto_cdr& contexto, registro_normalizado registro);

// Sends the count of the record's extension, builds its insert, writes it to the statement log
// and sends it when the record is due. Once the count's answer arrives, an unregistered
// extension (or a record left out for its duration) is noted in the run log; once the
// record's last answer has arrived, `concluido` is called. Answers arrive in record order,
// so the run log reads as if each record had waited for its own.
void insere_cdr(Pipeline& envio, logs_execucao& logs, const contexto_cdr& contexto,
                estado_cdr& estado, registro_normalizado registro, qint64 registros_lidos,
                const std::function<void()>& concluido);

// One record of the source result, normalised (by `p_normalizador`) and then checked and
// sent as insere_cdr does. An error of a record names that record first (its number and the
// extension and start its source row holds), also when the answer of an earlier record in
// flight is the one that failed.
void importa_registro(Pipeline& envio, logs_execucao& logs, const contexto_cdr& contexto,
                      estado_cdr& estado, const Recordset& linha,
                      const parametros_importacao& p_normalizador, qint64 registros_lidos,
                      const std::function<void()>& concluido);

// An error met at a record, named by that record first (its number and the extension and
// start its source row holds) and by what failed: the connection, a lock, the insert or the
// extension count.
Error erro_registro(const Error& erro, const registro_em_voo& registro,
                    const contexto_cdr& contexto);

// Waits for every answer still due, as Pipeline::finish does; a failed one names its record.
void termina_envio(Pipeline& envio, const contexto_cdr& contexto, const estado_cdr& estado);

// Runs `espera` (a wait on the pipeline: a synchronisation point, the commit); a failed answer it
// reads names its record, as termina_envio does.
void espera_respostas(const contexto_cdr& contexto, const estado_cdr& estado,
                      const std::function<void()>& espera);

} // namespace quorvel
