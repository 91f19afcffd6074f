#pragma once

#include "editions/saida_linha_comando.h"
#include "import/importacao.h"

#include <optional>

namespace quorvel {

// The import run on the terminal, as "Importar" would run it, with Ctrl+C asking it to undo;
// its end as the exit status. `resposta` answers "Esta conta já foi cadastrada, deseja
// prosseguir?" (--sim / --nao); without it the terminal asks, or the answer is No.
estado_saida roda_importacao(const parametros_importacao& p, const tempos_execucao& tempos,
                             std::optional<bool> resposta, const console_linha_comando& console);

} // namespace quorvel
