#pragma once

#include "editions/edicao.h"
#include "editions/saida_linha_comando.h"
#include "import/parametros_importacao.h"
#include "profiles/profile.h"

#include <QCommandLineParser>
#include <QString>

namespace quorvel {

// The run's inputs as the window holds them after "Abrir" of the profile, with the source
// file, the table and the bill fields of the options (today's date where the window starts
// with it). The operator, bill type and client are chosen by escolhe_das_listas.
parametros_importacao parametros_de(const campos_perfil& campos, const QCommandLineParser& parser,
                                    const edicao& e);

// Fills the operator, bill type and client choices from the billing database, as "Abrir"
// does in the window; false when the lists could not be read (the reason is written). A name
// the lists lack leaves its choice empty, with a warning, so the run's own check refuses it.
// `estado` gets the exit status of a failed read (temporaria for a server out of reach).
bool escolhe_das_listas(parametros_importacao& p, const QString& operadora, const QString& tipo,
                        const QString& cliente, const console_linha_comando& console,
                        estado_saida* estado = nullptr);

} // namespace quorvel
