#pragma once

// The run parameters the benchmarks share: the billing database named on their command line,
// the password from the environment (never an argument, so it stays out of the process list)
// and the bill the benchmark scripts' databases hold lists for.

#include "import/parametros_importacao.h"

#include <QString>

namespace quorvel {

inline parametros_importacao bench_run_parameters(const QString& banco, const QString& usuario)
{
    parametros_importacao p;
    p.banco = banco;
    p.usuario = usuario;
    p.senha = qEnvironmentVariable("QUORVEL_BENCH_PASSWORD");
    p.formato_duracao = 0; // seconds, as the synthetic call table holds them
    p.separador_decimal = 1;
    p.descricao_operadora = {0, QStringLiteral("Operadora X")};
    p.tipo_conta = {0, QStringLiteral("Fixo")};
    p.cliente = {0, QStringLiteral("Cliente Exemplo")};
    p.vencimento = QStringLiteral("10/12/2026");
    return p;
}

} // namespace quorvel
