/*
 * Makes repeatable call rows by hashing the seed with the row's index, so a row can be recomputed
 * without making the ones before it. The column list and the record builder share one fixed order
 * of six cells. Both must get the same options, since these decide whether the time is text or a
 * date and whether the cost is a double or a currency. The table builder joins them: its generator
 * calls the record builder for index 0, 1, 2 and so on until the row count is reached.
 */
#include "jet4_writer/synthetic_calls.h"

#include <QDate>
#include <QTime>

namespace quorvel {
namespace {

// splitmix64: a well-mixed value from the index, so rows need no running state.
std::uint64_t mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

} // namespace

std::vector<Jet4Column> synthetic_call_columns(const SyntheticCallsOptions& options)
{
    return {
        {options.numero_b, Jet4Type::Text, 20},
        {options.ramal, Jet4Type::Text, 10},
        {options.data, Jet4Type::DateTime},
        {options.hora, options.hora_as_text ? Jet4Type::Text : Jet4Type::DateTime, 8},
        {options.duracao, Jet4Type::Long},
        {options.custo, options.custo_as_double ? Jet4Type::Double : Jet4Type::Currency},
    };
}

Jet4Row synthetic_call_record(std::uint64_t index, const SyntheticCallsOptions& options)
{
    // The factor is 2^40 + 435, so neighbouring seeds hash separate ranges of numbers unless a
    // table passes a trillion rows. The cells below take their values from different shifts of
    // this one hash.
    const std::uint64_t r = mix(options.seed * 0x100000001B3ull + index);
    // The six cells start as std::monostate, so a cell whose branch is skipped stays null.
    Jet4Row row(6);

    // Nulls and empty texts at fixed, rare positions (about one in a thousand each).
    const auto rare = [&](std::uint64_t modulus, std::uint64_t position) {
        // With modulus 997 and position 13, rows 13, 1010 and 2007 match. Each cell has its own
        // modulus, which keeps the gaps from falling together on the same rows.
        return options.nulls && index % modulus == position;
    };
    if (!rare(997, 13)) {
        // The parts range over 11 to 99 and 20000000 to 999999999, so the text has 11 or 12
        // characters and fits the column's 20.
        row[0] =
            rare(991, 7)
                ? QString(QLatin1String(""))
                : QStringLiteral("0%1%2").arg(11 + (r % 89)).arg(20000000 + (r >> 8) % 980000000);
    }
    if (!rare(1009, 5)) {
        row[1] = options.ramais.isEmpty()
                     ? QString::number(2000 + (r >> 20) % 800)
                     : options.ramais[qsizetype((r >> 20) % std::uint64_t(options.ramais.size()))];
    }
    if (!rare(1013, 3))
        row[2] = jet4_date_time(QDate(2026, 11, 1).addDays(qint64((r >> 30) % 30)));

    const int seconds = int((r >> 12) % 86400);
    const QTime time = QTime(0, 0).addSecs(seconds);
    if (options.hora_as_text)
        row[3] = time.toString(QStringLiteral("HH:mm:ss"));
    else
        row[3] = jet4_time(time);

    if (!rare(1019, 11))
        row[4] = std::int64_t((r >> 40) % 7200);
    if (!rare(1021, 17)) {
        const std::int64_t ten_thousandths = std::int64_t((r >> 24) % 1000000);
        // The whole-number division drops the last two digits first, so the double has at most two
        // decimals: 123456 becomes 1234, then 12.34.
        if (options.custo_as_double)
            row[5] = double(ten_thousandths / 100) / 100.0;
        else
            row[5] = Jet4Currency{ten_thousandths};
    }
    return row;
}

Jet4Table synthetic_call_table(std::uint64_t row_count, const SyntheticCallsOptions& options)
{
    Jet4Table table{options.table_name, synthetic_call_columns(options), {}, {}};
    // The options are captured by copy because the generator outlives this call. The position
    // lives inside the closure, so a generator that has run to its end gives no more rows.
    table.generate = [options, row_count, next = std::uint64_t(0)](Jet4Row& row) mutable {
        if (next >= row_count)
            return false;
        row = synthetic_call_record(next++, options);
        return true;
    };
    return table;
}

} // namespace quorvel
