#pragma once

#include "import/parametros_importacao.h"
#include "profiles/profile.h"
#include "window/cria_controles.h"

namespace quorvel {

// Every run input the table names is one a run knows; an unknown one is a fault of the table.
void confere_entradas(const janela_edicao& janela_tabela);

// What the window's controls hold, as a run's inputs.
parametros_importacao le_parametros(const janela_edicao& janela_tabela,
                                    const controles_por_nome& controles);

// What the window's controls hold, as the fields a profile keeps.
campos_perfil le_campos_perfil(const controles_por_nome& controles);

// A profile's text fields and duration format into the window's controls; its operator is
// chosen once the list of operators is read again.
void mostra_campos_perfil(const controles_por_nome& controles, const campos_perfil& campos);

} // namespace quorvel
