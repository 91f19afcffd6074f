#pragma once

#include "editions/edicao.h"

#include <QString>
#include <QTextStream>
#include <exception>

namespace quorvel {

// The exit statuses a batch can tell apart, by what the script has to do next. A run ended
// by a signal ends by that signal once it is undone (the shell sees 128 + its number).
enum class estado_saida : int {
    concluida = 0,         // done
    falhou_desfeita = 1,   // failed and undone: nothing of it is left; read the error
    linha_errada = 2,      // wrong command line or input, refused before any write: fix, rerun
    ficaram_registros = 3, // failed, and undoing failed too: rows of the run are left, act now
    nao_importada = 4,     // the bill is already registered and the answer was No
    temporaria = 5,        // server out of reach or busy, a lock, the credential store: retry
};

// The status of a run that failed with this error and was undone: temporaria when retrying
// later may succeed, else falhou_desfeita.
estado_saida estado_da_falha(const std::exception& falha);

// The number the process ends with.
constexpr int codigo_saida(estado_saida estado)
{
    return static_cast<int>(estado);
}

// Where every part of the command line writes: the report on standard output, warnings on
// standard error under the edition's program name, as a shell user reads them.
struct console_linha_comando
{
    const edicao& e;
    QTextStream& saida;
    QTextStream& erros;

    void aviso(const QString& texto) const
    {
        erros << e.nome_programa << ": " << texto << Qt::endl;
    }
};

} // namespace quorvel
