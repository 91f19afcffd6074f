#pragma once

#include "database/connection.h"
#include "import/run_logs.h"

#include <QString>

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

// Makes sure the call type `nome` exists, creating its tariff first when that is missing
// too. A tariff of that name that exists already is the one the new call type points at.
void registra_tipo_ligacao(Connection& conexao_faturamento, logs_execucao& logs,
                           const QString& nome);

} // namespace quorvel
