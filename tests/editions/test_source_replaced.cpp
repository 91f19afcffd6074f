// --verificar of the built programs on a source file replaced while the program reads it:
// the program's last read of the file (in the records query, its last statement) is held
// (fanotify, see held_reads.h) while another bill is renamed over the path. The program goes
// on reading the old file, intact, so only a check of the file after that statement can tell.

#include "program_folder.h"
#include "support/billing_server.h"
#include "support/held_reads.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace quorvel;
using namespace quorvel::test;

class TestSourceReplaced : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void replaced_at_the_last_read_data();
    void replaced_at_the_last_read();

private:
    Ended verify(const QString& programa, const QString& mdb) const
    {
        QStringList arguments{"--perfil", perfil, "--arquivo", mdb, "--verificar"};
        if (programa == QLatin1String("quorvel5"))
            arguments << campos_conta;
        QProcess process;
        process.setWorkingDirectory(folder_.path());
        process.start(folder_.filePath(programa), arguments);
        process.closeWriteChannel();
        return ended(process);
    }

    QTemporaryDir folder_;
    std::unique_ptr<ScratchDatabase> db_;
};

void TestSourceReplaced::initTestCase()
{
    const QString why_not = HeldReads::unavailable();
    if (!why_not.isEmpty())
        QSKIP(qPrintable(why_not));
    QVERIFY(folder_.isValid());
    db_ = std::make_unique<ScratchDatabase>();
    make_program_folder(folder_.path(), "Operadora X", db_->banco());
}

void TestSourceReplaced::cleanupTestCase()
{
    db_.reset();
}

void TestSourceReplaced::replaced_at_the_last_read_data()
{
    QTest::addColumn<QString>("programa");
    QTest::newRow("quorvel5") << "quorvel5";
    QTest::newRow("quorvel") << "quorvel";
}

void TestSourceReplaced::replaced_at_the_last_read()
{
    QFETCH(QString, programa);
    const QString mdb = folder_.filePath("conta.mdb");
    write_bill(mdb, QDate(2006, 1, 5), 12);
    HeldReads reads(mdb); // before the program opens the file: the kernel asks only after

    // A verification that holds nothing counts the program's reads of the file.
    const Ended intact = verify(programa, mdb);
    QCOMPARE(intact.err, QStringList());
    QCOMPARE(intact.status, 0);
    QVERIFY(intact.out.contains("Seriam importados: 12"));
    const int last_read = reads.reads();
    QVERIFY(last_read > 0);

    // The same verification, the same reads: at the last of them another bill takes the name.
    const QString other = folder_.filePath("outra.mdb");
    reads.hold(last_read, [&] {
        write_bill(other, QDate(2006, 2, 5), 3);
        if (std::rename(QFile::encodeName(other).constData(), QFile::encodeName(mdb).constData()))
            throw std::runtime_error("rename failed");
    });
    const Ended replaced = verify(programa, mdb);
    QVERIFY2(reads.held(), "the second verification made fewer reads than the first");
    QCOMPARE(reads.failure(), QString());
    QCOMPARE(replaced.err,
             QStringList{"Erro: O arquivo de origem " + mdb +
                         " foi regravado, substituído ou removido durante a importação, e o "
                         "que se leu dele já não é um arquivo só. Importe-o de novo quando "
                         "ninguém mais o estiver gravando."});
    QCOMPARE(replaced.status, 1);
}

QTEST_GUILESS_MAIN(TestSourceReplaced)
#include "test_source_replaced.moc"
