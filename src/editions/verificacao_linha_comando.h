#pragma once

#include "editions/saida_linha_comando.h"
#include "import/parametros_importacao.h"

namespace quorvel {

// --verificar: reads the source file and the billing database, writes nothing, and reports
// what the run would do. Gives the status the run would end with: 0 completed, 1 failed, 2
// refused by a check or asking whether to load a bill already registered.
int verifica(const parametros_importacao& p, const console_linha_comando& console);

} // namespace quorvel
