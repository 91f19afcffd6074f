#pragma once

#include "editions/edicao.h"
#include "import/conta_telefonica.h"
#include "import/diario_importacao.h"
#include "import/importacao.h"
#include "import/parametros_importacao.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace quorvel {

// One source record as the run would number it (in the order it reads them, by extension),
// with what names it to the operator and why the run would not load it.
struct registro_previsto
{
    qint64 numero = 0;
    QString ramal;
    QString inicio; // the start as the insert would send it, dd/mm/yyyy hhmmss
    QString motivo;
};

// What a run with these inputs would do, found by reading the source file and the billing
// database with the run's own statements and writing nothing to either (nor to the logs).
struct previa_importacao
{
    QString verificacao_falha;             // the message of the first failing check, if any
    std::optional<periodo_conta> periodo;  // the full edition's billing period
    qint64 contas_cadastradas = 0;         // bills of that period and operator already there
    QString nome_tipo_ligacao;             // the call type of the run
    bool tipo_ligacao_existe = false;      // false: the run would create it and its tariff
    double total_registros = 0;            // the source table's count
    qint64 importados = 0;                 // records the run would insert
    std::vector<registro_previsto> fora;   // records it would leave out, and why
    std::vector<registro_previsto> falhas; // records that would fail (and undo) the run
    std::map<QString, qint64> ramais_nao_cadastrados; // extension: its records
    // Runs of this data source and user that were cut off before their end, with the call
    // records and bill headers their tag still holds (such a header counts among
    // contas_cadastradas: a run would ask about it).
    struct interrompida
    {
        diario_importacao diario;
        qint64 cdrs = 0;
        qint64 contas = 0;
    };
    std::vector<interrompida> interrompidas;
};

// Runs the checks, opens both databases and goes through the steps of the edition that only
// read: the period and the count of bills like it (full edition), the look-up of the call
// type, the count and the query of the source table, and for every record the normaliser,
// the extension count and what decides whether the record is sent. Raises Error when a
// database cannot be opened or read; a record that the run could not convert is noted
// in `falhas` and the reading goes on.
// Its billing connection waits as a run's does (`tempos`: the lock wait above all).
previa_importacao preve_importacao(const parametros_importacao& p, const edicao& e,
                                   const tempos_execucao& tempos = {});

} // namespace quorvel
