#pragma once

#include "database/connection.h"
#include "database/source/source_connection.h"
#include "import/operacoes_janela.h"
#include "import/parametros_importacao.h"
#include "import/run_logs.h"

#include <QString>
#include <functional>

namespace quorvel {

// The first and the last day of the bill, each as dd/mm/yyyy.
struct periodo_conta
{
    QString inicio;
    QString fim;
};

enum class resultado_conta {
    inserida,  // the bill header is in contas_telefonicas
    abandonada // the operator declined to load a bill already registered
};

// The query for the earliest (or, with `maximo`, the latest) start date. Dates are compared
// as dates: a text is read as day/month/year, a date/time value by its day.
SourceExtreme extremo_data_inicio(const parametros_importacao& p, bool maximo);

// The period of the source table, each query written to the statement log before it is sent.
// Raises Error when the column holds no date or a text that names no date.
periodo_conta le_periodo(SourceConnection& conexao_origem, logs_execucao& logs,
                         const parametros_importacao& p);

// The name of the source file without its folder: the part of the path after its last
// backslash (or slash).
QString nome_arquivo(const QString& caminho_mdb);

// The count of bills of one period and operator, and the insert of the bill header; their
// values are bound in the order that periodo_conta and registra_conta_telefonica give them.
QString contagem_contas(const Dialect& dialect);
QString insercao_conta_telefonica(const Dialect& dialect);

// Works out the period, asks before loading a bill of the same period and operator again, and
// inserts the bill header with the run tag in CONTA_ROUTE; the count and the insert run under the
// billing database's lock (trava_faturamento.h). `reserva_marca` is called right
// before the insert, the run's first write, and gives the tag to write.
resultado_conta registra_conta_telefonica(Connection& conexao_faturamento,
                                          SourceConnection& conexao_origem, logs_execucao& logs,
                                          const parametros_importacao& p,
                                          const std::function<QString()>& reserva_marca,
                                          const operacoes_janela& janela);

} // namespace quorvel
