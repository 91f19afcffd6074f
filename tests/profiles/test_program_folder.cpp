// Where the settings, the profiles and the logs live: beside a program run from its own
// folder, in the operator's configuration folder for a program installed into a system's bin
// folder, with the settings found beside it carried over once.

#include "profiles/program_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvel;

namespace {

// Makes the missing parent folders first and replaces an existing file, which the second half of
// settings_carried_over_once relies on.
void write(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened apart from an empty one in a comparison.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestProgramFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void folder_of_the_executable_data();
    void folder_of_the_executable();
    void settings_carried_over_once();

private:
    // Emplacing anew in init deletes the folder of the test or row before, so no cleanup slot is
    // needed.
    std::optional<QTemporaryDir> root_;
    QString config_;
};

// Points the configuration folder below the temporary one, away from the real one of whoever runs
// the tests. It does not exist yet, so the code under test has to make it.
void TestProgramFolder::init()
{
    root_.emplace();
    QVERIFY(root_->isValid());
    config_ = root_->filePath("home/.config");
    qputenv("XDG_CONFIG_HOME", config_.toUtf8());
}

// The paths are set below the temporary folder, so "usr/bin" is recognised by how the path ends.
// Ending in "bin" is not enough, as "opt/quorvel/bin" shows.
void TestProgramFolder::folder_of_the_executable_data()
{
    QTest::addColumn<QString>("executable_folder");
    QTest::addColumn<bool>("operators");
    QTest::newRow("a build") << "work/quorvel/build/src" << false;
    QTest::newRow("a copy in a folder of its own") << "opt/quorvel" << false;
    QTest::newRow("a bin folder of its own") << "opt/quorvel/bin" << false;
    QTest::newRow("/usr/bin") << "usr/bin" << true;
    QTest::newRow("/usr/local/bin") << "usr/local/bin" << true;
    QTest::newRow("/usr/bin written with a slash after it") << "usr/bin/" << true;
}

void TestProgramFolder::folder_of_the_executable()
{
    QFETCH(QString, executable_folder);
    QFETCH(bool, operators);
    const QString folder = root_->filePath(executable_folder);
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(settings_folder_for(folder), operators ? config_ + "/quorvel" : folder);
    // The configuration folder may appear only where it is used; asking for the other folders must
    // leave nothing there.
    QCOMPARE(QFileInfo(config_ + "/quorvel").isDir(), operators);
}

void TestProgramFolder::settings_carried_over_once()
{
    const QString bin = root_->filePath("usr/bin");
    write(bin + "/quorvel.ini", "[default]\r\nConta_Fatura=Fatura\r\n");
    write(bin + "/filial.ini", "[default]\r\nUser=u\r\n");
    write(bin + "/log.txt", "old log\r\n");
    const QString mine = config_ + "/quorvel";
    // The first call makes the folder and copies into it. The listing after it shows that the two
    // ini files came along and log.txt did not.
    QCOMPARE(settings_folder_for(bin), mine);
    QCOMPARE(QDir(mine).entryList(QDir::Files), QStringList({"filial.ini", "quorvel.ini"}));
    QCOMPARE(read(mine + "/quorvel.ini"), "[default]\r\nConta_Fatura=Fatura\r\n");

    // The operator's files are theirs from now on: nothing beside the program comes back.
    write(bin + "/quorvel.ini", "[default]\r\nConta_Fatura=Outra\r\n");
    // With filial.ini gone and quorvel.ini changed beside the program, a second copying would show
    // either way: as a file that returns or as "Outra" in the settings.
    QVERIFY(QFile::remove(mine + "/filial.ini"));
    QCOMPARE(settings_folder_for(bin), mine);
    QCOMPARE(QDir(mine).entryList(QDir::Files), QStringList({"quorvel.ini"}));
    QCOMPARE(read(mine + "/quorvel.ini"), "[default]\r\nConta_Fatura=Fatura\r\n");
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "test_program_folder.moc"
