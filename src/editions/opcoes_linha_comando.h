#pragma once

#include "editions/edicao.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quorvel {

// One option of the command line, with its Portuguese help.
struct opcao
{
    QStringList nomes;
    QString valor; // the name of its value; empty for a switch
    QString ajuda;
    bool so_completa = false; // only the full edition has what it sets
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

} // namespace quorvel
