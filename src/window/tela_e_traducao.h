#pragma once

#include "window/janela_edicao.h"

#include <QRect>

class QApplication;

namespace quorvel {

// Where the window goes: its place of the table, moved just enough to lie wholly within the
// screen's area; a window bigger than the screen is cut to the screen's size (its controls
// then scroll).
QRect posicao_na_tela(const QRect& janela, const QRect& tela);

// The window's place and size in pixels: the table's, kept within the screen that holds the
// table's top left corner (the primary screen when none does).
QRect lugar_na_tela(const janela_edicao& janela_tabela);

// Qt's own Portuguese (Brazil) texts for its buttons and dialogs, whatever the locale says.
// Both programs call it once, before the window is made; false when the translation is not
// installed (the buttons then stay in English).
bool instala_traducao_qt(QApplication& aplicacao);

} // namespace quorvel
