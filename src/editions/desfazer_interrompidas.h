#pragma once

#include "editions/saida_linha_comando.h"

#include <QString>

namespace quorvel {

// --desfazer-interrompida: the interrupted runs, each undone with the password of a profile
// of its data source and user (`perfil`, or without it the first saved one that has them), as
// the window offers them at its start. Gives 0 when none is left, 1 when one could not be
// undone, 2 when the password of one was missing (5 when the keyring was locked or silent).
estado_saida desfaz_interrompidas(const QString& perfil, const console_linha_comando& console);

} // namespace quorvel
