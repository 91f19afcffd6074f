#pragma once

#include "window/janela_edicao.h"
#include "window/linha_status.h"

#include <QFont>
#include <QString>
#include <map>

class QFileDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace quorvel {

// The window's controls by their object names.
using controles_por_nome = std::map<QString, QWidget*>;

// The control of that name; a name missing from the window's table is a fault of the program.
QWidget* controle_de(const controles_por_nome& controles, const QString& nome);

// What the building of the table's controls hands back: every control by its name, and the
// two the window drives directly.
struct controles_criados
{
    controles_por_nome por_nome;
    LinhaStatus* status = nullptr;
    QFileDialog* dialogo_arquivo = nullptr;
};

// Every control of the table, created in its order inside its container (the window itself
// for those in none), named with its object name and set at its fixed place and size.
controles_criados cria_controles(const janela_edicao& janela_tabela, QWidget* janela);

// The run's progress bar and the line for the estimate of the time left.
struct barra_progresso
{
    QProgressBar* barra = nullptr;
    QLabel* tempo_restante = nullptr;
};

// The bar and the time-left line beside the status line, where no control of the table lies.
barra_progresso cria_barra_progresso(QWidget* janela, LinhaStatus* status,
                                     const controles_por_nome& controles);

// The font the window is drawn in; every caption of both tables fits its control in it.
QFont fonte_janela();

} // namespace quorvel
