// make_demo_profile: writes the demonstration's connection profile into a folder the way the
// window's "Salvar" writes one: the twelve keys in their order, "Pass" empty, and the
// password, read as one line from the standard input, into the credential store. The table
// and column names are those that make_test_mdb writes.

#include "database/error.h"
#include "jet4_writer/synthetic_calls.h"
#include "profiles/credential_store.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <utility>

using namespace quorvel;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 5) {
        err << "usage: make_demo_profile FOLDER PROFILE USER DATABASE OPERATOR"
               " < password\n";
        return 2;
    }
    const QString& folder = arguments[0];
    const QString& profile = arguments[1];
    const QString password = QTextStream(stdin).readLine();

    const SyntheticCallsOptions columns;
    const std::pair<QString, QString> keys[] = {
        {QStringLiteral("User"), arguments[2]},
        {QStringLiteral("Pass"), QString()},
        {QStringLiteral("Database"), arguments[3]},
        {QStringLiteral("Tabela"), columns.table_name},
        {QStringLiteral("Chamado"), columns.numero_b},
        {QStringLiteral("Chamador"), columns.ramal},
        {QStringLiteral("Data_inicio"), columns.data},
        {QStringLiteral("Hora_inicio"), columns.hora},
        {QStringLiteral("Duracao"), columns.duracao},
        {QStringLiteral("Custo"), columns.custo},
        {QStringLiteral("Formato_duracao"), QStringLiteral("Segundos")},
        {QStringLiteral("Operadora"), arguments[4]},
    };
    try {
        set_program_folder(folder);
        const QString file = profile + QStringLiteral(".ini");
        // A profile of an earlier demo goes whole: the new one holds exactly these keys.
        QFile::remove(QDir(folder).filePath(file));
        for (const auto& [key, value] : keys)
            grava_ini(key, value, file);
        grava_senha(profile, password);
    } catch (const Error& error) {
        err << error.description() << "\n";
        return 1;
    }
    return 0;
}
