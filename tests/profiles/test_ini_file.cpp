/*
 * Runs le_ini and grava_ini on real files in a temporary folder and compares the values read and
 * the bytes left on disk. Before each row init makes a new folder and names it as the program
 * folder, so a bare name such as "perfil.ini" is looked up there, and cleanup takes both away.
 * Slots ending in _data supply the rows for the slot of the same name. The failure tests move the
 * program folder into a subfolder, and two of them limit permissions and use WithoutRootRights so
 * that those limits also hold when the tests run as root.
 */
#include "database/error.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace quorvel;

namespace {

// The checks return from this helper alone: a failed write marks the test as failed, but the
// calling slot goes on. The file is opened without text mode, so CR and LF reach the disk exactly
// as given.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as an empty file, so compare the result
// with content that is not empty.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Hidden entries are listed too, so a temporary file left behind under a dot name would show.
// Sorting by name lets the result be compared with a fixed list.
QStringList entries_of(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Read and enter for everybody, write for nobody, not even the owner (0555). Callers add
// WriteOwner or all_may_write where writing is wanted.
const QFile::Permissions all_may_enter = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions all_may_write = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

// Root ignores permission bits, so a folder made read-only would not stop it. While one of
// these lives, the process acts with the rights of the user "nobody".
class WithoutRootRights
{
public:
    // Does nothing for a process that is not root. The group changes first, because once the user
    // id is no longer root the process may not switch to a foreign group. Only the effective ids
    // change; the real and saved ones stay, which is what allows the way back.
    WithoutRootRights()
    {
        if (geteuid() != 0 || setegid(65534) != 0)
            return;
        // With the user id unchanged the group is put back, so the process is not left half
        // changed. dropped_ stays false and the destructor has nothing to undo.
        if (seteuid(65534) != 0) {
            [[maybe_unused]] const int gid = setegid(0);
            return;
        }
        dropped_ = true;
    }
    // Undoes the constructor in reverse order, also when a failed check returns early from the
    // block holding the object.
    ~WithoutRootRights()
    {
        if (dropped_) {
            [[maybe_unused]] const int uid = seteuid(0);
            [[maybe_unused]] const int gid = setegid(0);
        }
    }
    // Asks the process instead of dropped_, so it is also true when the tests were started by an
    // ordinary user and nothing had to be dropped.
    bool unprivileged() const { return geteuid() != 0; }

private:
    bool dropped_ = false;
};

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reads_hand_written_files_data();
    void reads_hand_written_files();
    void reading_a_missing_file_creates_nothing();
    void writes_a_new_file_in_the_order_of_the_writes();
    void writes_into_existing_files_data();
    void writes_into_existing_files();
    void round_trips_values_data();
    void round_trips_values();
    void keeps_windows_1252_on_disk();
    void refuses_names_that_are_not_plain_file_names_data();
    void refuses_names_that_are_not_plain_file_names();
    void refuses_a_value_with_a_line_break();
    void raises_when_the_folder_cannot_hold_files();
    void raises_when_the_existing_file_cannot_be_read();
    void raises_in_a_read_only_folder_and_keeps_the_old_file();

private:
    // Usable only between init and cleanup, since folder_ is null outside them.
    QString path(const QString& name) const { return folder_->filePath(name); }

    // Resetting the pointer deletes the folder with all it holds.
    std::unique_ptr<QTemporaryDir> folder_;
};

// Qt Test calls this before each row as well as before each plain test, so no row sees files
// written by another.
void TestIniFile::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    set_program_folder(folder_->path());
}

// Runs after failed tests too. The program folder is reset first, so that it never names a folder
// already removed.
void TestIniFile::cleanup()
{
    set_program_folder({});
    folder_.reset();
}

// Each row holds the raw bytes of a file, the key asked for and the value expected. A missing key,
// a missing section and an empty value are all expected as an empty string.
void TestIniFile::reads_hand_written_files_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("section in capitals, key in small letters")
        << QByteArray("[DEFAULT]\r\nuser=ana\r\n") << "User"
        << "ana";
    QTest::newRow("key asked for in other letters")
        << QByteArray("[default]\r\nUSER=ana\r\n") << "user"
        << "ana";
    QTest::newRow("LF line ends") << QByteArray("[default]\nUser=ana\nPass=x\n") << "Pass"
                                  << "x";
    QTest::newRow("no line end after the last line")
        << QByteArray("[default]\r\nUser=ana") << "User"
        << "ana";
    // This row and the next read the same bytes on both sides of the lone CR. If only LF ended
    // lines, Chave would come back as "1", a CR and "Outra=2", and Outra would not be found.
    QTest::newRow("CR alone ends a line: key before it")
        << QByteArray("[default]\r\nChave=1\rOutra=2\r\n") << "Chave"
        << "1";
    QTest::newRow("CR alone ends a line: key after it")
        << QByteArray("[default]\r\nChave=1\rOutra=2\r\n") << "Outra"
        << "2";
    QTest::newRow("CR line ends only") << QByteArray("[default]\rUser=ana\rPass=x\r") << "Pass"
                                       << "x";
    // The first CR ends one line and the CR LF after it ends another, empty one. The blank line
    // must neither close the section nor leave a CR in the value.
    QTest::newRow("CR CR LF: a blank line between")
        << QByteArray("[default]\r\r\nUser=ana\r\r\n") << "User"
        << "ana";
    QTest::newRow("blanks and tabs around key and value")
        << QByteArray("[default]\r\n \tUser \t= \t ana maria \t\r\n") << "User"
        << "ana maria";
    QTest::newRow("blank before the section header")
        << QByteArray("  [default]\r\nUser=ana\r\n") << "User"
        << "ana";
    QTest::newRow("double quotes removed") << QByteArray("[default]\r\nUser=\"ana\"\r\n") << "User"
                                           << "ana";
    QTest::newRow("single quotes removed") << QByteArray("[default]\r\nUser='ana'\r\n") << "User"
                                           << "ana";
    // Blanks outside the quotes go before the quotes are looked for, while blanks inside them
    // belong to the value.
    QTest::newRow("quotes inside blanks removed")
        << QByteArray("[default]\r\nUser=  \" ana \"  \r\n") << "User"
        << " ana ";
    QTest::newRow("only one pair of quotes removed")
        << QByteArray("[default]\r\nUser=\"\"ana\"\"\r\n") << "User"
        << "\"ana\"";
    // Both ends must carry the same quote character to count as a pair.
    QTest::newRow("quotes that do not match kept")
        << QByteArray("[default]\r\nUser='ana\"\r\n") << "User"
        << "'ana\"";
    // One character cannot be the opening and the closing quote at once; taking it for both would
    // give an empty value.
    QTest::newRow("a lone quote kept") << QByteArray("[default]\r\nUser=\"\r\n") << "User"
                                       << "\"";
    // The line is divided at its first equals sign, so "Database=a=b" gives the key "Database" and
    // the value "a=b".
    QTest::newRow("value holding an equals sign")
        << QByteArray("[default]\r\nDatabase=a=b\r\n") << "Database"
        << "a=b";
    QTest::newRow("first of two equal keys counts")
        << QByteArray("[default]\r\nUser=ana\r\nuser=bia\r\n") << "User"
        << "ana";
    QTest::newRow("comment line ignored")
        << QByteArray("[default]\r\n ;User=comentario\r\nUser=ana\r\n") << "User"
        << "ana";
    QTest::newRow("line without equals sign ignored")
        << QByteArray("[default]\r\nUser\r\nUser=ana\r\n") << "User"
        << "ana";
    QTest::newRow("key of another section ignored")
        << QByteArray("[outra]\r\nUser=x\r\n[default]\r\nUser=ana\r\n[mais]\r\nUser=y\r\n")
        << "User"
        << "ana";
    // The section ends at the next header, so the User below [outra] is not an answer for
    // [default].
    QTest::newRow("key only in another section")
        << QByteArray("[default]\r\nPass=\r\n[outra]\r\nUser=x\r\n") << "User"
        << "";
    // Lines above the first header belong to no section, and so not to default either.
    QTest::newRow("no section default") << QByteArray("User=x\r\n[outra]\r\nUser=y\r\n") << "User"
                                        << "";
    QTest::newRow("missing key") << QByteArray("[default]\r\nPass=x\r\n") << "User"
                                 << "";
    QTest::newRow("empty value") << QByteArray("[default]\r\nUser=\r\n") << "User"
                                 << "";
    QTest::newRow("empty file") << QByteArray() << "User"
                                << "";
    // The bytes 0x80 and 0x96 are the euro sign and the en dash in Windows-1252 but control
    // characters in Latin-1, so this row tells the two encodings apart.
    QTest::newRow("Windows-1252 bytes")
        << QByteArray("[default]\r\nConta_Fatura=Liga\xe7\xe3o \x80 \x96 fim\r\n") << "Conta_Fatura"
        << QStringLiteral("Ligação € – fim");
    QTest::newRow("600 characters cut to 499")
        << QByteArray("[default]\r\nTabela=") + QByteArray(600, 'x') + "\r\n"
        << "Tabela" << QString(499, QLatin1Char('x'));
    // With its quotes the value has 501 characters. Cutting to 499 first would leave an opening
    // quote without its partner; 499 letters come back only when the quotes go first.
    QTest::newRow("quotes removed before the cut")
        << QByteArray("[default]\r\nTabela=\"") + QByteArray(499, 'x') + "\"\r\n"
        << "Tabela" << QString(499, QLatin1Char('x'));
}

void TestIniFile::reads_hand_written_files()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    write_file(path("perfil.ini"), content);

    QCOMPARE(le_ini(key, "perfil.ini"), expected);
}

// A null and an empty QString compare equal, so the first two checks only show that no value was
// found. The listing shows that asking left no file behind.
void TestIniFile::reading_a_missing_file_creates_nothing()
{
    QCOMPARE(le_ini("User", "perfil.ini"), QString());
    QCOMPARE(le_ini("debugar", "quorvel.ini"), QString());
    QCOMPARE(entries_of(folder_->path()), QStringList());
}

// Four separate calls build the file: the first one brings the section header, the later ones add
// their line at the end of the section, and an empty value still gets its line "Pass=".
void TestIniFile::writes_a_new_file_in_the_order_of_the_writes()
{
    grava_ini("User", "ana", "perfil.ini");
    grava_ini("Pass", "", "perfil.ini");
    grava_ini("Database", "faturamento", "perfil.ini");
    grava_ini("Formato_duracao", "HH:MI:SS", "perfil.ini");

    QCOMPARE(file_bytes(path("perfil.ini")),
             QByteArray("[default]\r\nUser=ana\r\nPass=\r\nDatabase=faturamento\r\n"
                        "Formato_duracao=HH:MI:SS\r\n"));
    QCOMPARE(entries_of(folder_->path()), QStringList{"perfil.ini"});
}

// The column "after" is the whole file, so a row also checks every line the write should leave
// alone. Lines ending in LF or a lone CR come out with CR LF, whether rewritten or not.
void TestIniFile::writes_into_existing_files_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("same key again: one line, in its place")
        << QByteArray("[default]\r\nUser=ana\r\nPass=\r\nDatabase=d\r\n") << "User"
        << "bia" << QByteArray("[default]\r\nUser=bia\r\nPass=\r\nDatabase=d\r\n");
    // The file's own spelling wins over the caller's: "  user = ana " becomes "user=bia", not
    // "User=bia". The blanks around the key and the equals sign go, and the header keeps its
    // capital.
    QTest::newRow("key spelled otherwise: its line rewritten")
        << QByteArray("[Default]\r\n  user = ana \r\n") << "User"
        << "bia" << QByteArray("[Default]\r\nuser=bia\r\n");
    // Writing picks the same line as reading, the first of the equal keys. Changing the second
    // instead would make le_ini go on returning the old value.
    QTest::newRow("first of two equal keys rewritten")
        << QByteArray("[default]\r\nUser=a\r\nUSER=b\r\n") << "User"
        << "c" << QByteArray("[default]\r\nUser=c\r\nUSER=b\r\n");
    // The new key goes after the last line of the section that is not blank, so the empty line
    // before [fim] still parts the sections. The unknown key keeps the blanks around its equals
    // sign because its line is not rewritten, and the last line "k=v" gains a line end.
    QTest::newRow("other sections, comments and unknown keys kept")
        << QByteArray("; perfis\n[outra]\nUser=x\n\n[DEFAULT]\n; comentario\nTabela=t\n"
                      "Chave_desconhecida = 1\n\n[fim]\nk=v")
        << "Custo"
        << "valor"
        << QByteArray("; perfis\r\n[outra]\r\nUser=x\r\n\r\n[DEFAULT]\r\n; comentario\r\n"
                      "Tabela=t\r\nChave_desconhecida = 1\r\nCusto=valor\r\n\r\n[fim]\r\n"
                      "k=v\r\n");
    QTest::newRow("key of another section left alone")
        << QByteArray("[outra]\r\nUser=x\r\n[default]\r\nPass=\r\n") << "User"
        << "y" << QByteArray("[outra]\r\nUser=x\r\n[default]\r\nPass=\r\nUser=y\r\n");
    QTest::newRow("section default added at the end")
        << QByteArray("; sem secao\r\n[outra]\r\nUser=x\r\n") << "User"
        << "ana" << QByteArray("; sem secao\r\n[outra]\r\nUser=x\r\n[default]\r\nUser=ana\r\n");
    QTest::newRow("empty file") << QByteArray() << "User"
                                << "ana" << QByteArray("[default]\r\nUser=ana\r\n");
    // The header has no line end here; it must get one before the key is added, or both would
    // share a line.
    QTest::newRow("section header alone") << QByteArray("[default]") << "User"
                                          << "ana" << QByteArray("[default]\r\nUser=ana\r\n");
    QTest::newRow("CR alone ends the line of the key rewritten")
        << QByteArray("[default]\r\nChave=1\rOutra=2\r\n") << "Chave"
        << "9" << QByteArray("[default]\r\nChave=9\r\nOutra=2\r\n");
    QTest::newRow("CR alone ends the line before a new key")
        << QByteArray("[default]\r\nChave=1\rOutra=2\r\n") << "Terceira"
        << "3" << QByteArray("[default]\r\nChave=1\r\nOutra=2\r\nTerceira=3\r\n");
    // If CR did not end lines, this file would be one long comment starting at the semicolon. No
    // section would be found, and a second [default] would be added.
    QTest::newRow("CR line ends only: the key found, not added twice")
        << QByteArray("; perfil\r[outra]\rUser=x\r[default]\rUser=a\rPass=b\r") << "User"
        << "c" << QByteArray("; perfil\r\n[outra]\r\nUser=x\r\n[default]\r\nUser=c\r\nPass=b\r\n");
    // Writing does not trim or take off quotes; reading does, so le_ini would return "ana" for
    // this line.
    QTest::newRow("value written exactly as given")
        << QByteArray("[default]\r\n") << "User"
        << "  'ana'  " << QByteArray("[default]\r\nUser=  'ana'  \r\n");
}

void TestIniFile::writes_into_existing_files()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    write_file(path("perfil.ini"), before);

    grava_ini(key, value, "perfil.ini");

    QCOMPARE(file_bytes(path("perfil.ini")), after);
    QCOMPARE(entries_of(folder_->path()), QStringList{"perfil.ini"});
}

// Pairs a value given to grava_ini with what le_ini returns for it. The two differ where reading
// trims, takes off quotes or cuts, and where the encoding has no such character.
void TestIniFile::round_trips_values_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");

    QTest::newRow("plain") << "scott"
                           << "scott";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks around") << "  ana \t"
                                   << "ana";
    QTest::newRow("double quotes at both ends") << "\"ana\""
                                                << "ana";
    QTest::newRow("single quotes at both ends") << "'ana'"
                                                << "ana";
    QTest::newRow("600 characters")
        << QString(600, QLatin1Char('7')) << QString(499, QLatin1Char('7'));
    QTest::newRow("Windows-1252 accents") << QStringLiteral("Ligação São Paulo – € œ ÿ")
                                          << QStringLiteral("Ligação São Paulo – € œ ÿ");
    // Each character that cannot be held becomes one question mark. The last one also gives a
    // single mark, although QString keeps it as two UTF-16 units.
    QTest::newRow("characters Windows-1252 cannot hold")
        << QStringLiteral("日本 ✓ 😀") << QStringLiteral("?? ? ?");
}

void TestIniFile::round_trips_values()
{
    QFETCH(QString, written);
    QFETCH(QString, read);

    grava_ini("Operadora", written, "perfil.ini");

    QCOMPARE(le_ini("Operadora", "perfil.ini"), read);
}

// The key and the value are stored as single Windows-1252 bytes, while the accented file name must
// appear in the folder as the same Unicode text.
void TestIniFile::keeps_windows_1252_on_disk()
{
    grava_ini(QStringLiteral("Descrição"), QStringLiteral("Ação €"),
              QStringLiteral("Perfil São.ini"));

    QCOMPARE(entries_of(folder_->path()), QStringList{QStringLiteral("Perfil São.ini")});
    QCOMPARE(file_bytes(path(QStringLiteral("Perfil São.ini"))),
             QByteArray("[default]\r\nDescri\xe7\xe3o=A\xe7\xe3o \x80\r\n"));
    // Letter case is ignored beyond ASCII too: "DESCRIÇÃO" finds the line written as "Descrição".
    QCOMPARE(le_ini(QStringLiteral("DESCRIÇÃO"), QStringLiteral("Perfil São.ini")),
             QStringLiteral("Ação €"));
}

void TestIniFile::refuses_names_that_are_not_plain_file_names_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("slash") << "sub/perfil.ini";
    QTest::newRow("backslash") << "sub\\perfil.ini";
    QTest::newRow("parent folder") << "../perfil.ini";
    // Qt Test builds the rows before init runs, so there is no temporary folder yet to take a path
    // from; the empty name marks this row.
    QTest::newRow("absolute path") << QString(); // filled in with the real path below
    QTest::newRow("drive prefix") << "C:perfil.ini";
    QTest::newRow("drive prefix and backslash") << "C:\\perfil.ini";
}

void TestIniFile::refuses_names_that_are_not_plain_file_names()
{
    QFETCH(QString, name);
    // The program folder sits in a folder of its own, so that "../" has a file to reach.
    const QString program = path("programa");
    QVERIFY(QDir().mkpath(program + "/sub"));
    set_program_folder(program);
    const QByteArray content("[default]\r\nUser=ana\r\n");
    // Each name leads to an existing file, some of them (on this system) plain names.
    for (const QString& file :
         {program + "/sub/perfil.ini", program + "/sub\\perfil.ini", path("perfil.ini"),
          program + "/C:perfil.ini", program + "/C:\\perfil.ini"})
        write_file(file, content);
    if (name.isEmpty())
        name = path("perfil.ini");
    // Taken after the files are laid out and before the calls, so that a file added or removed by
    // a refused write shows up.
    const QStringList program_entries = entries_of(program);

    // The two functions refuse differently: reading returns an empty value, writing raises. Since
    // the names lead to files holding "User=ana", an empty result means the name was refused, not
    // that the file was missing.
    QCOMPARE(le_ini("User", name), QString());
    QVERIFY_THROWS_EXCEPTION(Error, grava_ini("User", "bia", name));

    QCOMPARE(entries_of(program), program_entries);
    QCOMPARE(entries_of(program + "/sub"), QStringList{"perfil.ini"});
    for (const QString& file : {program + "/sub/perfil.ini", program + "/sub\\perfil.ini",
                                path("perfil.ini"), program + "/C:perfil.ini"})
        QCOMPARE(file_bytes(file), content);
}

void TestIniFile::refuses_a_value_with_a_line_break()
{
    const QByteArray content("[default]\r\nUser=ana\r\n");
    write_file(path("perfil.ini"), content);

    // Written as it stands, the first value would put a line "Pass=segredo" of its own into the
    // file. A lone CR is refused as well, because the reader ends a line there.
    for (const QString& value :
         {QString("bia\r\nPass=segredo"), QString("bia\nx"), QString("bia\r")})
        QVERIFY_THROWS_EXCEPTION(Error, grava_ini("User", value, "perfil.ini"));

    QCOMPARE(file_bytes(path("perfil.ini")), content);
}

void TestIniFile::raises_when_the_folder_cannot_hold_files()
{
    // A folder below a regular file cannot exist, not even for root.
    write_file(path("arquivo"), "x");
    const QString program = path("arquivo/programa");
    set_program_folder(program);

    // QFAIL returns from the slot without throwing, so the handler sees only what grava_ini
    // raises. The message has to name both the folder, in the system's own notation, and the file.
    try {
        grava_ini("User", "ana", "perfil.ini");
        QFAIL("the write was reported as done");
    } catch (const Error& error) {
        QVERIFY2(error.description().contains(QDir::toNativeSeparators(program)),
                 qPrintable(error.description()));
        QVERIFY2(error.description().contains("perfil.ini"), qPrintable(error.description()));
    }
    QCOMPARE(entries_of(folder_->path()), QStringList{"arquivo"});
}

void TestIniFile::raises_when_the_existing_file_cannot_be_read()
{
    // A file that cannot be read in a folder that can be written: replacing it from nothing
    // would lose what it holds.
    const QString program = path("programa");
    QVERIFY(QDir().mkdir(program));
    const QByteArray content("[default]\r\nUser=ana\r\nDatabase=d\r\n");
    write_file(program + "/perfil.ini", content);
    set_program_folder(program);
    // QTemporaryDir makes its folder for the owner alone. Without this, "nobody" could not even
    // reach the program folder, and the test would fail for another reason than the one it is
    // about.
    QVERIFY(QFile::setPermissions(folder_->path(), all_may_enter | QFile::WriteOwner));
    // Everybody may create and rename files here, so nothing but the unreadable file itself stands
    // in the way of replacing it.
    QVERIFY(QFile::setPermissions(program, all_may_enter | all_may_write));
    QVERIFY(QFile::setPermissions(program + "/perfil.ini", QFile::WriteOwner));

    // Carries the error out of the block, so that the checks on it and on the files run with the
    // former rights.
    std::optional<Error> raised;
    {
        const WithoutRootRights unprivileged;
        QVERIFY2(unprivileged.unprivileged(), "could not give up root's rights");
        // An unreadable file is no error for reading, which gives an empty value; only the write
        // has to raise.
        QCOMPARE(le_ini("User", "perfil.ini"), QString());
        try {
            grava_ini("User", "bia", "perfil.ini");
        } catch (const Error& error) {
            raised = error;
        }
    }

    QVERIFY2(raised, "the file was replaced");
    // Needed before file_bytes, which would otherwise return an empty array to an ordinary user.
    QVERIFY(QFile::setPermissions(program + "/perfil.ini", QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(file_bytes(program + "/perfil.ini"), content);
    QCOMPARE(entries_of(program), QStringList{"perfil.ini"});
}

void TestIniFile::raises_in_a_read_only_folder_and_keeps_the_old_file()
{
    const QString program = path("programa");
    QVERIFY(QDir().mkdir(program));
    const QByteArray content("[default]\r\nUser=ana\r\nDatabase=d\r\n");
    write_file(program + "/perfil.ini", content);
    set_program_folder(program);
    QVERIFY(QFile::setPermissions(folder_->path(), all_may_enter | QFile::WriteOwner));
    // Without the write bit no file can be created or renamed in the folder, but the one already
    // there stays readable, as the le_ini check below relies on.
    QVERIFY(QFile::setPermissions(program, all_may_enter));

    std::optional<Error> raised;
    {
        const WithoutRootRights unprivileged;
        QVERIFY2(unprivileged.unprivileged(), "could not give up root's rights");
        QCOMPARE(le_ini("Database", "perfil.ini"), QString("d"));
        try {
            grava_ini("User", "bia", "perfil.ini");
        } catch (const Error& error) {
            raised = error;
        }
    }

    // Comes before the checks that may return early: an ordinary user could not delete the files
    // in a folder without the write bit, and the temporary folder would stay behind.
    QVERIFY(QFile::setPermissions(program, all_may_enter | QFile::WriteOwner));
    QVERIFY2(raised, "the write was reported as done");
    QVERIFY2(raised->description().contains(QDir::toNativeSeparators(program)),
             qPrintable(raised->description()));
    QCOMPARE(file_bytes(program + "/perfil.ini"), content);
    QCOMPARE(entries_of(program), QStringList{"perfil.ini"});
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
