#pragma once

#include "editions/saida_linha_comando.h"
#include "profiles/profile.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace quorvel {

// The names of the saved profiles of the settings folder, in name order (every *.ini but
// quorvel.ini and the journals of runs in progress).
QStringList perfis_salvos();

// The password of the profile for a run without a window: from the credential store, else
// from the operator's password file, else from the key "Pass" of an older profile. Raises
// Error saying why none could be read and what to do, with the category
// credencial_indisponivel when the store is there but locked or silent (try again later).
QString senha_do_perfil(const QString& perfil, const campos_perfil& campos,
                        const QString& programa);

// --salvar-perfil NOME: the profile's fields from the options over those it already has, the
// password asked on the terminal without echo (or read from standard input), stored as the
// window's "Salvar" stores it (or in the password file). Gives the exit status.
estado_saida salva_perfil(const QCommandLineParser& parser, const console_linha_comando& console);

// --listar-perfis: one line per saved profile, with its user and data source.
estado_saida lista_perfis(const console_linha_comando& console);

// The message for a profile that does not exist, with how to make one.
QString perfil_inexistente(const QString& perfil, const console_linha_comando& console);

} // namespace quorvel
