/*
 * Sets up what tests of the built programs start from and collects what a finished process leaves.
 * make_program_folder copies the programs, moves the program folder there, and only then writes
 * the settings and the profile, which are given by bare file name. write_bill and
 * refuse_number_9999 work as a pair: the first can give one record the called number that the
 * second's trigger rejects, so an import fails at a chosen record.
 */
#include "program_folder.h"

#include "jet4_writer/bill_table.h"
#include "jet4_writer/jet4_writer.h"
#include "profiles/credential_store.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "support/billing_server.h"
#include "support/saved_profile.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace quorvel::test {

const QString perfil = QStringLiteral("processos");
const QStringList campos_conta = {"--tipo",      "Fixo", "--cliente", "Prefeitura de São João",
                                  "--separador", "ponto"};

bool copy_programs(const QString& folder)
{
    for (const char* programa : {"quorvel5", "quorvel"}) {
        // QFile::copy does not overwrite, so an older copy has to go first. The result is ignored
        // because there may be none.
        QFile::remove(QDir(folder).filePath(programa));
        if (!QFile::copy(QStringLiteral(QUORVEL_PROGRAM_DIR "/") + programa,
                         QDir(folder).filePath(programa)))
            return false;
    }
    return true;
}

void make_program_folder(const QString& folder, const QString& operadora, const QString& banco)
{
    if (!copy_programs(folder))
        throw std::runtime_error("cannot copy the programs");
    set_program_folder(folder);
    grava_ini("debugar", "0", "quorvel.ini");
    grava_ini("Conta_Fatura", "Fatura", "quorvel.ini");
    write_saved_profile(perfil, operadora, banco);
}

void write_bill(const QString& path, const QDate& first, int count, int refused_at)
{
    std::vector<Jet4Row> rows;
    // Counting from 1 lets refused_at 0 match no record. Three records from 5 January fall on the
    // 5th, 6th and 7th, with extensions 2200, 2201 and 2200.
    for (int i = 1; i <= count; ++i)
        rows.push_back({i == refused_at ? QStringLiteral("9999") : QStringLiteral("4133"),
                        i % 2 ? QStringLiteral("2200") : QStringLiteral("2201"),
                        jet4_date_time(first.addDays(i - 1), QTime(0, 0)),
                        QStringLiteral("14:05:09"), QStringLiteral("90"), jet4_currency("1.5")});
    write_jet4_mdb(path, {bill_table(std::move(rows))});
}

void refuse_number_9999(const ScratchDatabase& db)
{
    db.sql("create function recusa_9999() returns trigger language plpgsql as $$ begin if "
           "new.numero_b = '9999' then raise exception 'número 9999 recusado'; end if; return "
           "new; end $$");
    db.sql("create trigger recusa_9999 before insert on cdrs for each row execute function "
           "recusa_9999()");
}

QStringList lines_of(const QByteArray& bytes)
{
    // "a\nb\n" splits into "a", "b" and an empty piece, which is dropped; empty output gives an
    // empty list.
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

Ended ended(QProcess& process)
{
    // A process killed here counts as crashed, so its status becomes -1; the second wait lets it
    // end before its output is read.
    if (!process.waitForFinished(60000))
        process.kill();
    process.waitForFinished(5000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            lines_of(process.readAllStandardOutput()), lines_of(process.readAllStandardError())};
}

QStringList journals(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("importacao_em_andamento_*.ini")}, QDir::Files);
}

} // namespace quorvel::test
