// Faults of a full disk made real on a small file system of its own (a tmpfs, which needs
// the privilege to mount): the run while loading, and its completion line. Shown as skipped,
// saying why, where the disk cannot be made.

#include "import/import_run_fixture.h"

class TestImportFullDisk : public QObject, public ImportRunFixture
{
    Q_OBJECT

private slots:
    void init() { ImportRunFixture::init(); }
    void cleanup() { ImportRunFixture::cleanup(); }
    void faults_on_a_full_disk_data();
    void faults_on_a_full_disk();
};

void TestImportFullDisk::faults_on_a_full_disk_data()
{
    faults_made_real_columns();
    QTest::newRow("disk full while loading")
        << "disk" << 5 << 0 << 0 << 0 << "No space left on device"
        << "Ramal 2304 ";
    // The run log cannot take the completion line: the import stands, and the box says so.
    QTest::newRow("disk full at completion")
        << "disk" << 12 << 12 << 0 << 1
        << "A importação foi concluída: os registros estão no banco de faturamento "
           "(Importação concluída: 12 registros importados, 0 não importados, 12 ramais não "
           "cadastrados.). Mas:\nNão foi possível gravar no arquivo de log"
        << "Após a conclusão: Não foi possível gravar no arquivo de log";
}

void TestImportFullDisk::faults_on_a_full_disk()
{
    fault_made_real();
}

QTEST_GUILESS_MAIN(TestImportFullDisk)
#include "test_import_full_disk.moc"
