// A run of the full edition on a file that Access itself wrote, read in place from the folder
// access-samples beside the project; shown as skipped, saying why, when the folder is missing.

#include "import/import_run_fixture.h"

class TestImportAccessFile : public QObject, public ImportRunFixture
{
    Q_OBJECT

private slots:
    void init() { ImportRunFixture::init(); }
    void cleanup() { ImportRunFixture::cleanup(); }
    void run_from_a_file_written_by_access();
};

// A table of a file that Microsoft Access itself wrote, read in place.
void TestImportAccessFile::run_from_a_file_written_by_access()
{
    const QString sample = QDir::cleanPath(
        QStringLiteral(QUORVEL_SOURCE_DIR "/../shared/access-samples/V2000-testV2000.mdb"));
    if (!QFile::exists(sample))
        QSKIP("the folder access-samples beside the project is missing");
    parametros_importacao p = params();
    p.caminho_mdb = sample;
    p.tabela = "Table1";
    p.coluna_numero_b = "A";
    p.coluna_ramal = "B";
    p.coluna_data_inicio = p.coluna_hora_inicio = "G"; // a Date/Time column
    p.coluna_duracao = "D";                            // Integer
    p.coluna_custo = "H";                              // Currency
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens(), QStringList());
    QCOMPARE(db_->rows("select numero_b, rml_numero_a, to_char(data_inicio, 'DD/MM/YYYY "
                       "HH24:MI:SS'), to_char(data_fim, 'DD/MM/YYYY HH24:MI:SS'), "
                       "valor_cdr::text from cdrs order by codigo"),
             QList<QStringList>({{"a", "b", "12/12/1981 00:00:00", "12/12/1981 00:00:00", "0.0000"},
                                 {"abcdefg", "hijklmnop", "21/09/1974 00:00:00",
                                  "21/09/1974 00:03:42", "3.5000"}}));
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY'), to_char(data_fim, "
                       "'DD/MM/YYYY'), arquivo from contas_telefonicas"),
             QList<QStringList>({{"21/09/1974", "12/12/1981", "V2000-testV2000.mdb"}}));
}

QTEST_GUILESS_MAIN(TestImportAccessFile)
#include "test_import_access_file.moc"
