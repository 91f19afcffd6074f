#pragma once

// Taking the run's tag in the billing database: reserva_marca is private to src/import; the
// tag's form and its count are read by the tests and benchmarks too.

#include "import/execucao.h"

#include <QDateTime>
#include <QString>

namespace quorvel {

// Makes sure that no call record and no bill header carries the run's tag, taking the next
// second's tag while one does, and writes the run's journal (naming the billing session) under
// the journal's lock; called under the billing database's lock (trava_faturamento.h) right
// before the run's first tagged write, which commits with it, so that two runs pressed in the
// same second get tags of their own. Once the tag is reserved, further calls give it unchanged.
const QString& reserva_marca(execucao& x);

// The run tag: the local date and time as 14 digits ddmmyyyyhhmmss, 24-hour clock.
QString marca_execucao(const QDateTime& agora);

// How many call records and bill headers carry a tag: a run takes a tag only when none does.
QString contagem_marca();

} // namespace quorvel
