#pragma once

#include "editions/edicao.h"

#include <QString>
#include <QTextStream>

namespace quorvel {

// The exit statuses a batch can tell apart.
enum estado_saida : int {
    concluida = 0,
    falhou_desfeita = 1,
    abandonada_ou_recusada = 2,
    desfazer_falhou = 3,
};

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
