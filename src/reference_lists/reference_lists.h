#pragma once

#include "database/credenciais_faturamento.h"
#include "database/waits.h"

#include <QString>
#include <exception>
#include <functional>

namespace quorvel {

// One list of the window that the refresh fills: emptying it (its items and its choice) and
// adding an item as its last one.
struct lista_referencia
{
    std::function<void()> limpa;
    std::function<void(const QString& item)> acrescenta;
};

// What the refresh fills and how it reports a failure. The window binds these to List1,
// Combo2, Combo3 and a message box; tests bind them to plain lists.
struct destino_listas
{
    lista_referencia operadoras;  // List1
    lista_referencia tipos_conta; // Combo2 (full edition only)
    lista_referencia clientes;    // Combo3 (full edition only)
    // Shows the description of a failure in a box titled "Erro" with the critical-error icon.
    std::function<void(const QString& descricao)> mostra_erro;
    // Told the failure itself first, when set, for a caller that tells failures apart.
    std::function<void(const std::exception& falha)> falha = {};
};

// Refills the operators and, when `com_tipos_e_clientes`, the bill types and the clients from
// the billing database, over a connection of its own that is closed again at the end. A
// failure stops the refresh where it happens (what was filled before it stays) and is shown
// through `mostra_erro` unless its description is empty; it is never passed on.
// Its connection has the bounds of every billing connection (`limites`).
void atualiza_operadoras(const credenciais_faturamento& credenciais, bool com_tipos_e_clientes,
                         const destino_listas& destino, const WaitLimits& limites = {});

} // namespace quorvel
