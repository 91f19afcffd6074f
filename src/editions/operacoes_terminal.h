#pragma once

#include "import/operacoes_janela.h"

#include <QString>
#include <QTextStream>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// Where a run without a window reports, and how it gets its one answer.
struct terminal
{
    QString nome_programa;            // in front of a box without a title of its own
    QTextStream* saida = nullptr;     // status lines and progress
    QTextStream* erros = nullptr;     // one line per message box, its title first
    QTextStream* entrada = nullptr;   // where a question is answered, when it is a terminal
    int descritor_entrada = -1;       // its file, watched so that a stop request ends the question
    bool saida_no_terminal = false;   // progress is one line redrawn in place
    bool entrada_no_terminal = false; // the Yes/No question is asked there
    std::optional<bool> resposta;     // --sim / --nao; asked or No when not given
    QString opcao_resposta;           // the option that gave it, when not --sim or --nao
    // Milliseconds of a steady clock, and how often a plain progress line is written when
    // the output is no terminal (on a terminal the line is redrawn about ten times a second).
    std::function<qint64()> milissegundos;
    qint64 intervalo_progresso_ms = 5000;
    // True once the run is to stop (Ctrl+C); the run then undoes what it did.
    std::function<bool()> interrupcao_pedida;
};

// The run's operations bound to the terminal. The object they share lives as long as the
// returned operations.
operacoes_janela operacoes_terminal(terminal t);

// "1:05:09" or "2:07": hours only when there are any.
QString texto_duracao(qint64 segundos);

} // namespace quorvel
