#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace quorvel {

// The kinds of message box a run shows.
enum class tipo_mensagem {
    ok,          // one OK button, no icon
    sim_nao,     // Yes and No buttons
    erro_critico // one OK button with the critical-error icon
};

// What the import run asks of the window. The run knows no widgets: the window binds these
// to its controls, and tests bind them to a recorder.
struct operacoes_janela
{
    // Shows a modal message box; an empty title means the application title "quorvel".
    // Gives true when the operator answers Yes (and for the boxes with one OK button).
    std::function<bool(const QString& texto, tipo_mensagem tipo, const QString& titulo)>
        mostra_mensagem;
    // The text of the status line, the label StatusBar.
    std::function<void(const QString& texto)> define_status;
    // Enables or disables the button "Importar" (Command2).
    std::function<void(bool habilitado)> habilita_importar;
    // Lets the window process its pending events once (repaint and input).
    std::function<void()> processa_eventos;
    // Refreshes the reference lists from the billing database; reports its own errors.
    std::function<void()> atualiza_listas;
    // Progress of the record loop: records read so far of the total (0, 0 when a run is
    // undone; a completed run leaves its last progress until the next press).
    std::function<void(double lidos, double total)> mostra_progresso;
    // True once the operator has closed the window during the run; the run then undoes
    // what it did and ends without a message box.
    std::function<bool()> fechamento_pedido;
    // Why the run was asked to stop, for the run log ("interrompida por um sinal (SIGHUP)."
    // on a command line); unset, the window was closed.
    std::function<QString()> motivo_fechamento;
    // Told the failure that ends the run by undoing, before undoing starts, for a caller that
    // tells failures apart (the command line's exit status).
    std::function<void(const std::exception& falha)> falha_da_execucao;
};

} // namespace quorvel
