#pragma once

#include "editions/edicao.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quorvel {

// What an option belongs to: an import run (or its check), the saving of a profile, both,
// or neither (help, version, the other actions).
enum class grupo_opcao { importacao, perfil, ambos, geral };

// One option of the command line, with its Portuguese help.
struct opcao
{
    QStringList nomes;
    QString valor; // the name of its value; empty for a switch
    QString ajuda;
    bool so_completa = false; // only the full edition has what it sets
    grupo_opcao grupo = grupo_opcao::importacao;
};

// Every option of both editions, in the order the help lists them.
const std::vector<opcao>& opcoes();

// The options of the edition, added to a parser.
void declara_opcoes(QCommandLineParser& parser, const edicao& e);

// The value of an option when the edition has it and it is given.
std::optional<QString> valor_dado(const QCommandLineParser& parser, const edicao& e,
                                  const char* nome);

// The text of --help: usage, exit statuses and the edition's options.
QString ajuda(const edicao& e);

// The first option given on the parser that does not belong with `grupo` (the action asked
// for), or an empty text.
QString opcao_fora_do_grupo(const QCommandLineParser& parser, const edicao& e, grupo_opcao grupo);

} // namespace quorvel
