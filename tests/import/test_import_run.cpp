// The import run of the full edition end to end: a completed run, the checks before it, two
// runs at once, the periods and values it loads, the pipelined record loop, faults made real
// while it loads.

#include "import/import_run_fixture.h"

// Runs the full import end to end against generated Jet 4 files and a scratch billing database,
// and checks what each run shows, stores and logs. A test usually writes its source, adjusts the
// parameters and calls run with a recording Janela before it compares events, rows and logs.
// Several faults, the rewrites of the source and the meeting of two runs are timed from inside a
// run, through the window's callbacks. Database and logs last through a test, so a second run in
// the same test finds what the first one left.
class TestImportRun : public QObject, public ImportRunFixture
{
    Q_OBJECT

private slots:
    void init() { ImportRunFixture::init(); }
    void cleanup() { ImportRunFixture::cleanup(); }
    void completed_run_and_a_second_one();
    void checks_in_order_data();
    void checks_in_order();
    void abandon_on_no();
    void faults_made_real_data();
    void faults_made_real();
    void two_runs_in_one_second_data();
    void two_runs_in_one_second();
    void no_period_data();
    void no_period();
    void period_compares_dates_as_dates();
    void one_column_for_date_and_time();
    void unregistered_extensions();
    void left_out_records();
    void durations_in_three_units_data();
    void durations_in_three_units();
    void codes_start_at_one_and_a_lone_tariff_is_reused_data();
    void codes_start_at_one_and_a_lone_tariff_is_reused();
    void looked_up_columns_are_indexed();
    void source_file_rewritten_during_the_run_data();
    void source_file_rewritten_during_the_run();
    void connection_lost_at_a_record();
    void pipelined_run_equals_one_at_a_time_data();
    void pipelined_run_equals_one_at_a_time();
    void backend_killed_inside_the_pipeline();
};

// Two runs over the same file. The first shows the full set of rows a completed run writes; the
// second shows what is reused (tariff and call type), what is added again (records and bill
// header) and how a tag already in use is replaced.
void TestImportRun::completed_run_and_a_second_one()
{
    // Read back sorted by the stored extension; "30 00" loses its blank on the way.
    write_source({chamadas({
        linha("30 00", date(2006, 1, 10), "0", "7", null),
        {text("4134"), text("2201"), date(2006, 1, 6), text("9:05:00"), text("60"),
         jet4_currency("2.25")},
        linha("2200", date(2006, 1, 5)),
        {text("4135"), text("2201"), date(2006, 1, 28), null, null, jet4_currency("0.1")},
    })});
    Janela janela;
    run(janela);

    // All four records are sent before the first answer is read; each record's progress
    // shows once its answers are in.
    QCOMPARE(janela.eventos,
             QStringList({"status Inicializando...", "eventos", "desabilita", "eventos", "eventos",
                          "eventos", "eventos", "status Importado registro 1 de 4",
                          "status Importado registro 2 de 4", "status Importado registro 3 de 4",
                          "status Importado registro 4 de 4",
                          "status Importação concluída: 4 registros importados, 0 não "
                          "importados, 1 ramal não cadastrado.",
                          "habilita"}));
    // The end is the start plus the duration: 14:05:09 and 90 seconds give 14:06:39. A null time
    // is stored as midnight, and a null duration leaves end and start equal. The null called
    // number becomes NULO. Group and user are filled for the registered 2200 and 3000 and stay
    // null for 2201.
    QCOMPARE(db_->rows("select numero_b, rml_numero_a, to_char(data_inicio, 'DD/MM/YYYY "
                       "HH24:MI:SS'), to_char(data_fim, 'DD/MM/YYYY HH24:MI:SS'), "
                       "valor_cdr::text, tipo_cdr, tarifavel, oper_codigo, trunk, route, "
                       "password, is_ok, rml_fisico, rml_logico, grp_codigo, codigo_usuario, "
                       "codigo_operadora, rml_ult_compartilhamento from cdrs order by codigo"),
             QList<QStringList>({
                 {"4133", "2200", "05/01/2006 14:05:09", "05/01/2006 14:06:39", "1.5000", "<null>",
                  "S", "31", "<null>", "<null>", "<null>", "<null>", "2200", "2200", "10", "1",
                  "31", "<null>"},
                 {"4134", "2201", "06/01/2006 09:05:00", "06/01/2006 09:06:00", "2.2500", "<null>",
                  "S", "31", "<null>", "<null>", "<null>", "<null>", "2201", "2201", "<null>",
                  "<null>", "31", "<null>"},
                 {"4135", "2201", "28/01/2006 00:00:00", "28/01/2006 00:00:00", "0.1000", "<null>",
                  "S", "31", "<null>", "<null>", "<null>", "<null>", "2201", "2201", "<null>",
                  "<null>", "31", "<null>"},
                 {"NULO", "3000", "10/01/2006 14:05:09", "10/01/2006 14:05:09", "7.0000", "<null>",
                  "S", "31", "<null>", "<null>", "<null>", "<null>", "3000", "3000", "20", "2",
                  "31", "<null>"},
             }));
    const QString tarifa =
        "(select codigo from tarifacao where nome_configuracao = '" + tipo_nome + "')";
    const QString tipo =
        "(select codigo from tipos_ligacao_teste where descricao = '" + tipo_nome + "')";
    QCOMPARE(db_->sql("select count(*) from cdrs where tarif_codigo = " + tarifa +
                      " and codigo_tipo_ligacao = " + tipo)
                 .toInt(),
             4);
    // One tariff is there before the run, so the new one gets code 2. The call type below gets
    // code 2 in its own table and points to that tariff.
    QCOMPARE(db_->rows("select codigo, horario_inicial, horario_final, dia_semana, "
                       "valor_tarifa::text, tp_tarif_codigo, oper_codigo_operadora, "
                       "tipo_chamada from tarifacao where nome_configuracao = '" +
                       tipo_nome + "'"),
             QList<QStringList>({{"2", "0000", "2359", "T", "0.0000", "P", "31", "M"}}));
    QCOMPARE(db_->rows("select codigo, ttm, valor_ttm, step, valor_step, codigo_tarif from "
                       "tipos_ligacao_teste where descricao = '" +
                       tipo_nome + "'"),
             QList<QStringList>({{"2", "<null>", "<null>", "<null>", "<null>", "2"}}));
    // The period is the earliest and latest start date in the file, 05/01 and 28/01, although the
    // file begins with 10/01. Unlike the records, the bill header keeps the tag after completion,
    // in conta_route, and this is why the second run below finds the tag taken. data_proc is only
    // checked for being present.
    QCOMPARE(db_->rows("select codigo, descricao, operadora, data_conta, "
                       "to_char(data_ini_med, 'DD/MM/YYYY'), to_char(data_fim_med, "
                       "'DD/MM/YYYY'), usuario_tarif, data_proc is not null, "
                       "to_char(data_venc, 'DD/MM/YYYY'), codigo_cliente, codigo_tipo, arquivo, "
                       "grp_codigo, numero_a, conta_route, lig_saintes, to_char(data_inicio, "
                       "'DD/MM/YYYY HH24:MI:SS'), to_char(data_fim, 'DD/MM/YYYY HH24:MI:SS') "
                       "from contas_telefonicas"),
             QList<QStringList>({{"1", "Conta de janeiro", "1", "<null>", "05/01/2006",
                                  "28/01/2006", test::billing_server().user, "true", "10/02/2006",
                                  "2", "1", "chamadas.mdb", "<null>", "<null>", tag, "<null>",
                                  "05/01/2006 00:00:00", "28/01/2006 00:00:00"}}));

    QCOMPARE(run_log(),
             QStringList({header, "Ramal 2201 não está cadastrado.\r",
                          "Importação concluída: 4 registros importados, 0 não importados, 1 "
                          "ramal não cadastrado."}));
    const QStringList statements = statement_log();
    const QStringList beginnings{
        header,
        "select min([Data]) from [Chamadas]",
        "select max([Data]) from [Chamadas]",
        "select count(*) from contas_telefonicas where",
        "insert into contas_telefonicas (",
        "insert into tarifacao (",
        "insert into tipos_ligacao_teste (",
        "select count(*) from [Chamadas]",
        "select\riif([NumeroB] = ''",
        "insert into cdrs (",
        "insert into cdrs (",
        "insert into cdrs (",
        "insert into cdrs (",
        "update cdrs set RML_ULT_COMPARTILHAMENTO=null where RML_ULT_COMPARTILHAMENTO='" + tag +
            "'",
    };
    // The helper cannot end this function for it. Without the return, statements[3] and
    // statements[9] could be read past the end of a short list.
    if (!statements_begin_with(statements, beginnings))
        return;
    QVERIFY(statements[3].endsWith("-- valores: '05/01/2006', '28/01/2006', 'Operadora X'"));
    // Entry 9 is the first record's insert. It binds the start twice and then 90, and the stored
    // end of 14:06:39 is that start plus 90 seconds.
    QVERIFY(statements[9].endsWith("-- valores: '05/01/2006 140509', '05/01/2006 140509', 90, "
                                   "'4133', '2200', '" +
                                   tipo_nome + "', '1.5', '2200', '2200', '2200', '2200', '" +
                                   tipo_nome + "', '" + tag + "'"));

    // The same file again: the bill is registered, so the run asks; the call type is reused.
    Janela segunda;
    segunda.respostas = {true};
    run(segunda);
    QCOMPARE(segunda.mensagens(),
             QStringList({"mensagem sim_nao [] Esta conta já foi cadastrada, deseja prosseguir?"}));
    // Its press fell in the same second; the first bill header keeps that tag, so this run
    // takes the next second's and says so.
    const QString next_tag = "07032007140510";
    QCOMPARE(db_->rows("select codigo, conta_route from contas_telefonicas order by codigo"),
             QList<QStringList>({{"1", tag}, {"2", next_tag}}));
    QCOMPARE(run_log()[4], "A marca de execução " + tag +
                               " já está em uso no banco de faturamento: esta importação usa a "
                               "marca " +
                               next_tag + ".");
    // Four records from each run, all with the tag cleared. One tariff and one call type were
    // there at the start and the first run added one of each, so the counts of 2 below show that
    // the second run reused them.
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(),
             8);
    QCOMPARE(db_->sql("select count(*) from tarifacao").toInt(), 2);
    QCOMPARE(db_->sql("select count(*) from tipos_ligacao_teste").toInt(), 2);
    QCOMPARE(statement_log().filter(QRegularExpression("^insert into (tarifacao|tipos_)")).size(),
             2);
    // Three lines of the first run, then four of the second: header, tag notice, the line for 2201
    // and the completion.
    QCOMPARE(run_log().size(), 7);
}

// Where the order matters, a row empties several fields at once, and the message that wins shows
// which check comes first. With the password and the cost column both missing, for example, only
// the connection message appears.
void TestImportRun::checks_in_order_data()
{
    QTest::addColumn<QStringList>("emptied");
    QTest::addColumn<QStringList>("expected");

    const auto message = [](const char* text) {
        return QStringList({QStringLiteral("mensagem ok [] ") + QString::fromUtf8(text)});
    };
    QTest::newRow("user only") << QStringList{"usuario"}
                               << message("Escreva os dados para conexão no banco");
    QTest::newRow("password before all the rest")
        << QStringList{"separador_decimal", "coluna_custo", "senha", "formato_duracao"}
        << message("Escreva os dados para conexão no banco");
    QTest::newRow("database") << QStringList{"banco"}
                              << message("Escreva os dados para conexão no banco");
    QTest::newRow("unit before file")
        << QStringList{"caminho_mdb", "formato_duracao"} << message("Selecione minuto / segundo");
    QTest::newRow("file") << QStringList{"caminho_mdb", "coluna_numero_b"}
                          << message("Selecione o MDB");
    QTest::newRow("called number")
        << QStringList{"coluna_numero_b", "coluna_ramal"} << message("Escreva o NúmeroB");
    QTest::newRow("extension") << QStringList{"coluna_ramal", "coluna_data_inicio"}
                               << message("Escreva o NúmeroA");
    QTest::newRow("date") << QStringList{"coluna_data_inicio", "coluna_hora_inicio"}
                          << message("Escreva a data de início");
    QTest::newRow("time") << QStringList{"coluna_hora_inicio", "coluna_duracao"}
                          << message("Escreva a hora de início");
    QTest::newRow("duration") << QStringList{"coluna_duracao", "coluna_custo"}
                              << message("Escreva a duração.");
    QTest::newRow("cost") << QStringList{"coluna_custo", "operadora"}
                          << message("Escreva o campo Custo da Chamada.");
    // Of the four choices, only a missing operator refreshes the lists before the message; a
    // missing type, client or separator alone does not.
    QTest::newRow("operator: lists refreshed first")
        << QStringList{"operadora"} << (QStringList{"listas"} + message("Selecione a operadora"));
    QTest::newRow("bill type") << QStringList{"tipo_conta"} << message("Selecione o tipo");
    QTest::newRow("client") << QStringList{"cliente"} << message("Selecione o cliente");
    // Every missing choice named in one message, not one box after another.
    QTest::newRow("operator and bill type")
        << QStringList{"operadora", "tipo_conta"}
        << (QStringList{"listas"} + message("Selecione a operadora e o tipo."));
    // The fields are given in the reverse of the order in the message, which shows that the run,
    // not the list, sets that order: operator, type, client, separator.
    QTest::newRow("every choice")
        << QStringList{"separador_decimal", "cliente", "tipo_conta", "operadora"}
        << (QStringList{"listas"} +
            message("Selecione a operadora, o tipo, o cliente e qual caracter deve ser utilizado "
                    "para separar inteiro de decimal."));
    QTest::newRow("bill type and client")
        << QStringList{"tipo_conta", "cliente"} << message("Selecione o tipo e o cliente.");
    QTest::newRow("a field before the choices")
        << QStringList{"coluna_custo", "tipo_conta", "cliente"}
        << message("Escreva o campo Custo da Chamada.");
    QTest::newRow("decimal separator")
        << QStringList{"separador_decimal"}
        << message("Selecione qual caracter deve ser utilizado para separar inteiro de decimal.");
}

void TestImportRun::checks_in_order()
{
    QFETCH(QStringList, emptied);
    QFETCH(QStringList, expected);
    parametros_importacao p = params();
    p.banco = "postgresql://127.0.0.1:1/nada"; // never reached
    // The data rows name fields as text, and each branch turns one name into an unset parameter. A
    // new name needs a branch of its own; without one nothing is cleared for it, and the run can
    // go past the check under test.
    for (const QString& field : emptied) {
        if (field == "usuario")
            p.usuario.clear();
        if (field == "senha")
            p.senha.clear();
        if (field == "banco")
            p.banco.clear();
        // -1 stands for no choice, since 0 is a real unit (seconds, as in
        // durations_in_three_units).
        if (field == "formato_duracao")
            p.formato_duracao = -1;
        if (field == "caminho_mdb")
            p.caminho_mdb.clear();
        if (field == "coluna_numero_b")
            p.coluna_numero_b.clear();
        if (field == "coluna_ramal")
            p.coluna_ramal.clear();
        if (field == "coluna_data_inicio")
            p.coluna_data_inicio.clear();
        if (field == "coluna_hora_inicio")
            p.coluna_hora_inicio.clear();
        if (field == "coluna_duracao")
            p.coluna_duracao.clear();
        if (field == "coluna_custo")
            p.coluna_custo.clear();
        if (field == "operadora")
            p.descricao_operadora = {};
        if (field == "tipo_conta")
            p.tipo_conta = {};
        if (field == "cliente")
            p.cliente = {};
        if (field == "separador_decimal")
            p.separador_decimal = -1;
    }
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.eventos, expected);
    // The checks come before any log is opened, so a run they stop leaves neither file.
    QVERIFY(!QFile::exists(folder_->filePath("log.txt")));
    QVERIFY(!QFile::exists(folder_->filePath("log.sql")));

    // A text of blanks is not empty.
    p = params();
    // A single blank passes the checks for empty fields, so the run fails only later, with an
    // error box instead of the untitled message of a check.
    p.usuario = " ";
    p.coluna_custo = " ";
    p.caminho_mdb = folder_->filePath("nao_existe.mdb");
    Janela blanks;
    run(p, blanks);
    QCOMPARE(blanks.mensagens().size(), 1);
    QVERIFY(blanks.mensagens()[0].startsWith("mensagem erro [Erro] "));
}

// Answering no to the question leaves the database as it was. The button is not touched, since the
// question comes before it is disabled, and the status is cleared.
void TestImportRun::abandon_on_no()
{
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    db_->sql("insert into contas_telefonicas (codigo, operadora, data_inicio, data_fim) values "
             "(7, 1, '2006-01-05', '2006-01-05')");
    Janela janela;
    janela.respostas = {false};
    run(janela);
    QCOMPARE(janela.eventos,
             QStringList({"status Inicializando...", "eventos",
                          "mensagem sim_nao [] Esta conta já foi cadastrada, deseja prosseguir?",
                          "status "}));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from tarifacao").toInt(), 1);
    QCOMPARE(run_log().size(), 1);
    // Header, earliest date, latest date and the search for the bill: the run had sent nothing
    // that writes when it asked.
    QCOMPARE(statement_log().size(), 4);
    QVERIFY(statement_log()[3].startsWith("select count(*) from contas_telefonicas"));
}

void TestImportRun::faults_made_real_data()
{
    faults_made_real_columns();
    QTest::newRow("backend killed") << "killed" << 5 << 0 << 0 << 0 << ""
                                    << "Importação desfeita: ";
    QTest::newRow("backend killed, server out of reach")
        << "unreachable" << 5 << 5 << 5 << 1 << "Não foi possível desfazer a importação: "
        << "Importação interrompida: ";
    // The completion update itself ends its backend: no untagged row may stay.
    QTest::newRow("backend killed by the completion update")
        << "killed by completion" << 12 << 0 << 0 << 0 << ""
        << "Importação desfeita: ";
    // Both expected texts leave out the record's number: one starts after the sentence that names
    // the record, and the other stops just before the number.
    QTest::newRow("lock held on cdrs")
        << "lock" << 5 << 0 << 0 << 0
        << ").\nO banco de faturamento esperou demais por uma tabela que outra sessão mantém "
           "bloqueada. Importe de novo quando ela a liberar.\ncanceling statement due to lock "
           "timeout"
        << "Importação desfeita: Não foi possível importar o registro ";
}

// The slot has to exist in this class: Qt Test finds tests among its own private slots and pairs
// them with the _data slot by name. The body is in the fixture and is used by the full-disk test
// as well.
void TestImportRun::faults_made_real()
{
    fault_made_real();
}

// loader_first decides which run starts first and so gets the tag of the second in which both were
// pressed; the other has to take the next one. other_fails decides whether the shorter run ends by
// undoing or by completing. The four rows cover each pairing.
void TestImportRun::two_runs_in_one_second_data()
{
    QTest::addColumn<bool>("other_fails");  // else it completes
    QTest::addColumn<bool>("loader_first"); // pressed first: takes the tag of the second
    QTest::newRow("one fails while the other loads") << true << true;
    QTest::newRow("one fails while the other loads, pressed first") << true << false;
    QTest::newRow("one completes while the other loads") << false << true;
    QTest::newRow("one completes while the other loads, pressed first") << false << false;
}

// Two desktops press "Importar" in the same second against one billing database (two
// threads, one clock). The loader pauses at its fifth record while the other run ends.
void TestImportRun::two_runs_in_one_second()
{
    QFETCH(bool, other_fails);
    QFETCH(bool, loader_first);
    write_source({chamadas(twelve_records())});
    const QString other_mdb = folder_->filePath("outra.mdb");
    // Column 5, the cost, is made text so that the third record can hold abc and fail after two
    // good ones; with 3 in its place the run completes. The March date keeps this bill's period
    // apart from the loader's January one, so neither run has to ask.
    Jet4Table other_table = chamadas({});
    other_table.columns[5].type = Jet4Type::Text;
    for (const char* custo : {"1.5", "2", other_fails ? "abc" : "3"})
        other_table.rows.push_back({text("5000"), text("2400"), date(2006, 3, 1), text("10:00:00"),
                                    text("60"), text(custo)});
    write_jet4_mdb(other_mdb, {other_table});
    parametros_importacao other_params = params();
    other_params.caminho_mdb = other_mdb;

    // Three signals set the meeting points: the loader is paused at record 5, the other run is
    // paused at record 2, and the loader may go on. The futures are shared because the place of
    // waiting depends on the row: loader_paused is awaited by this thread or by the other run.
    std::promise<void> loader_paused, resume_loader, other_paused;
    std::shared_future<void> loader_paused_f = loader_paused.get_future().share();
    std::shared_future<void> resume_loader_f = resume_loader.get_future().share();
    std::shared_future<void> other_paused_f = other_paused.get_future().share();
    // Each wait gives up after 60 seconds and reports it as false, so a run that never reaches its
    // meeting point makes the test fail instead of hang.
    const auto in_time = [](const std::shared_future<void>& f) {
        return f.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    };
    // Each run has a journal of its own while both load.
    std::size_t journals_while_both_load = 0;
    Janela loader, other;
    // The callback holds the loader inside its run: it signals at record 5 and waits for this
    // thread's release. The text must match once only, because setting a promise a second time
    // throws.
    loader.ao_status = [&](const QString& texto) {
        if (texto == "Importado registro 5 de 12") {
            if (!loader_first)
                journals_while_both_load = diarios_encontrados().size();
            loader_paused.set_value();
            in_time(resume_loader_f);
        }
    };
    // Started first, the other run waits at record 2 until the loader has reached record 5. Both
    // are then in the middle of loading, and the loader makes the count of journals. In the
    // opposite order the loader is already paused when this run starts, so this run counts at its
    // own record 1.
    if (!loader_first)
        other.ao_status = [&](const QString& texto) {
            if (texto == "Importado registro 2 de 3") {
                other_paused.set_value();
                in_time(loader_paused_f);
            }
        };
    else
        other.ao_status = [&](const QString& texto) {
            if (texto == "Importado registro 1 de 3")
                journals_while_both_load = diarios_encontrados().size();
        };
    std::thread loader_thread, other_thread;
    const auto start_loader = [&] { loader_thread = std::thread([&] { run(loader); }); };
    const auto start_other = [&] { other_thread = std::thread([&] { run(other_params, other); }); };
    bool paused = false;
    if (loader_first) {
        // The second run is started only after the first has reached its pause, which fixes who
        // takes the tag first.
        start_loader();
        paused = in_time(loader_paused_f);
        start_other();
    } else {
        start_other();
        paused = in_time(other_paused_f);
        start_loader();
    }
    // The loader is still waiting, so the queries below see the database after the other run has
    // been undone or completed but before the loader has finished.
    other_thread.join();
    // The other run has ended; every record the loader sent so far (five at least, more
    // when they were on their way) still carries the loader's own tag.
    const int loader_sent = db_->sql("select count(*) from cdrs where numero_b = '4133'").toInt();
    const QString loader_tag = loader_first ? tag : QString("07032007140510");
    const int loader_tagged = db_->sql("select count(*) from cdrs where numero_b = '4133' and "
                                       "rml_ult_compartilhamento = '" +
                                       loader_tag + "'")
                                  .toInt();
    resume_loader.set_value();
    loader_thread.join();
    // No check that can return stands before the two joins: destroying a thread that is still
    // joinable ends the whole process.
    QVERIFY(paused);
    QCOMPARE(journals_while_both_load, std::size_t(2));

    QVERIFY2(loader_sent >= 5, qPrintable(QString::number(loader_sent)));
    // Equal counts show that the other run's ending, whether an undoing or a clearing of tags,
    // touched none of the loader's rows.
    QCOMPARE(loader_tagged, loader_sent);
    QCOMPARE(loader.mensagens(), QStringList());
    QCOMPARE(other.mensagens().size(), other_fails ? 1 : 0);
    // The count of a column skips nulls, so the 0 means that no tag is left. A failed other run
    // has no group 5000 at all, since its records were removed.
    QCOMPARE(db_->rows("select numero_b, count(*), count(rml_ult_compartilhamento) from cdrs "
                       "group by numero_b order by numero_b"),
             other_fails ? QList<QStringList>({{"4133", "12", "0"}})
                         : QList<QStringList>({{"4133", "12", "0"}, {"5000", "3", "0"}}));
    const QString other_tag = loader_first ? QString("07032007140510") : tag;
    QCOMPARE(db_->rows("select arquivo, conta_route from contas_telefonicas order by arquivo"),
             other_fails
                 ? QList<QStringList>({{"chamadas.mdb", loader_tag}})
                 : QList<QStringList>({{"chamadas.mdb", loader_tag}, {"outra.mdb", other_tag}}));
    QVERIFY(diarios_encontrados().empty());
}

void TestImportRun::no_period_data()
{
    QTest::addColumn<std::vector<Linha>>("rows");
    QTest::newRow("no rows") << std::vector<Linha>{};
    QTest::newRow("all start dates null")
        << std::vector<Linha>{linha("2200", null), linha("2201", null)};
}

// An empty table and a table with only null dates end the same way: there is no earliest date, so
// no period, and the run stops before writing a bill or a tariff.
void TestImportRun::no_period()
{
    QFETCH(std::vector<Linha>, rows);
    write_source({chamadas(rows)});
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(),
             QStringList({"mensagem erro [Erro] O período da conta não pode ser formado: a "
                          "coluna \"Data\" da tabela \"Chamadas\" não tem nenhuma data."}));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from tarifacao").toInt(), 1);
    // The header and the earliest date. Nothing was written with the tag, so nothing is
    // deleted: a delete by a tag the run has not made its own could hit another run's rows.
    QCOMPARE(statement_log().size(), 2);
}

void TestImportRun::period_compares_dates_as_dates()
{
    // As text, "5/1/2006" is the largest and "10/12/2005" the smallest but one.
    write_source({chamadas({linha("2200", text("5/1/2006")), linha("2201", text("28/1/2006")),
                            linha("2202", text("10/12/2005")), linha("2203", text("1/1/2006"))},
                           Jet4Type::Text)});
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(), QStringList());
    // Compared as dates, 10/12/2005 is the earliest and 28/1/2006 the latest. Compared as text,
    // the period would have started at 1/1/2006 and ended at 5/1/2006.
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY'), to_char(data_fim, "
                       "'DD/MM/YYYY') from contas_telefonicas"),
             QList<QStringList>({{"10/12/2005", "28/01/2006"}}));

    write_source({chamadas({linha("2200", text("5/1/2006")), linha("2201", text("sem data"))},
                           Jet4Type::Text)});
    db_->sql("delete from contas_telefonicas");
    Janela bad;
    run(bad);
    QCOMPARE(bad.mensagens(),
             QStringList({"mensagem erro [Erro] O período da conta não pode ser formado: A data "
                          "\"sem data\" é inválida: não tem dia, mês e ano separados por \"/\"."}));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
}

// The table is built by hand because date and time share one column. Both parameters name
// DataHora, and the run takes the time of day from the same value: 14:05:09 plus 90 seconds ends
// at 14:06:39, and a value without a time starts at midnight.
void TestImportRun::one_column_for_date_and_time()
{
    Jet4Table table;
    table.name = "Chamadas";
    table.columns = {{"NumeroB", Jet4Type::Text},
                     {"Ramal", Jet4Type::Text},
                     {"DataHora", Jet4Type::DateTime},
                     {"Duracao", Jet4Type::Long},
                     {"Custo", Jet4Type::Currency}};
    table.rows = {
        {text("4133"), text("2200"), date(2006, 1, 5, QTime(14, 5, 9)), std::int64_t(90),
         jet4_currency("1")},
        {text("4134"), text("2201"), date(2006, 1, 28), std::int64_t(30), jet4_currency("1")}};
    write_source({table});
    parametros_importacao p = params();
    p.coluna_data_inicio = p.coluna_hora_inicio = "DataHora";
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens(), QStringList());
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY HH24:MI:SS'), to_char(data_fim, "
                       "'DD/MM/YYYY HH24:MI:SS') from cdrs order by codigo"),
             QList<QStringList>({{"05/01/2006 14:05:09", "05/01/2006 14:06:39"},
                                 {"28/01/2006 00:00:00", "28/01/2006 00:00:30"}}));
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY'), to_char(data_fim, "
                       "'DD/MM/YYYY') from contas_telefonicas"),
             QList<QStringList>({{"05/01/2006", "28/01/2006"}}));
}

// A line is written when the extension changes, not for each record, so 2201 gets one line for its
// record before 2200 and one for the three after it. The total counts distinct extensions instead:
// 2201, 2203, a10 and A10 make 4. The empty extension gets neither a line nor a count.
void TestImportRun::unregistered_extensions()
{
    grava_ini("debugar", "0", "quorvel.ini"); // no statement log
    // Sorted by the stored extension: an empty one first, then "22 01" (2201 once its blank
    // is gone), 2200 (registered), 2201 three times, 2202 (registered), 2203, and "a10" and
    // "A10", which the source orders as equal and the check tells apart.
    write_source({chamadas({linha("2201", date(2006, 1, 5)), linha("2202", date(2006, 1, 5)),
                            linha("2201", date(2006, 1, 6)), linha("", date(2006, 1, 5)),
                            linha("2201", date(2006, 1, 7)), linha("2203", date(2006, 1, 7)),
                            linha("22 01", date(2006, 1, 8)), linha("2200", date(2006, 1, 8)),
                            linha("a10", date(2006, 1, 9)), linha("A10", date(2006, 1, 9))})});
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(), QStringList());
    // 2201 again after the registered 2200: a second line, and still one extension counted.
    QCOMPARE(run_log().mid(1),
             QStringList({"Ramal 2201 não está cadastrado.\r", "Ramal 2201 não está cadastrado.\r",
                          "Ramal 2203 não está cadastrado.\r", "Ramal a10 não está cadastrado.\r",
                          "Ramal A10 não está cadastrado.\r",
                          "Importação concluída: 10 registros importados, 0 não importados, 4 "
                          "ramais não cadastrados."}));
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_numero_a = '2201' and grp_codigo is "
                      "null")
                 .toInt(),
             4);

    QVERIFY(!QFile::exists(folder_->filePath("log.sql")));
}

// A duration that is not a plain decimal number leaves its record out with a line in the run log.
// A missing called number leaves it out as well, because importar_numero_b_nulo is false, but
// without a line. Neither stops the run: 7 bad durations and 2 missing numbers give the 9 left out
// of 14.
void TestImportRun::left_out_records()
{
    // One registered extension, so the records keep the file's order.
    write_source({chamadas({
        linha("2200", date(2006, 1, 5), "abc"),
        linha("2200", date(2006, 1, 5), "1e3"),
        linha("2200", date(2006, 1, 5), "nan"),
        linha("2200", date(2006, 1, 5), "inf"),
        linha("2200", date(2006, 1, 5), "0x10"),
        linha("2200", date(2006, 1, 5), " 42 "),
        linha("2200", date(2006, 1, 5), "+1.5"),
        linha("2200", date(2006, 1, 5), "90", "1", null),
        linha("2200", date(2006, 1, 5), "90", "1", text("")),
        linha("2200", date(2006, 1, 5), "-7"),
        linha("2200", date(2006, 1, 5), "1.2.3"),
        linha("2200", date(2006, 1, 5), "."),
        linha("2200", date(2006, 1, 5), ".5"),
        linha("2200", date(2006, 1, 5), "5."),
    })});
    parametros_importacao p = params();
    p.importar_numero_b_nulo = false;
    Janela janela;
    run(p, janela);
    QCOMPARE(janela.mensagens(), QStringList());
    // Durations are rounded to whole seconds: +1.5 is stored as 2 and .5 as 1. Blanks around the
    // number, a leading plus, a negative value and a missing digit on one side of the dot are all
    // accepted.
    QCOMPARE(db_->rows("select extract(epoch from data_fim - data_inicio)::int from cdrs order "
                       "by codigo"),
             QList<QStringList>({{"42"}, {"2"}, {"-7"}, {"1"}, {"5"}}));
    QCOMPARE(run_log().mid(1),
             QStringList({"Registro 1 não importado: duração inválida (abc).",
                          "Registro 2 não importado: duração inválida (1e3).",
                          "Registro 3 não importado: duração inválida (nan).",
                          "Registro 4 não importado: duração inválida (inf).",
                          "Registro 5 não importado: duração inválida (0x10).",
                          "Registro 11 não importado: duração inválida (1.2.3).",
                          "Registro 12 não importado: duração inválida (.).",
                          "Importação concluída: 5 registros importados, 9 não importados, 0 "
                          "ramais não cadastrados."}));
    // Every record's insert is in the statement log, sent or not.
    QCOMPARE(statement_log().filter(QRegularExpression("^insert into cdrs")).size(), 14);
    QVERIFY(janela.eventos.contains("status Importado registro 14 de 14"));
}

// The four good rows all mean 90 seconds in their own unit: 90 as it stands, 1.5 or 1,5 minutes
// times 60, and 00:01:30 as one minute and 30 seconds. That is why one expected end, 14:06:39,
// serves them all.
void TestImportRun::durations_in_three_units_data()
{
    QTest::addColumn<int>("formato");
    QTest::addColumn<QString>("duracao");
    QTest::addColumn<QString>("error"); // the start of the message; empty: the run completes
    QTest::newRow("seconds") << 0 << "90"
                             << "";
    QTest::newRow("minutes") << 1 << "1.5"
                             << "";
    QTest::newRow("minutes with a comma") << 1 << "1,5"
                                          << "";
    QTest::newRow("hh:mi:ss") << 2 << "00:01:30"
                              << "";
    QTest::newRow("hh:mi:ss not a number")
        << 2 << "1:xx:00"
        << "Não foi possível importar o registro 1 da origem (ramal \"2201\", início "
           "\"05/01/2006 14:05:09\").\nA duração \"1:xx:00\" é inválida";
}

void TestImportRun::durations_in_three_units()
{
    QFETCH(int, formato);
    QFETCH(QString, duracao);
    QFETCH(QString, error);
    // An unregistered extension: its check comes before the duration is converted.
    write_source({chamadas({linha("2201", date(2006, 1, 5), duracao.toUtf8().constData())})});
    parametros_importacao p = params();
    p.formato_duracao = formato;
    Janela janela;
    run(p, janela);
    QCOMPARE(run_log().value(1), "Ramal 2201 não está cadastrado.\r");
    if (!error.isEmpty()) {
        QCOMPARE(janela.mensagens().size(), 1);
        QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] " + error),
                 qPrintable(janela.mensagens()[0]));
        QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
        return;
    }
    QCOMPARE(janela.mensagens(), QStringList());
    QCOMPARE(db_->rows("select to_char(data_inicio, 'DD/MM/YYYY HH24:MI:SS'), to_char(data_fim, "
                       "'DD/MM/YYYY HH24:MI:SS') from cdrs"),
             QList<QStringList>({{"05/01/2006 14:05:09", "05/01/2006 14:06:39"}}));
}

void TestImportRun::codes_start_at_one_and_a_lone_tariff_is_reused_data()
{
    QTest::addColumn<bool>("conta_fatura_set");
    QTest::addColumn<QString>("name"); // of the call type and its tariff
    QTest::newRow("Conta_Fatura set") << true << tipo_nome;
    // Without the setting, the name still has the blank that joins it to the operator.
    QTest::newRow("Conta_Fatura missing") << false << " Operadora X";
}

// The first run starts from empty tables, so tariff and call type both get code 1. The second
// finds a tariff but no call type and has to reuse the one and create the other.
void TestImportRun::codes_start_at_one_and_a_lone_tariff_is_reused()
{
    QFETCH(bool, conta_fatura_set);
    QFETCH(QString, name);
    if (!conta_fatura_set) {
        QVERIFY(QFile::remove(folder_->filePath("quorvel.ini")));
        grava_ini("debugar", "1", "quorvel.ini");
    }
    write_source({chamadas({linha("2200", date(2006, 1, 5))})});
    db_->sql("delete from tipos_ligacao_teste");
    db_->sql("delete from tarifacao");
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens(), QStringList());
    QCOMPARE(db_->rows("select codigo, nome_configuracao from tarifacao"),
             QList<QStringList>({{"1", name}}));
    QCOMPARE(db_->rows("select codigo, descricao, codigo_tarif from tipos_ligacao_teste"),
             QList<QStringList>({{"1", name, "1"}}));

    // A tariff of that name without its call type: only the call type is made.
    db_->sql("delete from cdrs");
    // Without this the bill of the first run would still be registered and the run would ask, with
    // no answer prepared.
    db_->sql("delete from contas_telefonicas");
    db_->sql("delete from tipos_ligacao_teste");
    // Code 5 tells a reused tariff from a new one: reuse gives 5 in the call type and in the
    // record, while a new tariff would add a second row.
    db_->sql("update tarifacao set codigo = 5");
    Janela again;
    run(again);
    QCOMPARE(again.mensagens(), QStringList());
    QCOMPARE(db_->rows("select codigo from tarifacao"), QList<QStringList>({{"5"}}));
    QCOMPARE(db_->rows("select codigo, codigo_tarif from tipos_ligacao_teste"),
             QList<QStringList>({{"1", "5"}}));
    QCOMPARE(db_->rows("select tarif_codigo, codigo_tipo_ligacao from cdrs"),
             QList<QStringList>({{"5", "1"}}));
}

void TestImportRun::looked_up_columns_are_indexed()
{
    const QList<QPair<QString, QString>> columns{
        {"ramais", "numero_a"},
        {"usuarios", "rml_numero_a"},
        {"tarifacao", "nome_configuracao"},
        {"tipos_ligacao_teste", "descricao"},
        {"operadoras_teste", "descricao"},
        {"cdrs", "rml_ult_compartilhamento"},
    };
    // The pattern asks for a definition that ends in the column alone in parentheses, so an index
    // over several columns does not count. The comparison with 1 also fails on a second index of
    // the same column.
    for (const auto& [table, column] : columns)
        QVERIFY2(db_->sql("select count(*) from pg_indexes where tablename = '" + table +
                          "' and indexdef like '%(" + column + ")'")
                         .toInt() == 1,
                 qPrintable(table + "." + column));
}

void TestImportRun::source_file_rewritten_during_the_run_data()
{
    QTest::addColumn<bool>("at_the_question"); // else at the top of the second record
    QTest::addColumn<bool>("replaced");        // a new file renamed over the path, not rewritten
    QTest::newRow("rewritten in place while the question is open") << true << false;
    QTest::newRow("rewritten in place at record 2") << false << false;
    QTest::newRow("replaced by another file at record 2") << false << true;
}

void TestImportRun::source_file_rewritten_during_the_run()
{
    QFETCH(bool, at_the_question);
    QFETCH(bool, replaced);
    write_source({chamadas(twelve_records())});
    // The first file's bill is registered already, so the run asks before it goes on.
    db_->sql("insert into contas_telefonicas (codigo, operadora, data_inicio, data_fim) values "
             "(7, 1, '2006-01-05', '2006-01-16')");
    // Changes the source in one of two ways. Writing to mdb_ changes the contents at the path,
    // while the rename puts a different file under the same name. std::rename replaces an existing
    // target on POSIX systems, which QFile::rename refuses to do. A failed rename throws, because
    // the test would otherwise go on with an unchanged file.
    const auto another_bill = [this, replaced] {
        const std::vector<Jet4Table> other{
            chamadas({linha("4400", date(2006, 2, 1)), linha("4401", date(2006, 2, 2))})};
        if (!replaced)
            return write_jet4_mdb(mdb_, other);
        write_jet4_mdb(mdb_ + ".novo", other);
        if (std::rename(QFile::encodeName(mdb_ + ".novo").constData(),
                        QFile::encodeName(mdb_).constData()) != 0)
            throw std::runtime_error("rename failed");
    };
    Janela janela;
    janela.respostas = {true};
    if (at_the_question)
        janela.ao_perguntar = another_bill;
    else
        janela.a_cada_passe = [&](int passe) {
            // The passes are counted through the run: the first belongs to the opening status, and
            // then there is one at the top of each record, so pass 3 falls at the top of record 2.
            if (passe == 3) // "Inicializando...", record 1, record 2
                another_bill();
        };
    run(janela);

    // Then what became of the records sent before the check, when their answers were in.
    const QString stopped = "mensagem erro [Erro] O arquivo de origem " + mdb_ +
                            " foi regravado, substituído ou removido durante a importação, e o "
                            "que se leu dele já não é um arquivo só. Importe-o de novo quando "
                            "ninguém mais o estiver gravando.";
    // The note is optional because the number of records stored when the change is noticed depends
    // on timing, and at the question nothing had been written. When there is one, it has the
    // singular or the plural form and mentions the bill header too.
    static const QRegularExpression removed_note(
        "^(\n\n(O registro já gravado foi removido\\.|Os [0-9]+ registros já gravados foram "
        "removidos\\.) A conta cadastrada por esta importação também foi removida\\.)?$");
    const QString box = janela.mensagens().last();
    QVERIFY2(box.startsWith(stopped) && removed_note.match(box.mid(stopped.size())).hasMatch(),
             qPrintable(box));
    QVERIFY(!janela.eventos.contains("status Importação concluída"));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->rows("select codigo from contas_telefonicas"), QList<QStringList>({{"7"}}));
}

// Ends the run's database session at the top of record 2. The message must name that record and
// its extension 2301, and give the advice on a lost connection right after them.
void TestImportRun::connection_lost_at_a_record()
{
    write_source({chamadas(twelve_records())});
    Janela janela;
    janela.a_cada_passe = [this](int passe) {
        if (passe == 3) // "Inicializando...", record 1, record 2: the run's backend ends
            db_->sql("select count(pg_terminate_backend(pid)) from pg_stat_activity where datname "
                     "= current_database() and pid <> pg_backend_pid()");
    };
    // One record at a time, so the break falls at record 2 exactly: pipelined, record 1's
    // answers may still be on their way when the backend ends, and the break is then its.
    run(params(), janela, one_record_at_a_time());
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(janela.mensagens()[0].startsWith(
                 "mensagem erro [Erro] Não foi possível importar o registro 2 da origem (ramal "
                 "\"2301\", início \"06/01/2006 14:05:09\").\nA conexão com o banco de "
                 "faturamento se perdeu. Confira a rede e o servidor e importe de novo.\n"),
             qPrintable(janela.mensagens()[0]));
}

void TestImportRun::pipelined_run_equals_one_at_a_time_data()
{
    QTest::addColumn<std::vector<Linha>>("rows");
    QTest::addColumn<int>("refused"); // the record whose insert the database refuses; 0: none
    QTest::addColumn<QStringList>("unregistered_lines");
    QTest::addColumn<int>("loaded");

    // The refused positions are chosen around a window of 256 in a file of 300: first, inside,
    // last of the window, first one past it, and last of the file.
    QTest::newRow("failure at the first record")
        << distinct_extensions() << 1 << QStringList() << 0;
    QTest::newRow("failure inside the window")
        << distinct_extensions() << 100 << QStringList() << 0;
    QTest::newRow("failure at the window's last record")
        << distinct_extensions() << 256 << QStringList() << 0;
    QTest::newRow("failure just past the window")
        << distinct_extensions() << 257 << QStringList() << 0;
    QTest::newRow("failure at the last record")
        << distinct_extensions() << 300 << QStringList() << 0;
    // One extension runs across the window's edge and still gets a single line, so the comparison
    // with the previous extension must not start afresh when the window is full.
    QTest::newRow("unregistered stretch across the window's edge")
        << unregistered_stretch_across_the_edge() << 0
        << QStringList({"Ramal 2201 não está cadastrado.\r"}) << 300;
    QTest::newRow("NULO and bad durations inside the window")
        << left_out_inside_the_window() << 0 << QStringList() << 294;
    // What is drained after the failure holds a record that sent nothing: draining must not
    // wait for an answer to it.
    std::vector<Linha> left_out_behind_the_failure = distinct_extensions();
    // Element 2 is record 3, and its column 0 is the called number. With importar_numero_b_nulo
    // false it is left out, so it takes a place in the window behind the refused record 2 without
    // having sent anything.
    left_out_behind_the_failure[2][0] = null;
    QTest::newRow("failure with a left-out record in flight behind it")
        << left_out_behind_the_failure << 2 << QStringList() << 0;
}

// The pipelined record loop against the loop of one statement at a time (what every ODBC
// connection runs) on the same file: the same rows, logs, progress and messages; after a
// failure, the statement log holds the inserts sent past the failing record besides.
void TestImportRun::pipelined_run_equals_one_at_a_time()
{
    QFETCH(std::vector<Linha>, rows);
    QFETCH(int, refused);
    QFETCH(QStringList, unregistered_lines);
    QFETCH(int, loaded);
    write_source({chamadas(rows)});
    // Record n of distinct_extensions has the extension 10000 + n, so refusing one extension
    // refuses exactly one record: 100 gives 10100.
    const QString refused_ramal = QString::number(10000 + refused);
    parametros_importacao p = params();
    p.importar_numero_b_nulo = false;

    // The reference run gets a database of its own. In a shared one, the second run would find the
    // first one's bill and tag and would not start from the same state.
    ScratchDatabase reference_db;
    if (refused)
        refuse_insert_of(reference_db, refused_ramal);
    edicao one_at_a_time = edicao_completa();
    one_at_a_time.registros_em_voo = 0;
    parametros_importacao reference_p = p;
    reference_p.banco = reference_db.banco();
    Janela reference_window;
    run(reference_p, reference_window, one_at_a_time);
    // Collected before the second run starts, because both write their logs to the same folder.
    const Rastro reference = rastro(reference_window, reference_db, folder_->path());

    if (refused)
        refuse_insert_of(*db_, refused_ramal);
    Janela janela;
    run(p, janela);
    Rastro pipelined = rastro(janela, *db_, folder_->path());

    // The same message but for the count of rows removed: the pipelined run also removes the
    // records it had sent past the failing one.
    static const QRegularExpression removed_note(
        "\n\n(Os [0-9.]+ registros já gravados foram removidos\\.|O registro já gravado foi "
        "removido\\.) A conta cadastrada por esta importação também foi removida\\.$");
    const auto without_note = [](QStringList boxes) {
        for (QString& box : boxes)
            box.remove(removed_note);
        return boxes;
    };
    QCOMPARE(without_note(pipelined.mensagens), without_note(reference.mensagens));
    // In the reference run exactly refused - 1 records come before the failure, so its note can be
    // checked to the number: 99 for record 100, and the singular wording for record 2. At record 1
    // there is no such count to check.
    if (refused > 1)
        QVERIFY2(reference.mensagens.join("").contains(
                     refused == 2 ? QString("\n\nO registro já gravado foi removido.")
                                  : QString("\n\nOs %1 registros já gravados foram removidos.")
                                        .arg(QLocale(QLocale::Portuguese, QLocale::Brazil)
                                                 .toString(refused - 1))),
                 qPrintable(reference.mensagens.join("")));
    QCOMPARE(without_note(pipelined.status), without_note(reference.status));
    QCOMPARE(pipelined.log_txt, reference.log_txt);
    QCOMPARE(pipelined.cdrs, reference.cdrs);
    QCOMPARE(pipelined.contas, reference.contas);
    // The loop did run ahead: the first progress shows once the window is full.
    QCOMPARE(reference.passes_before_first_progress, 2); // "Inicializando...", record 1
    // One pass for the opening status and one for each of the 256 records sent before the first
    // progress shows. The loop of one at a time shows its first progress after 2 passes.
    QVERIFY2(pipelined.passes_before_first_progress >= 1 + 256,
             qPrintable(QString::number(pipelined.passes_before_first_progress)));

    const auto is_insert = [](const QString& entry) {
        return entry.startsWith("insert into cdrs");
    };
    if (refused) {
        // The refused record is the one named, however many were sent after it, with the
        // database's own reason.
        QCOMPARE(pipelined.mensagens.size(), 1);
        // Record n is dated 1 + n % 28 January, which keeps the day between 1 and 28: for 257 that
        // is 257 % 28 = 5, so 06/01/2006.
        const QString named =
            QStringLiteral("mensagem erro [Erro] Não foi possível importar o registro %1 da origem "
                           "(ramal \"%2\", início \"%3 14:05:09\").\nO banco de faturamento "
                           "recusou a inclusão do registro na tabela cdrs.\n")
                .arg(refused)
                .arg(refused_ramal,
                     QDate(2006, 1, 1 + refused % 28).toString(QStringLiteral("dd/MM/yyyy")));
        QVERIFY2(pipelined.mensagens[0].startsWith(named) &&
                     pipelined.mensagens[0].contains("registro recusado"),
                 qPrintable(pipelined.mensagens[0]));
        QVERIFY(pipelined.status.contains(
                    QStringLiteral("status Importado registro %1 de 300").arg(refused - 1)) ||
                refused == 1);
        QVERIFY(!pipelined.status.contains(
            QStringLiteral("status Importado registro %1 de 300").arg(refused)));
        QCOMPARE(pipelined.cdrs, QList<QStringList>());
        // Header, one line for each record up to the refused one, none after it, and the
        // line of the undoing.
        QCOMPARE(pipelined.log_txt.size(), 1 + refused + 1);
        // The inserts sent past the refused record, within the window, and nothing else.
        const qsizetype first_extra = [&] {
            // As many inserts as the refused record's number are shared with the reference run,
            // which stopped at that record. The insert after them is the first extra one; if there
            // is none, as at record 300, the end of the log is returned and nothing is removed.
            int inserts = 0;
            for (qsizetype i = 0; i < pipelined.log_sql.size(); ++i)
                if (is_insert(pipelined.log_sql[i]) && ++inserts > refused)
                    return i;
            return pipelined.log_sql.size();
        }();
        const qsizetype extra = std::count_if(pipelined.log_sql.begin() + first_extra,
                                              pipelined.log_sql.end(), is_insert);
        // At most 256 records can follow the refused one before its answer is read, and no more
        // than the file still holds: 256 for record 1, 200 for record 100, 44 for record 256 and 0
        // for record 300. A left-out record counts too, since its insert is logged although not
        // sent.
        QCOMPARE(extra, std::min<qsizetype>(256, 300 - refused));
        // Removes one unbroken stretch. If any other statement stood among the extra inserts, the
        // comparison of the two logs below would fail.
        pipelined.log_sql.remove(first_extra, extra);
    } else {
        QCOMPARE(pipelined.mensagens, QStringList());
        QCOMPARE(pipelined.cdrs.size(), qsizetype(loaded));
        QCOMPARE(pipelined.log_txt.filter("Ramal "), unregistered_lines);
    }
    QCOMPARE(pipelined.log_sql, reference.log_sql);
}

// The run's backend is terminated while records are on their way: the run ends by undoing,
// with the database's reason, and the window is given back.
void TestImportRun::backend_killed_inside_the_pipeline()
{
    write_source({chamadas(distinct_extensions())});
    Janela janela;
    janela.a_cada_passe = [this](int passes) {
        // At pass 100 the loop is still well short of 256 records in flight, so the session ends
        // while the run is sending ahead and has not yet filled its window.
        if (passes == 100)
            test::terminate_backends(db_->name());
    };
    run(janela);
    QCOMPARE(janela.mensagens().size(), 1);
    // The wording depends on which side reports the break, PostgreSQL's "terminating connection"
    // or libpq's guess that the server terminated abnormally; this part is common to both.
    QVERIFY2(janela.mensagens()[0].startsWith("mensagem erro [Erro] ") &&
                 janela.mensagens()[0].contains("terminat"),
             qPrintable(janela.mensagens()[0]));
    QCOMPARE(janela.eventos.mid(janela.eventos.size() - 2), QStringList({"status ", "habilita"}));
    // No run-log line for a record whose answers never came (99 were sent before), and the
    // undoing's line last.
    QVERIFY(run_log().filter(QRegularExpression("^Ramal ")).size() <= 99);
    QVERIFY2(run_log().last().startsWith("Importação desfeita: "), qPrintable(run_log().last()));
    // Undone over a new connection: the records sent past the break and the bill header too.
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestImportRun)
#include "test_import_run.moc"
