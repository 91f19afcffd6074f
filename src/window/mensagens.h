#pragma once

#include "import/operacoes_janela.h"

#include <QString>
#include <optional>

class QWidget;

namespace quorvel {

// A box of the kind the run asks for, over the window and in its font, titled with the
// application's name when no title is given. True unless it was answered No.
bool mostra_caixa_mensagem(QWidget* janela, const QString& texto, tipo_mensagem tipo,
                           const QString& titulo);

// Asks for the password of the user on the database; nothing when the question is cancelled.
std::optional<QString> pede_senha(QWidget* janela, const QString& usuario, const QString& banco);

} // namespace quorvel
