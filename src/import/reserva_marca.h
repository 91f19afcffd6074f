#pragma once

// Taking the run's tag in the billing database; private to src/import.

#include "import/execucao.h"

#include <QString>

namespace quorvel {

// Makes sure that no call record and no bill header carries the run's tag, taking the next
// second's tag while one does, and writes the run's journal (naming the billing session) under
// the journal's lock; called under the billing database's lock (trava_faturamento.h) right
// before the run's first tagged write, which commits with it, so that two runs pressed in the
// same second get tags of their own. Once the tag is reserved, further calls give it unchanged.
const QString& reserva_marca(execucao& x);

} // namespace quorvel
