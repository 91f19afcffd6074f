#pragma once

#include "database/connection.h"
#include "import/run_logs.h"

#include <QString>
#include <QStringList>

namespace quorvel {

// The name shared by the operator's call type and its tariff: the setting Conta_Fatura, one
// blank and the operator's description.
QString nome_tipo_ligacao(const QString& conta_fatura, const QString& descricao_operadora);

// The look-ups by name (never logged) and the two inserts, each with its values bound in the
// order registra_tipo_ligacao gives them. New codes are one more than the largest, or 1.
QString consulta_tipo_ligacao();
QString consulta_tarifacao();
QString insercao_tarifacao(const Dialect& dialect);
QString insercao_tipo_ligacao(const Dialect& dialect);

// Makes sure the call type `nome` of the carrier `operadora` exists, creating its tariff
// first when that is missing too, under the billing database's lock (trava_faturamento.h), so
// that two runs never both create it. A tariff of that name that exists already is the one
// the new call type points at. A call type or tariff of that name found more than once (every
// record would fail on it) raises Error naming the carrier, the codes and how to remove one.
void registra_tipo_ligacao(Connection& conexao_faturamento, logs_execucao& logs,
                           const QString& nome, const QString& operadora);

// Whether the call type `nome` of the carrier `operadora` exists, looked up as the run looks
// it up (the preview's question); raises Error as registra_tipo_ligacao does when it or its
// tariff is held by several rows.
bool tipo_ligacao_existe(Connection& conexao_faturamento, const QString& nome,
                         const QString& operadora);

// The message for a call type (or tariff) of the name `nome` held by several rows of `tabela`.
QString mensagem_duplicados(const QString& tabela, const QString& nome, const QString& operadora,
                            const QStringList& codigos);

} // namespace quorvel
