// The import run of the compact edition: its steps, its checks, its nulls and its costs.

#include "import/import_run_fixture.h"

// Runs the import with the compact parameters against generated Jet 4 files and a scratch billing
// database, and judges each run by what it leaves behind. A test usually writes its source,
// adjusts the parameters and calls run_compact with a Janela that records the window's events. It
// then compares those events with the expected ones, along with the stored rows, the run log and
// the statement log. A source has to be written before the run that reads it, and the _data slots
// feed rows to the tests of the same name.
class TestImportCompact : public QObject, public ImportRunFixture
{
    Q_OBJECT

private slots:
    // Qt Test looks for init and cleanup among the private slots of the test object and calls them
    // around every test function and every data row, so the fixture's own pair has to be
    // forwarded.
    void init() { ImportRunFixture::init(); }
    void cleanup() { ImportRunFixture::cleanup(); }
    void compact_run();
    void compact_checks_stop_at_the_operator();
    void compact_nulls_without_substitute_data();
    void compact_nulls_without_substitute();
    void compact_cost_data();
    void compact_cost();
    void compact_order_of_steps();
    void compact_empty_table_whose_undoing_fails();
};

void TestImportCompact::compact_run()
{
    // A bill of that period exists: the compact edition neither asks nor adds one.
    db_->sql("insert into contas_telefonicas (codigo, operadora, data_inicio, data_fim) values "
             "(7, 1, '2006-01-05', '2006-01-05')");
    // The second record has no start date, yet it is stored under 05/02/2006 with its own 9:05:00:
    // in this edition a null date has a substitute, unlike a null extension or start time. Its
    // extension 2201 gives the one unregistered extension of the completion line.
    write_source({chamadas({
        linha("2200", date(2006, 1, 5)),
        {text("4134"), text("2201"), null, text("9:05:00"), text("60"), jet4_currency("2.25")},
    })});
    Janela janela;
    run_compact(compact_params(), janela);

    // The first record carries the tag's reservation and waits for its answer; the others
    // travel pipelined.
    QCOMPARE(janela.eventos,
             QStringList({"status Inicializando...", "eventos", "desabilita", "eventos",
                          "status Importado registro 1 de 2", "eventos",
                          "status Importado registro 2 de 2",
                          "status Importação concluída: 2 registros importados, 0 não importados, "
                          "1 ramal não cadastrado.",
                          "habilita"}));
    QCOMPARE(db_->rows("select numero_b, rml_numero_a, to_char(data_inicio, 'DD/MM/YYYY "
                       "HH24:MI:SS'), valor_cdr::text, rml_ult_compartilhamento from cdrs order "
                       "by codigo"),
             QList<QStringList>({{"4133", "2200", "05/01/2006 14:05:09", "1.5000", "<null>"},
                                 {"4134", "2201", "05/02/2006 09:05:00", "2.2500", "<null>"}}));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
    const QStringList statements = statement_log();
    const QStringList beginnings{
        header,
        "insert into tarifacao (",
        "insert into tipos_ligacao_teste (",
        "select count(*) from [Chamadas]",
        "select\riif([NumeroB] = ''",
        "insert into cdrs (",
        "insert into cdrs (",
        "update cdrs set RML_ULT_COMPARTILHAMENTO=null where RML_ULT_COMPARTILHAMENTO='" + tag +
            "'",
    };
    // The helper can only return from itself, so the test has to leave on its own: statements[4]
    // and statements[5] are read below and need a list that long.
    if (!statements_begin_with(statements, beginnings))
        return;
    // The record query has no substitute for the extension and the start time.
    QVERIFY2(statements[4].contains("\r[Ramal],\r") && statements[4].contains("\r[Hora],\r"),
             qPrintable(statements[4]));
    QVERIFY(statements[5].contains("cast(? as numeric), '31'"));
    QCOMPARE(run_log().last(), "Importação concluída: 2 registros importados, 0 não importados, "
                               "1 ramal não cadastrado.");
}

void TestImportCompact::compact_checks_stop_at_the_operator()
{
    parametros_importacao p = compact_params();
    p.descricao_operadora = {};
    Janela janela;
    run_compact(p, janela);
    QCOMPARE(janela.eventos, QStringList({"listas", "mensagem ok [] Selecione a operadora"}));
}

void TestImportCompact::compact_nulls_without_substitute_data()
{
    // The bad record is added to extensions 2200 and 2202. A null extension sorts first, so it
    // fails as record 1 with nothing to remove; extension 2300 sorts last, so it fails as record 3
    // and the message adds the removal of 2 records.
    QTest::addColumn<Linha>("bad");
    QTest::addColumn<QString>("message");
    QTest::newRow("extension") << Linha{text("4133"),     null,       date(2006, 1, 6),
                                        text("10:00:00"), text("90"), jet4_currency("1")}
                               << "Não foi possível importar o registro 1 da origem (ramal "
                                  "\"nulo\", início \"06/01/2006 10:00:00\").\nO valor da coluna "
                                  "[Ramal] é nulo num registro da origem.";
    QTest::newRow("start time") << Linha{text("4133"), text("2300"), date(2006, 1, 6),
                                         null,         text("90"),   jet4_currency("1")}
                                << "Não foi possível importar o registro 3 da origem (ramal "
                                   "\"2300\", início \"06/01/2006 nulo\").\nO valor da coluna "
                                   "[Hora] é nulo num registro da origem.\n\nOs 2 registros já "
                                   "gravados foram removidos.";
}

void TestImportCompact::compact_nulls_without_substitute()
{
    QFETCH(Linha, bad);
    QFETCH(QString, message);
    // Sorted by extension, the bad record comes after two good ones (a null sorts first, so
    // the null extension is the first record).
    write_source(
        {chamadas({linha("2200", date(2006, 1, 5)), linha("2202", date(2006, 1, 5)), bad})});
    Janela janela;
    run_compact(compact_params(), janela);
    QCOMPARE(janela.mensagens(), QStringList({"mensagem erro [Erro] " + message}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(
        db_->sql("select count(*) from tipos_ligacao_teste where descricao = '" + tipo_nome + "'")
            .toInt(),
        1);
    // The delete by tag closes the log in both rows, also when the failure is at record 1 and the
    // message speaks of no removed record.
    QCOMPARE(statement_log().last(),
             "delete from cdrs where RML_ULT_COMPARTILHAMENTO='" + tag + "'");
}

void TestImportCompact::compact_cost_data()
{
    // A comma is the decimal mark, and a dot before it only groups thousands: 1.234,5 becomes
    // 1234.5000. Without a comma the dot is the decimal mark, as in 12.34. A leading R$ and blanks
    // around the number are dropped.
    QTest::addColumn<Jet4Value>("custo");
    QTest::addColumn<QString>("stored"); // empty: the run is undone
    QTest::newRow("12,34") << text("12,34") << "12.3400";
    QTest::newRow("12.34") << text("12.34") << "12.3400";
    QTest::newRow("R$ 1,50") << text("R$ 1,50") << "1.5000";
    QTest::newRow("7") << text("7") << "7.0000";
    QTest::newRow("999,99") << text("999,99") << "999.9900";
    QTest::newRow("1.000,00") << text("1.000,00") << "1000.0000";
    QTest::newRow("1.234,5") << text("1.234,5") << "1234.5000";
    QTest::newRow("-0,25") << text(" -0,25 ") << "-0.2500";
    QTest::newRow("abc") << text("abc") << "";
    QTest::newRow("empty") << text("") << "";
    QTest::newRow("R$ alone") << text("R$") << "";
    QTest::newRow("comma alone") << text(",") << "";
    QTest::newRow("exponent") << text("1e3") << "";
}

void TestImportCompact::compact_cost()
{
    QFETCH(Jet4Value, custo);
    QFETCH(QString, stored);
    // An unregistered extension: its check comes before the cost is read as a number.
    write_source({chamadas_custo_texto({com_custo("2201", custo)})});
    // The desktop's regional settings have no say.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Janela janela;
    run_compact(compact_params(), janela);
    // Reset before the first check: a failing QCOMPARE returns from the function at once and would
    // leave the Brazilian locale in force for the rows that follow.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(run_log().value(1), "Ramal 2201 não está cadastrado.\r");
    if (stored.isEmpty()) {
        QCOMPARE(janela.mensagens().size(), 1);
        QVERIFY2(janela.mensagens()[0].startsWith(
                     "mensagem erro [Erro] Não foi possível importar o registro 1 da origem "
                     "(ramal \"2201\", início \"05/01/2006 14:05:09\").\nO custo \""),
                 qPrintable(janela.mensagens()[0]));
        QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    } else {
        QCOMPARE(janela.mensagens(), QStringList());
        QCOMPARE(db_->rows("select valor_cdr::text from cdrs"), QList<QStringList>({{stored}}));
    }
}

// Three failing runs on one database show where each step stands: the cost is read before a record
// is left out, the button is disabled before the database is opened, and the call type is
// registered before the source file is opened.
void TestImportCompact::compact_order_of_steps()
{
    write_source({chamadas_custo_texto({com_custo("2200", text("1,50")),
                                        // Not sent under "Ignorar", yet its cost is read.
                                        com_custo("2201", text(""), null)})});
    parametros_importacao p = compact_params();
    p.importar_numero_b_nulo = false;
    Janela empty_cost;
    run_compact(p, empty_cost);
    QCOMPARE(empty_cost.mensagens(),
             QStringList({"mensagem erro [Erro] Não foi possível importar o registro 2 da origem "
                          "(ramal \"2201\", início \"05/01/2006 14:05:09\").\nO custo \"\" não "
                          "é um número.\n\nO registro já gravado foi removido."}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);

    // The billing database cannot be opened: "Importar", disabled already, is enabled again.
    p = compact_params();
    p.senha = "errada";
    Janela refused;
    run_compact(p, refused);
    // Six events: three before the failure, then the message, the cleared status and the enabled
    // button. Checking the size first keeps the index and the slices below within the list.
    QCOMPARE(refused.eventos.size(), 6);
    QCOMPARE(refused.eventos.mid(0, 3),
             QStringList({"status Inicializando...", "eventos", "desabilita"}));
    QVERIFY(refused.eventos[3].startsWith("mensagem erro [Erro] "));
    QCOMPARE(refused.eventos.mid(4), QStringList({"status ", "habilita"}));

    // The source file cannot be opened: the call type is registered by then, and stays.
    db_->sql("delete from tipos_ligacao_teste");
    // The call types were just emptied, so a count of 1 below can only come from this run, not
    // from the first one.
    p = compact_params();
    p.caminho_mdb = folder_->filePath("nao_existe.mdb");
    Janela no_file;
    run_compact(p, no_file);
    QCOMPARE(no_file.mensagens().size(), 1);
    QCOMPARE(
        db_->sql("select count(*) from tipos_ligacao_teste where descricao = '" + tipo_nome + "'")
            .toInt(),
        1);
    // Nothing carries the tag yet, so no delete is sent.
    QVERIFY(statement_log().last().startsWith("insert into tipos_ligacao_teste"));
    QCOMPARE(no_file.eventos.last(), "habilita");
}

// An empty table writes nothing under the tag (the compact edition adds no bill header):
// when its completion is refused and so is every delete, nothing is left to report.
void TestImportCompact::compact_empty_table_whose_undoing_fails()
{
    write_source({chamadas({})});
    db_->sql("create function recusa() returns trigger language plpgsql as $$ begin raise "
             "exception 'recusado'; end $$");
    // Statement-level triggers fire even when no row matches. That is needed with cdrs empty: a
    // row-level trigger would never run, and both the completion update and the deletes would
    // succeed.
    for (const char* statement : {"update", "delete"})
        db_->sql(QStringLiteral("create trigger recusa_%1 before %1 on cdrs for each statement "
                                "execute function recusa()")
                     .arg(statement));
    Janela janela;
    run_compact(compact_params(), janela);
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] recusado") &&
                 !janela.mensagens()[0].contains("desfazer"),
             qPrintable(janela.mensagens()[0]));
    // The run still counts as undone, with the completion's error as its reason, although the
    // deletes are refused.
    QCOMPARE(run_log().last(), "Importação desfeita: recusado");
}

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include below it
// is required because a Q_OBJECT class defined in a .cpp file has its meta-object code generated
// into that file.
QTEST_GUILESS_MAIN(TestImportCompact)
#include "test_import_compact.moc"
