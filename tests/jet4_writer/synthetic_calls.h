#pragma once

// Synthetic call records for benchmarks, the demo and large-table tests: the same values for
// the same index and seed on every run, with a few nulls and empty texts among them.

#include "jet4_writer/jet4_writer.h"

#include <QStringList>
#include <cstdint>

namespace quorvel {

struct SyntheticCallsOptions
{
    QString table_name = QStringLiteral("Chamadas");
    QString numero_b = QStringLiteral("NumeroB");
    QString ramal = QStringLiteral("Ramal");
    QString data = QStringLiteral("Data");
    QString hora = QStringLiteral("Hora");
    QString duracao = QStringLiteral("Duracao");
    QString custo = QStringLiteral("Custo");
    bool hora_as_text = false;    // "hh:mm:ss" text instead of a time-only Date/Time
    bool custo_as_double = false; // Double instead of Currency
    QStringList ramais;           // extensions to pick from; empty: 2000 to 2799
    bool nulls = true;            // the rare nulls and empty texts; off for a clean demo file
    std::uint64_t seed = 1;
};

// Columns in this order: called number (Text), extension (Text), date (Date/Time, date only),
// time (Date/Time time only, or Text), duration in seconds (Long), cost (Currency or Double).
std::vector<Jet4Column> synthetic_call_columns(const SyntheticCallsOptions& options);

// The row at `index`, computed from the index alone so that tests can check any sample.
Jet4Row synthetic_call_record(std::uint64_t index, const SyntheticCallsOptions& options);

// A table of `row_count` records made by a generator (no rows held in memory).
Jet4Table synthetic_call_table(std::uint64_t row_count, const SyntheticCallsOptions& options);

} // namespace quorvel
