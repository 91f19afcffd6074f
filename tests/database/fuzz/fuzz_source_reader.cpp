// Runs the mutation fuzzer of the source reader for a given time:
//   fuzz_source_reader SECONDS [--seed N] [--samples FOLDER] [--findings FOLDER]
// Seeds are the project writer's files and, when given, the .mdb files of FOLDER.

#include "database/error.h"
#include "fuzz/source_fuzzer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace quorvel;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    bool valid = !arguments.isEmpty();
    fuzz::FuzzOptions options;
    options.duration = std::chrono::seconds(valid ? arguments[0].toLongLong(&valid) : 0);
    QString samples;
    for (qsizetype i = 1; valid && i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--seed"))
            options.seed = arguments[i + 1].toULongLong(&valid);
        else if (arguments[i] == QLatin1String("--samples"))
            samples = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--findings"))
            options.findings_folder = arguments[i + 1];
        else
            valid = false;
    }
    if (!valid || arguments.size() % 2 == 0 || options.duration.count() <= 0) {
        std::fprintf(stderr, "usage: fuzz_source_reader SECONDS [--seed N] [--samples FOLDER] "
                             "[--findings FOLDER]\n");
        return 2;
    }
    try {
        QTemporaryDir folder;
        options.seed_files = fuzz::writer_seed_files(folder.path());
        if (!samples.isEmpty())
            options.seed_files += fuzz::access_files_in(samples);
        const fuzz::FuzzReport report = fuzz::run_fuzzer(options);
        std::printf("%d changed files in %lld s: %d refused as damaged, %d read, %zu findings\n",
                    report.cases, static_cast<long long>(options.duration.count()), report.errors,
                    report.read, report.findings.size());
        for (const auto& finding : report.findings)
            std::printf("%s: %s after %s%s%s\n", qPrintable(finding.seed_file),
                        qPrintable(finding.kind), qPrintable(finding.changes),
                        finding.saved.isEmpty() ? "" : ", kept as ", qPrintable(finding.saved));
        return report.findings.empty() ? 0 : 1;
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description()));
        return 2;
    }
}
