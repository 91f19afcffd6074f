#pragma once

#include "window/cria_controles.h"

namespace quorvel {

// Gives every frame, field and list of the window the name a screen reader reads for it, and
// the status line and the bar theirs.
void nomeia_para_leitores_de_tela(const janela_edicao& janela_tabela,
                                  const controles_por_nome& controles, LinhaStatus* status,
                                  QProgressBar* progresso);

} // namespace quorvel
