// A short pass of the source reader's mutation fuzzer with a fixed seed: changed copies of
// the writer's files and of the Access samples beside the project are read in child
// processes, and none may crash, hang or run out of memory.

#include "fuzz/source_fuzzer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorvel;

class TestSourceFuzz : public QObject
{
    Q_OBJECT

private slots:
    void changed_files_end_in_error_or_reading()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        fuzz::FuzzOptions options;
        options.seed_files = fuzz::writer_seed_files(folder.path());
        const QString samples = QDir::cleanPath(
            qEnvironmentVariable("QUORVEL_ACCESS_SAMPLES",
                                 QStringLiteral(QUORVEL_SOURCE_DIR "/../shared/access-samples")));
        if (QDir(samples).exists())
            options.seed_files += fuzz::access_files_in(samples);
        else
            qInfo("The Access sample files (%s) are not beside the project: only the writer's "
                  "files are changed.",
                  qPrintable(samples));
        options.seed = 20061205;
        options.cases = 1500;
        options.findings_folder = folder.filePath(QStringLiteral("achados"));
        const fuzz::FuzzReport report = fuzz::run_fuzzer(options);
        QStringList findings;
        for (const auto& finding : report.findings)
            findings << QStringLiteral("%1: %2 after %3")
                            .arg(finding.seed_file, finding.kind, finding.changes);
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
        QCOMPARE(report.cases, options.cases);
        // The pass reaches both outcomes: refusals and readings of changed files.
        QVERIFY(report.errors > options.cases / 20);
        QVERIFY(report.read > options.cases / 20);
    }
};

QTEST_GUILESS_MAIN(TestSourceFuzz)
#include "test_source_fuzz.moc"
