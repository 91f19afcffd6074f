// Values and messages of the full edition's run: what the databases refuse, a wrong password,
// a missing table or column, the source's values in the logs, and the boxes the operator reads.

#include "import/import_run_fixture.h"

// Runs whole imports and checks what the operator and the databases end up with. The tests write a
// source file, adjust a set of parameters, run the import against a Janela that records events as
// text, and then compare those records with rows in the billing database or with the log file. Qt
// Test calls init and cleanup around each test function and each data row, so a row cannot count
// on what an earlier one left behind. A function whose name ends in _data fills the table for the
// test of the same name, and that test fetches its columns by name.
class TestImportValues : public QObject, public ImportRunFixture
{
    Q_OBJECT

private slots:
    // Qt Test finds init and cleanup by name among this class's own slots, so the fixture's
    // methods need these forwarders to be called at all. The qualified name matters: a bare init()
    // here would call itself.
    void init() { ImportRunFixture::init(); }
    void cleanup() { ImportRunFixture::cleanup(); }
    void cost_the_database_refuses();
    void wrong_password();
    void missing_table_or_column_data();
    void missing_table_or_column();
    void values_both_databases_refuse_data();
    void values_both_databases_refuse();
    void source_values_in_the_run_log_and_the_database();
    void messages_for_the_operator_data();
    void messages_for_the_operator();
    void message_boxes_stay_short();
};

// Both rows are ordinary, so the decimal separator is the only thing that can stop the run. One
// refused cost must give a single box, not one per record, and must leave neither call records nor
// a bill.
void TestImportValues::cost_the_database_refuses()
{
    write_source({chamadas({linha("2200", date(2006, 1, 5)), linha("2201", date(2006, 1, 5))})});
    parametros_importacao p = params();
    p.separador_decimal = 0; // "1,5": PostgreSQL reads numbers with "."
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens().size(), 1);
    // Only the prefix and the refused text are checked here; the exact wording for a comma cost is
    // compared in values_both_databases_refuse.
    QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] ") &&
                 janela.mensagens()[0].contains("1,5"),
             qPrintable(janela.mensagens()[0]));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
}

// Checks the full order of window events when the login fails, not just the error text, because
// the window has to become usable again after a run that never started.
void TestImportValues::wrong_password()
{
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    parametros_importacao p = params();
    p.senha = "errada";
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.eventos.size(), 5);
    QCOMPARE(janela.eventos.mid(0, 2), QStringList({"status Inicializando...", "eventos"}));
    QVERIFY2(janela.eventos[2].startsWith("mensagem erro [Erro] ") &&
                 janela.eventos[2].contains("password"),
             qPrintable(janela.eventos[2]));
    // The status is cleared and "habilita" comes last, after the error box. A failure path that
    // returned early would lose these two events and leave the window disabled.
    QCOMPARE(janela.eventos.mid(3), QStringList({"status ", "habilita"}));
    // The login comes before the run log is opened, so a refused password must not leave a log
    // file behind.
    QVERIFY(!QFile::exists(folder_->filePath("log.txt")));
}

// Each row names the parameter to spoil and the start of the expected message. The name "Ligações"
// has accented letters, so the rows also check that such names reach the box intact.
void TestImportValues::missing_table_or_column_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("contas");
    QTest::newRow("table") << "tabela"
                           << "A tabela \"Ligações\" não existe no arquivo" << 0;
    QTest::newRow("start-date column") << "coluna_data_inicio"
                                       << "A coluna \"Ligações\" não existe" << 0;
    QTest::newRow("cost column") << "coluna_custo"
                                 << "A coluna \"Ligações\" não existe" << 0;
}

// The source file stays valid and one parameter points at a name it does not hold.
void TestImportValues::missing_table_or_column()
{
    QFETCH(QString, field);
    QFETCH(QString, message);
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    parametros_importacao p = params();
    if (field == "tabela")
        p.tabela = "Ligações";
    if (field == "coluna_data_inicio")
        p.coluna_data_inicio = "Ligações";
    if (field == "coluna_custo")
        p.coluna_custo = "Ligações";
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens().size(), 1);
    // Compared as a prefix because the text goes on: for a missing table it continues with the
    // file's path and its tables, as the row "tabela inexistente" of
    // messages_for_the_operator_data shows in full.
    QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] " + message),
             qPrintable(janela.mensagens()[0]));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
}

// Rows with a message must be refused with exactly that text and leave no records. The last row
// has none and must load.
void TestImportValues::values_both_databases_refuse_data()
{
    QTest::addColumn<std::vector<Linha>>("rows");
    QTest::addColumn<int>("separador");
    QTest::addColumn<QString>("message");            // empty: the run completes
    QTest::addColumn<bool>("at_the_period");         // refused before anything is written
    QTest::addColumn<QList<QStringList>>("valores"); // VALOR_CDR of a completed run

    // Records are counted from 1 in source order. The rows below give only a date, so the time
    // 14:05:09 comes from linha_texto.
    const QString record_1 = "Não foi possível importar o registro 1 da origem (ramal \"2200\", "
                             "início \"05/01/2006 14:05:09\").\n";
    const QString sem_periodo = "O período da conta não pode ser formado: ";
    // The bad date sits in the second record and is still refused while the period is formed,
    // before record 1 is sent. Day, month and year are all zero, and the message names the year.
    QTest::newRow("start 00/00/0000")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006")),
                              linha_texto("2201", text("00/00/0000"))}
        << 1
        << sem_periodo + "A data \"00/00/0000\" é inválida: o ano 0 está fora do intervalo de "
                         "1 a 9999."
        << true << QList<QStringList>();
    // The impossible day is in the middle row, so a check of only the first and last records, or
    // of the earliest and latest real dates, would miss it.
    QTest::newRow("start 31/02/2006 between two real days")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006")),
                              linha_texto("2201", text("31/02/2006")),
                              linha_texto("2202", text("28/02/2006"))}
        << 1 << sem_periodo + "A data \"31/02/2006\" é inválida: o mês 2 de 2006 não tem o dia 31."
        << true << QList<QStringList>();
    // 2007 is not a leap year, so February ends on the 28th. A check that allowed 29 days in every
    // February would let this through.
    QTest::newRow("start 29/02/2007")
        << std::vector<Linha>{linha_texto("2200", text("29/02/2007"))} << 1
        << sem_periodo + "A data \"29/02/2007\" é inválida: o mês 2 de 2007 não tem o dia 29."
        << true << QList<QStringList>();
    // A date typed for null start dates is checked before the run opens anything.
    QTest::newRow("null start given 31/02/2006")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006")), linha_texto("2201", null)}
        << 1
        << "mensagem ok [] A data de \"Ligações com data de início nula\" (\"31/02/2006\") não é "
           "uma data: escreva o dia, o mês e o ano com quatro algarismos, dd/mm/aaaa."
        << false << QList<QStringList>();
    // PostgreSQL's numeric type accepts the text NaN as a value, so the server cannot be relied on
    // to refuse it. The expected text is the program's own, with no server line after it.
    QTest::newRow("cost NaN") << std::vector<Linha>{linha_texto("2200", text("05/01/2006"), "NaN")}
                              << 1 << record_1 + "O custo \"NaN\" não é um número." << false
                              << QList<QStringList>();
    QTest::newRow("cost -Infinity")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006"), "-Infinity")} << 1
        << record_1 + "O custo \"-Infinity\" não é um número." << false << QList<QStringList>();
    // With separator 0 the point in the source becomes a comma: "1.5" is reported as "1,5". The
    // message therefore tells the operator which setting to change instead of blaming the value.
    QTest::newRow("cost with a comma where the database reads a point")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006"), "1.5")} << 0
        << record_1 + "O custo \"1,5\" não é um número para o banco de faturamento, que separa os "
                      "decimais com \".\": escolha \"Utilizar ponto\" em \"Para separar decimal "
                      "de inteiro:\"."
        << false << QList<QStringList>();
    // What both databases take still loads, and a record that is not sent meets no database.
    QTest::newRow("costs both databases take")
        << std::vector<Linha>{linha_texto("2200", text("05/01/2006"), "1e2"),
                              linha_texto("2201", text("05/01/2006"), "-.5"),
                              linha_texto("2202", text("05/01/2006"), ""),
                              linha_texto("2203", text("05/01/2006"), "NaN", "abc")}
        << 1 << QString() << false << QList<QStringList>({{"100.0000"}, {"-0.5000"}, {"<null>"}});
}

// Runs one set of rows and then follows one of two paths: an empty message means the run must
// complete, any other text means it must be refused.
void TestImportValues::values_both_databases_refuse()
{
    QFETCH(std::vector<Linha>, rows);
    QFETCH(int, separador);
    QFETCH(QString, message);
    QFETCH(bool, at_the_period);
    QFETCH(QList<QStringList>, valores);
    write_source({chamadas_texto(rows)});
    parametros_importacao p = params();
    p.separador_decimal = separador;
    // The replacement for null start dates is not a column of the table, so this row is recognised
    // by its tag. If the tag is renamed in the data function, it must be renamed here too, or the
    // row runs with the default replacement.
    if (QTest::currentDataTag() == QLatin1String("null start given 31/02/2006"))
        p.data_inicio_nula = "31/02/2006";
    Janela janela;
    run(p, janela);
    if (message.isEmpty()) {
        QCOMPARE(janela.mensagens(), QStringList());
        // Four source rows give three records: "1e2" is stored as 100.0000, "-.5" as -0.5000 and
        // the empty cost as null. The fourth row, with "abc" as its last argument, is left out, so
        // its NaN cost raises no message.
        QCOMPARE(db_->rows("select valor_cdr::text from cdrs order by codigo"), valores);
        return;
    }
    // A message that already begins with "mensagem " is a whole recorded event, as for the typed
    // date, whose box is not an error. The others get the error prefix here. Comparing the whole
    // list also rules out a second box.
    QCOMPARE(janela.mensagens(),
             QStringList(
                 {message.startsWith("mensagem ") ? message : "mensagem erro [Erro] " + message}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    // Empty tables alone would not prove this, since rows that were inserted and then deleted
    // leave the same counts. The statement log must hold no insert at all, and tarifacao must
    // still have its single row.
    if (at_the_period) {
        QCOMPARE(db_->sql("select count(*) from tarifacao").toInt(), 1);
        QCOMPARE(statement_log().filter(QRegularExpression("^insert ")), QStringList());
    }
}

// Follows awkward source text to two places with different rules: the log must show control
// characters escaped, while the database must receive the characters themselves.
void TestImportValues::source_values_in_the_run_log_and_the_database()
{
    grava_ini("debugar", "0", "quorvel.ini");
    // Written raw, the line break would start a log line that looks like the program's own. The
    // expected results also show that the spaces are dropped from the extension, giving
    // "Ramal9forjado", while CR and LF are kept.
    const QString forged = QString::fromUtf8("22\r\nRamal 9 forjado");
    // The log must double the backslash, so that a real one cannot be mistaken for the start of an
    // escape. The emoji takes two QString units but must appear as one code point, 1f600.
    const QString emoji = QString::fromUtf8("23\\\xF0\x9F\x98\x80"); // a backslash and an emoji
    // The emoji literal is split before "4133" because a hex escape takes in every hex digit that
    // follows it: unsplit, \x80 would swallow the 4133.
    write_source({chamadas({
        {text("4133"), forged, date(2006, 1, 5), text("14:05:09"), text("90"), jet4_currency("1")},
        linha("2200", date(2006, 1, 5), "9\t0"), // left out for its duration
        {text("\xF0\x9F\x98\x80"
              "4133"),
         emoji, date(2006, 1, 6), text("14:05:09"), text("90"), jet4_currency("1")},
    })});
    Janela janela;
    run(janela);
    // Unregistered extensions and a record with an invalid duration are matters for the log only;
    // they neither stop the run nor open a box.
    QCOMPARE(janela.mensagens(), QStringList());

    // Every line is one of the program's own; the source values are shown escaped.
    QCOMPARE(run_log().mid(1),
             QStringList({"Ramal 22\\r\\nRamal9forjado não está cadastrado.\r",
                          "Registro 2 não importado: duração inválida (9\\t0).",
                          "Ramal 23\\\\\\u{1f600} não está cadastrado.\r",
                          "Importação concluída: 2 registros importados, 1 não importado, 2 "
                          "ramais não cadastrados."}));
    QFile log(folder_->filePath("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Counts raw line feeds: the first line, which mid(1) skips above, plus the four compared. A
    // line feed let through from a source value would make it six.
    QCOMPARE(log.readAll().count('\n'), 5);

    // The database keeps the values as the source holds them, the emoji included.
    QCOMPARE(db_->rows("select numero_b, rml_numero_a from cdrs order by codigo"),
             QList<QStringList>({{"4133", "22\r\nRamal9forjado"},
                                 {QString::fromUtf8("\xF0\x9F\x98\x80"
                                                    "4133"),
                                  emoji}}));
}

// Each setup text selects a branch in messages_for_the_operator, so the two must match letter for
// letter. The compact flag chooses which of the two runs is made.
void TestImportValues::messages_for_the_operator_data()
{
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QString>("setup");
    // %port stands for the test server's port, %user for its user, %mdb for the source file.
    QTest::addColumn<QString>("message");

    // The program's advice comes first, then the connection library's own English text, so these
    // rows depend on the client and server reporting in English.
    const QString refused = "O banco de faturamento recusou a conexão. Confira UserID, Pass e "
                            "Database.\nconnection to server at \"127.0.0.1\", port %port failed: ";
    const QString unreachable = "Não foi possível chegar ao banco de faturamento. Confira o campo "
                                "Database e a rede.\n";
    QTest::newRow("login refused")
        << false << "senha errada" << refused + "password authentication failed for user \"%user\"";
    // Expects the same box as the direct login, so whatever the ODBC layer puts around the
    // server's text must be removed before it is shown.
    QTest::newRow("login refused through ODBC")
        << false << "senha errada por ODBC"
        << refused + "password authentication failed for user \"%user\"";
    QTest::newRow("database missing")
        << false << "banco inexistente" << refused + "database \"nao_existe\" does not exist";
    QTest::newRow("server unreachable")
        << false << "servidor parado"
        << unreachable + "connection to server at \"127.0.0.1\", port 1 failed: Connection "
                         "refused\nIs the server running on that host and accepting TCP/IP "
                         "connections?";
    QTest::newRow("ODBC data source unknown")
        << false << "fonte ODBC inexistente"
        << unreachable + "[unixODBC][Driver Manager]Data source name not found and no default "
                         "driver specified";
    // The cost 1e1000000 is a well-formed number, so it gets past the program's own check and is
    // refused by PostgreSQL as too large for numeric.
    QTest::newRow("insert refused, without its SQL excerpt")
        << false << "custo enorme"
        << "Não foi possível importar o registro 1 da origem (ramal \"2200\", início \"05/01/2006 "
           "14:05:09\").\nO banco de faturamento recusou a inclusão do registro na tabela "
           "cdrs.\nvalue overflows numeric format";
    QTest::newRow("null column typed with a blank")
        << true << "ramal nulo"
        << "Não foi possível importar o registro 1 da origem (ramal \"nulo\", início \"05/01/2006 "
           "14:05:09\").\nO valor da coluna [Ramal Origem] é nulo num registro da origem.";
    // In the full run such a date is refused while the period is formed; the compact run reports
    // it against its record, with the time that record holds.
    QTest::newRow("impossible date as the source holds it")
        << true << "data impossível"
        << "Não foi possível importar o registro 1 da origem (ramal \"2200\", início \"31/02/2006 "
           "10:33:21\").\nA data \"31/02/2006\" é inválida: o mês 2 de 2006 não tem o dia 31.";
    // With no date to show, the start in brackets is the time alone.
    QTest::newRow("empty field for null start dates")
        << true << "data nula sem substituta"
        << "Não foi possível importar o registro 1 da origem (ramal \"2200\", início "
           "\"14:05:09\").\nA data de início está vazia ou é nula na coluna \"Data\", e o campo de "
           "\"Ligações com data de início nula\" está vazio: escreva nele a data a usar nesses "
           "registros (dd/mm/aaaa).";
    QTest::newRow("table named as typed")
        << false << "tabela com colchetes"
        << "O período da conta não pode ser formado: a coluna \"Data\" da tabela \"Chamadas "
           "[Filial]\" não tem nenhuma data.";
    QTest::newRow("missing table, with the tables of the file")
        << false << "tabela inexistente"
        << "A tabela \"Ligações\" não existe no arquivo %mdb. Tabelas do arquivo: \"Chamadas\".";
    QTest::newRow("table field left empty")
        << false << "tabela vazia"
        << "O nome da tabela está vazio: escreva-o em \"Tabela onde estão registradas as "
           "ligações\". Tabelas do arquivo %mdb: \"Chamadas\".";
    QTest::newRow("bill header refused")
        << false << "tipo em dobro"
        << "O banco de faturamento recusou o cadastro da conta na tabela contas_telefonicas. "
           "Confira Vencimento, Descrição, Tipo e Cliente.\nmore than one row returned by a "
           "subquery used as an expression";
}

// Begins with parameters and a one-record table that would import, then lets the setup spoil one
// thing. A setup that matches no branch changes nothing, and the test then fails on the missing
// message.
void TestImportValues::messages_for_the_operator()
{
    QFETCH(bool, compact);
    QFETCH(QString, setup);
    QFETCH(QString, message);
    const auto server = test::billing_server();
    parametros_importacao p = compact ? compact_params() : params();
    Jet4Table table = chamadas({linha("2200", date(2006, 1, 5))});
    if (setup == "senha errada") {
        p.senha = "errada";
    } else if (setup == "senha errada por ODBC") {
        p.banco = server.odbc_dsn;
        p.senha = "errada";
    } else if (setup == "banco inexistente") {
        p.banco = test::postgres_banco("nao_existe");
    } else if (setup == "servidor parado") {
        // Nothing is expected to listen on port 1 of the local machine, so the connection is
        // refused at once instead of waiting for a timeout.
        p.banco = "postgresql://127.0.0.1:1/faturamento";
    } else if (setup == "fonte ODBC inexistente") {
        // A plain name is taken as an ODBC data source, which is why the expected text comes from
        // the driver manager.
        p.banco = "fonte_inexistente";
    } else if (setup == "custo enorme") {
        table = chamadas_texto({linha_texto("2200", text("05/01/2006"), "1e1000000")});
    } else if (setup == "ramal nulo") {
        table.columns[1].name = "Ramal Origem";
        table.rows[0][1] = null;
        p.coluna_ramal = "Ramal Origem";
    } else if (setup == "data impossível") {
        table = chamadas_texto({linha_texto("2200", text("31/02/2006"))});
        table.rows[0][3] = text("10:33:21");
    } else if (setup == "data nula sem substituta") {
        table.rows[0][2] = null;
        p.data_inicio_nula.clear();
    } else if (setup == "tabela com colchetes") {
        table.name = "Chamadas [Filial]";
        // Clearing the only date leaves the period with nothing to start from. That error quotes
        // the table name, which must keep its brackets as typed.
        table.rows[0][2] = null;
        p.tabela = "Chamadas [Filial]";
    } else if (setup == "tabela inexistente") {
        p.tabela = "Ligações";
    } else if (setup == "tabela vazia") {
        p.tabela.clear();
    } else if (setup == "tipo em dobro") {
        // A second type described as 'Fixo' makes the lookup by description return two rows, which
        // PostgreSQL refuses where a subquery must give one value.
        db_->sql("insert into CONTA_TELEFONICA_TIPOS (codigo, descricao) values (99, 'Fixo')");
    }
    write_source({table});
    Janela janela;
    if (compact)
        run_compact(p, janela);
    else
        run(p, janela);
    // The port, user and file path are known only at run time, so the data rows hold placeholders.
    // They are filled in on this row's local copy of the message.
    message.replace("%port", QString::number(server.port))
        .replace("%user", server.user)
        .replace("%mdb", mdb_);
    QCOMPARE(janela.mensagens(), QStringList({"mensagem erro [Erro] " + message}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
}

// Checks the length limit twice: first with one long cause, then with the cause and a failed undo
// sharing the same box.
void TestImportValues::message_boxes_stay_short()
{
    // A column name of 10,000 characters: the source query fails with it in its message.
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    parametros_importacao p = params();
    // The letter ç takes two bytes in UTF-8 but one QString unit, so the size check below would
    // notice a limit counted in bytes.
    p.coluna_custo = QString(10000, QChar(0x00e7));
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens().size(), 1);
    const QString box = janela.mensagens()[0].mid(QString("mensagem erro [Erro] ").size());
    // The limit includes the ellipsis: 999 units of text and then the one that marks the cut.
    QCOMPARE(box.size(), 1000);
    QVERIFY(box.endsWith(QChar(0x2026)));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);

    // The undoing fails too: what remains, and how to remove it, still shows whole.
    db_->sql("create function recusa_exclusao() returns trigger language plpgsql as $$ begin "
             "raise exception 'exclusão recusada'; end $$");
    // The undo deletes the bill written before the source query failed, so a trigger that raises
    // an error on delete makes the undo fail too. It fires per row, so it also shows that there
    // was a bill to delete.
    db_->sql("create trigger recusa_exclusao before delete on contas_telefonicas for each row "
             "execute function recusa_exclusao()");
    Janela refused;
    run(p, refused);
    const QString both = refused.mensagens()[0].mid(QString("mensagem erro [Erro] ").size());
    QVERIFY2(both.size() <= 1000, qPrintable(QString::number(both.size())));
    // The ellipsis stands right before the blank line, so only the cause is shortened. Cutting the
    // joined text at 1000 instead would lose the part the operator has to act on.
    QVERIFY2(both.contains(QChar(0x2026) + QString("\n\nNão foi possível desfazer a importação: "
                                                   "exclusão recusada")),
             qPrintable(both));
    // The box must end with the complete statement, closing quote and semicolon included, so that
    // it can be copied and run as it stands.
    QVERIFY2(both.endsWith("delete from contas_telefonicas where CONTA_ROUTE='" + tag + "';"),
             qPrintable(both));
}

// The guiless main creates no GUI application, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestImportValues)
#include "test_import_values.moc"
