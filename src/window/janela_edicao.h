#pragma once

#include "editions/edicao.h"

#include <QString>
#include <QStringList>
#include <cmath>
#include <vector>

namespace quorvel {

// The kinds of control the window is made of.
enum class tipo_controle {
    moldura,         // a titled frame
    rotulo,          // a label
    campo_texto,     // a one-line text field
    campo_senha,     // a one-line text field with masked input
    botao,           // a push button
    lista,           // a plain list, unsorted
    lista_suspensa,  // a drop-down list of fixed items, no typed text
    opcao,           // an option button; the options of one frame form one group
    linha_status,    // the centred status label
    dialogo_arquivo, // the file-open dialog, not visible
};

// One control of the window, as the window's table gives it. Places and sizes are in twips
// (15 twips a pixel at 96 dots per inch), left and top within the container.
struct controle_janela
{
    QString nome; // the object name: Text1, Combo1, Frame2, StatusBar...
    tipo_controle tipo;
    QString container; // the frame that holds it; empty for the window itself
    QString legenda;   // caption, or the start text
    QStringList itens; // the fixed items of a drop-down list
    int esquerda = 0, topo = 0, largura = 0, altura = 0;
    QString dica;           // tip text, if any
    bool escolhido = false; // an option chosen at start
    QString papel;          // the field of parametros_importacao it supplies to a run, if any
};

// The window of one edition: its client area and place on the screen in twips, and every
// control in the order the window creates them.
struct janela_edicao
{
    int largura = 0, altura = 0, esquerda = 0, topo = 0;
    std::vector<controle_janela> controles;
};

// Twips as pixels: 15 twips a pixel at 96 dots per inch; Qt scales the pixels for other screens.
inline int pixels(int twips)
{
    return static_cast<int>(std::lround(twips / 15.0));
}

// The window of the edition: the compact edition's for quorvel, the full edition's otherwise.
const janela_edicao& janela_de(const edicao& e);

} // namespace quorvel
