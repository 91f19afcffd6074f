#pragma once

#include "editions/saida_linha_comando.h"
#include "import/parametros_importacao.h"

#include <optional>

namespace quorvel {

// --verificar: reads the source file and the billing database, writes nothing, and reports
// what the run would do, with the status the run would end with: 0 completed, 1 failed, 2
// refused by a check, 4 not loaded because the bill is registered and the answer (`resposta`,
// --sim / --nao; No when none is given) is No, 5 a database out of reach.
estado_saida verifica(const parametros_importacao& p, const console_linha_comando& console,
                      std::optional<bool> resposta);

// "21/01/2006 140509" (the start as the insert sends it) as the operator reads it:
// "21/01/2006 14:05:09". Any other text stays as it is.
QString inicio_legivel(const QString& inicio);

} // namespace quorvel
