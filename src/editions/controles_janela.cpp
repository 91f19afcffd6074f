#include "editions/edicao.h"

namespace quorvel {

// The window tables arrive with the window's own work.
std::vector<controle_janela> controles_edicao_completa() { return {}; }
std::vector<controle_janela> controles_edicao_compacta() { return {}; }

} // namespace quorvel
