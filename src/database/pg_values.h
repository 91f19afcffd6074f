#pragma once

#include "database/value.h"

#include <QByteArray>
#include <QVariantList>
#include <optional>
#include <vector>

struct pg_result;

namespace quorvel {

// The values of the libpq session in the server's text form, both ways: what is bound to a
// statement's parameters, and what a result's fields give, by their type.

// A bound value in the server's text form; none for SQL NULL. The billing database stores
// the empty text as null, as Oracle does.
std::optional<QByteArray> pg_parameter_text(const QVariant& value);

// The bound values as libpq takes them: the texts kept alive beside their pointers.
struct PgParameters
{
    explicit PgParameters(const QVariantList& values);
    int count() const { return int(pointers.size()); }
    std::vector<std::optional<QByteArray>> texts;
    std::vector<const char*> pointers;
};

// One field of a row of a result, read by the type the server gave its column: whole numbers,
// floating point, exact decimals, dates, times and dates with time as such; a null as Null;
// anything else (and a date the reading rules cannot show) as its text.
Value pg_field_value(const pg_result* result, int row, int column);

} // namespace quorvel
