// A run of the full edition that fails, is closed or is killed: its undoing, what undoing
// reports when it fails too, what follows completion, and the recovery of a killed run at the
// next start.

#include "import/import_run_fixture.h"

class TestImportUndoing : public QObject, public ImportRunFixture
{
    Q_OBJECT

private slots:
    // QtTest finds init and cleanup as private slots of the test class and calls them around each
    // test function and data row. The fixture's functions are not slots of this class, so they are
    // forwarded by hand.
    void init() { ImportRunFixture::init(); }
    void cleanup() { ImportRunFixture::cleanup(); }
    void failure_at_the_tenth_record();
    void undoing_that_fails_data();
    void undoing_that_fails();
    void undoing_that_fails_after_the_window_closed();
    void undoing_that_fails_before_any_record();
    void window_failing_after_the_completion();
    void journal_that_stays_after_the_completion();
    void undoing_with_a_statement_log_that_cannot_grow();
    void window_closed_during_the_run();
    void run_killed_then_the_next_start();
    void run_killed_during_its_completion();
    void the_offer_of_an_interrupted_run_data();
    void the_offer_of_an_interrupted_run();
    void an_offer_without_its_password_leaves_the_run();
};

// Inserts are sent ahead of their answers, so the refusal of record 10 arrives when 11 and 12 are
// already on their way. Undoing therefore deletes by tag instead of record by record, and the
// message counts the 9 accepted records, not the 12 sent.
void TestImportUndoing::failure_at_the_tenth_record()
{
    write_source({chamadas(twelve_records())});
    refuse_tenth_insert(*db_);
    Janela janela;
    run(janela);

    QCOMPARE(janela.mensagens(),
             QStringList({"mensagem erro [Erro] Não foi possível importar o registro 10 da origem "
                          "(ramal \"2309\", início \"14/01/2006 14:05:09\").\nO banco de "
                          "faturamento recusou a inclusão do registro na tabela cdrs.\ndécimo "
                          "registro recusado\n\nOs 9 registros já gravados foram removidos. A "
                          "conta cadastrada por esta importação também foi removida."}));
    // Progress follows the server's answers: with twelve sent and nine accepted, record 9 is the
    // last one reported.
    QVERIFY(janela.eventos.contains("status Importado registro 9 de 12"));
    QVERIFY(!janela.eventos.contains("status Importado registro 10 de 12"));
    // The last four events fix the order: undoing is announced before it starts, the box comes
    // once its result is known, then the status is cleared and the window enabled again.
    QCOMPARE(janela.eventos.mid(janela.eventos.size() - 4),
             QStringList({"status Erro, as alterações estão sendo desfeitas...",
                          janela.mensagens()[0], "status ", "habilita"}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    // The call type inserted by the run stays. Undoing removes call records and the bill header,
    // which carry the tag, and leaves this row in place.
    QCOMPARE(
        db_->sql("select count(*) from tipos_ligacao_teste where descricao = '" + tipo_nome + "'")
            .toInt(),
        1);
    const QStringList statements = statement_log();
    // All twelve were sent before the tenth's answer came back.
    QCOMPARE(statements.filter(QRegularExpression("^insert into cdrs")).size(), 12);
    // Call records go before the bill header, so that a failure between the two deletes cannot
    // leave records without their header. Nothing is sent after them.
    QCOMPARE(statements.mid(statements.size() - 2),
             QStringList({"delete from cdrs where RML_ULT_COMPARTILHAMENTO='" + tag + "'",
                          "delete from contas_telefonicas where CONTA_ROUTE='" + tag + "'"}));
    // Its header, a line for each of the ten (unregistered) extensions, no summary,
    // and the line that says the run was undone.
    QCOMPARE(run_log().size(), 12);
    // With the header at index 0 and the extensions at 1 to 10, the tenth record's extension is at
    // index 10 and the undoing line at 11.
    QVERIFY(run_log()[10].startsWith("Ramal 2309 "));
    // The log keeps one line per entry, so the line breaks of the message in the box appear here
    // as spaces.
    QVERIFY2(run_log().last().startsWith(
                 "Importação desfeita: Não foi possível importar o registro 10 da origem (ramal "
                 "\"2309\", início \"14/01/2006 14:05:09\"). O banco de faturamento recusou a "
                 "inclusão do registro na tabela cdrs. décimo registro recusado"),
             qPrintable(run_log().last()));

    // The next attempt finds no bill of that period, so it asks nothing.
    db_->sql("drop trigger recusa_decimo on cdrs");
    Janela again;
    run(again);
    QCOMPARE(again.mensagens(), QStringList());
    // Leftovers of the first attempt would show in these counts: nine surviving records would make
    // 21 instead of 12, and a surviving header would make 2 instead of 1.
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 12);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

// Each row names the table whose delete is refused and what must follow from it: the tables named
// in the message, the statements offered for removing the rows by hand, and the number of rows
// really left.
void TestImportUndoing::undoing_that_fails_data()
{
    QTest::addColumn<QString>("refused"); // the table whose delete the database refuses
    QTest::addColumn<QString>("kept");    // where the message says rows remain
    QTest::addColumn<QString>("deletes"); // how the message ends: how to remove them
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<int>("rows");
    const QString cdrs_delete = "delete from cdrs where RML_ULT_COMPARTILHAMENTO='" + tag + "';";
    const QString header_delete = "delete from contas_telefonicas where CONTA_ROUTE='" + tag + "';";
    // The header stays with the call records it belongs to.
    QTest::newRow("call records")
        << "cdrs"
        << "\nContinuam no banco de faturamento as linhas com a marca de execução " + tag +
               " na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na tabela "
               "contas_telefonicas (coluna CONTA_ROUTE).\n"
        << cdrs_delete.chopped(1) + "; " + header_delete
        << "select count(*) from cdrs where rml_ult_compartilhamento = '" + tag + "'" << 9;
    // Here the call records are already deleted when the header's delete is refused, so the
    // message must name one table. The leading ": " in the expected ending proves that no cdrs
    // statement stands before the header's.
    QTest::newRow("bill header")
        << "contas_telefonicas"
        << "\nContinuam no banco de faturamento as linhas com a marca de execução " + tag +
               " na tabela contas_telefonicas (coluna CONTA_ROUTE).\n"
        << ": " + header_delete
        << "select count(*) from contas_telefonicas where conta_route = '" + tag + "'" << 1;
}

// Two failures in a row, the tenth insert and then a delete, must reach the operator in a single
// box: first why the import stopped, then why undoing failed, where rows remain and how to remove
// them.
void TestImportUndoing::undoing_that_fails()
{
    QFETCH(QString, refused);
    QFETCH(QString, kept);
    QFETCH(QString, deletes);
    QFETCH(QString, remaining);
    QFETCH(int, rows);
    write_source({chamadas(twelve_records())});
    refuse_tenth_insert(*db_);
    db_->sql("create function recusa_exclusao() returns trigger language plpgsql as $$ begin "
             "raise exception 'exclusão recusada'; end $$");
    // A row trigger fires once a matching row is found, and its exception cancels the whole delete
    // statement. So all 9 records stay, or the 1 header, never a part of them.
    db_->sql("create trigger recusa_exclusao before delete on " + refused +
             " for each row execute function recusa_exclusao()");
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens().size(), 1);
    const QString shown = janela.mensagens()[0];
    QVERIFY2(shown.startsWith("mensagem erro [Erro] Não foi possível importar o registro 10 "),
             qPrintable(shown));
    const qsizetype undoing =
        shown.indexOf("\n\nNão foi possível desfazer a importação: exclusão recusada");
    // indexOf gives -1 when the text is missing, and 0 would mean that the original error was not
    // shown before it.
    QVERIFY2(undoing > 0, qPrintable(shown));
    QVERIFY2(shown.contains(kept), qPrintable(shown));
    QVERIFY2(shown.endsWith(deletes), qPrintable(shown));
    // The window is enabled again even when undoing fails, otherwise the operator would be left
    // with a dead form.
    QCOMPARE(janela.eventos.last(), "habilita");
    QCOMPARE(db_->sql(remaining).toInt(), rows);
}

// The box comes after a close too: the operator must learn where the rows remain.
void TestImportUndoing::undoing_that_fails_after_the_window_closed()
{
    write_source({chamadas(twelve_records())});
    db_->sql("create function recusa_exclusao() returns trigger language plpgsql as $$ begin "
             "raise exception 'exclusão recusada'; end $$");
    // A statement trigger refuses the delete however many rows it matches, so the test does not
    // depend on how many records had arrived when the window closed.
    db_->sql("create trigger recusa_exclusao before delete on cdrs for each statement execute "
             "function recusa_exclusao()");
    Janela janela;
    janela.fechar_apos_eventos = 4;
    run(janela);
    QCOMPARE(janela.mensagens().size(), 1);
    const QString shown = janela.mensagens()[0];
    // The close itself is given as the cause, in the place where a failed insert would stand. When
    // undoing succeeds after a close, no box appears at all.
    QVERIFY2(shown.startsWith("mensagem erro [Erro] a janela foi fechada durante a importação."
                              "\n\nNão foi possível desfazer a importação: exclusão recusada") &&
                 shown.contains(" na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na tabela "
                                "contas_telefonicas (coluna CONTA_ROUTE).\n"),
             qPrintable(shown));
    // The exact count is left open: records are sent ahead of their answers, so how many are
    // stored at the close depends on timing.
    QVERIFY(db_->sql("select count(*) from cdrs").toInt() > 0);
}

// The bill header is written, the call type is refused before the first record, and every
// delete is refused: only the header is named as left, since no call record was sent.
void TestImportUndoing::undoing_that_fails_before_any_record()
{
    write_source({chamadas(twelve_records())});
    db_->sql("create function recusa() returns trigger language plpgsql as $$ begin raise "
             "exception 'recusado'; end $$");
    db_->sql("create trigger recusa_tipo before insert on tipos_ligacao_teste for each row "
             "execute function recusa()");
    // Statement triggers fire even when a delete matches no row, so a delete sent to cdrs would be
    // refused here too. The message must still leave cdrs out.
    for (const char* table : {"cdrs", "contas_telefonicas"})
        db_->sql(QStringLiteral("create trigger recusa_exclusao before delete on %1 for each "
                                "statement execute function recusa()")
                     .arg(table));
    Janela janela;
    run(janela);
    QCOMPARE(janela.mensagens().size(), 1);
    const QString shown = janela.mensagens()[0];
    QVERIFY2(
        shown.contains("\nContinuam no banco de faturamento as linhas com a marca de "
                       "execução " +
                       tag + " na tabela contas_telefonicas (coluna CONTA_ROUTE).\n") &&
            shown.endsWith(": delete from contas_telefonicas where CONTA_ROUTE='" + tag + "';"),
        qPrintable(shown));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

// The window fails as it shows the summary, after the completion update took effect: the
// run is complete, nothing is undone, and no undoing is announced.
void TestImportUndoing::window_failing_after_the_completion()
{
    write_source({chamadas(twelve_records())});
    Janela janela;
    // The exception is thrown from the status callback, at the first text that is shown after the
    // database has accepted the completion.
    janela.ao_status = [](const QString& texto) {
        if (texto.startsWith("Importação concluída"))
            throw std::runtime_error("a janela falhou");
    };
    // The run is called directly because its return value is checked below. The clock callback
    // returns the fixed time press, which makes the start time known in advance.
    const fim_importacao fim = executa_importacao(
        params(), edicao_completa(), janela.operacoes(), [] { return press; }, nullptr,
        short_waits);
    QCOMPARE(int(fim), int(fim_importacao::concluida));
    QCOMPARE(janela.mensagens(), QStringList());
    QVERIFY(!janela.eventos.contains("status Erro, as alterações estão sendo desfeitas..."));
    // Completion clears the tag of the call records. A null in this column is therefore the sign
    // of a finished import, and a delete by tag no longer reaches these rows.
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(),
             12);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

// The journal cannot be removed once the completion took effect (a folder stands where the
// file was, put there while the update runs): the import stands, and the box says why the
// journal is left.
void TestImportUndoing::journal_that_stays_after_the_completion()
{
    write_source({chamadas(twelve_records())});
    // The trigger holds the completion update open for one second, which gives the swapper thread
    // time to see the journal's new phase and replace the file.
    db_->sql("create function conclusao_lenta() returns trigger language plpgsql as $$ begin "
             "perform pg_sleep(1); return null; end $$");
    db_->sql("create trigger conclusao_lenta after update on cdrs for each statement execute "
             "function conclusao_lenta()");
    // The path can be worked out before the run because the journal is named after the tag, which
    // the test knows beforehand.
    const QString journal = folder_->filePath(arquivo_diario(tag));
    // Both flags are shared between the test and the swapper thread, hence atomic: swapped reports
    // success, stop ends the polling.
    std::atomic<bool> swapped = false, stop = false;
    std::thread swapper([&] {
        while (!stop && !swapped) {
            QFile file(journal);
            // The journal is marked as completing before the update finishes, so this text appears
            // while the trigger is still sleeping. Swapping earlier would disturb the run in
            // another phase.
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("fase=concluindo")) {
                file.close();
                // The folder gets a file inside because an empty one could still be removed by a
                // plain directory delete. swapped becomes true only if the rename, the folder and
                // the inner file all succeed.
                swapped = QFile::rename(journal, journal + ".antes") && QDir().mkdir(journal) &&
                          QFile(journal + "/dentro").open(QIODevice::WriteOnly);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Janela janela;
    const fim_importacao fim = executa_importacao(
        params(), edicao_completa(), janela.operacoes(), [] { return press; }, nullptr,
        short_waits);
    // stop has to be set before the join: a swapper that never saw the completing phase would
    // otherwise poll forever and the test would hang.
    stop = true;
    swapper.join();
    QVERIFY(swapped);
    QCOMPARE(int(fim), int(fim_importacao::concluida));
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(
        janela.mensagens()[0].contains("A importação foi concluída: os registros estão no "
                                       "banco de faturamento (Importação concluída: 12 "
                                       "registros importados") &&
            janela.mensagens()[0].contains("Mas:\nNão foi possível apagar o diário da importação"),
        qPrintable(janela.mensagens()[0]));
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(),
             12);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

// Here the failure comes from the run's own log instead of the server. Failing to log a statement
// stops the import, but failing to log a delete must not stop the undoing, or rows would remain
// because of a full disk.
void TestImportUndoing::undoing_with_a_statement_log_that_cannot_grow()
{
    write_source({chamadas(twelve_records())});
    Janela janela;
    {
        // The statement log reaches this size within the first inserts; the run log does not.
        const FileSizeLimit limit(4000);
        // The limit lives in this inner block, so it covers the run and nothing of the checks that
        // follow.
        run(janela);
    }
    QCOMPARE(janela.mensagens().size(), 1);
    QVERIFY2(janela.mensagens()[0].startsWith(
                 "mensagem erro [Erro] Não foi possível gravar no arquivo de log \"" +
                 QDir::toNativeSeparators(folder_->filePath("log.sql")) + "\""),
             qPrintable(janela.mensagens()[0]));
    // Progress on the first record proves that the log filled up in the middle of the import, when
    // there were already rows to remove.
    QVERIFY(janela.eventos.contains("status Importado registro 1 de 12"));
    // The undoing could not log its deletes, and sent them all the same.
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QVERIFY(!statement_log().last().startsWith("delete from"));
    QCOMPARE(janela.eventos.last(), "habilita");
}

void TestImportUndoing::window_closed_during_the_run()
{
    write_source({chamadas(twelve_records())});
    Janela janela;
    janela.fechar_apos_eventos = 4; // "Inicializando..." and three records
    run(janela);
    // Closing the window is the operator's own choice, so a successful undoing is silent. The
    // reason goes to the run log alone.
    QCOMPARE(janela.mensagens(), QStringList());
    QVERIFY(janela.eventos.contains("status Importado registro 2 de 12"));
    QVERIFY(!janela.eventos.contains("status Importado registro 3 de 12"));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QCOMPARE(janela.eventos.last(), "habilita");
    // A later reader of the run log knows that the lines above belong to rows that are gone.
    QCOMPARE(run_log().last(), "Importação desfeita: a janela foi fechada durante a importação.");
    // A finished undoing also removes the journal. If it stayed, the next start would offer to
    // undo a run that has no rows left.
    QVERIFY(importacoes_interrompidas().empty());
}

// SIGKILL gives a process no chance to clean up, so the run happens in a child and this process
// plays the next start. The first start gets a wrong password and must change nothing; the second
// gets the right one and undoes the run.
void TestImportUndoing::run_killed_then_the_next_start()
{
    write_source({chamadas(twelve_records())});
    QProcess child;
    // The child is this same executable. After the mode come the folder, the database, the source
    // file and the record at which it reports and waits to be killed, here the seventh.
    child.start(QCoreApplication::applicationFilePath(),
                {"--run-until-killed", folder_->path(), db_->banco(), mdb_, "7"});
    QVERIFY(child.waitForReadyRead(60000));
    QCOMPARE(child.readLine(), QByteArray("at record\n"));
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(10000));
    // CrashExit confirms that the child died from the signal. A normal exit would mean that it had
    // ended on its own and perhaps undone its rows.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // What the killed run left: its rows with its tag, named in the run log and the journal.
    QCOMPARE(db_->sql("select count(*) from cdrs where rml_ult_compartilhamento = '" + tag + "'")
                 .toInt(),
             7);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas where conta_route = '" + tag + "'")
                 .toInt(),
             1);
    QCOMPARE(run_log().first(), header);
    // The journal alone must be enough to find the run again: its tag, database, user, edition,
    // start time and source file are read back here.
    const std::vector<diario_importacao> found = importacoes_interrompidas();
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(found[0].marca, tag);
    QCOMPARE(found[0].banco, db_->banco());
    QCOMPARE(found[0].usuario, test::billing_server().user);
    QCOMPARE(found[0].edicao, "quorvel5");
    QCOMPARE(found[0].inicio, press);
    const QString journal = QString::fromLatin1([&] {
        QFile f(folder_->filePath(arquivo_diario(tag)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    // The journal names the user and the database but must not hold the password, which is why the
    // next start has to ask for it.
    QVERIFY(!journal.contains(test::billing_server().password));

    QCOMPARE(found[0].arquivo, mdb_);

    // The next start: the password is asked (a wrong one first), then what the run left is
    // counted and the operator asked, in plain words first.
    QStringList passwords{"errada", test::billing_server().password};
    // The credentials passed in must come from the journal; others are answered like a cancelled
    // prompt. Each call takes the next password, so the first offer gets the wrong one and the
    // second the right one, and a third call would find the list empty.
    const auto ask_password =
        [&](const credenciais_faturamento& sem_senha) -> std::optional<QString> {
        if (sem_senha.usuario != test::billing_server().user || sem_senha.banco != db_->banco())
            return std::nullopt;
        return passwords.takeFirst();
    };
    const QString which = "A importação do arquivo " + mdb_ + " iniciada em 07/03/2007 às 14:05:09";
    const QString details = "Detalhes: marca de execução " + tag + ", banco " + db_->banco() +
                            ", usuário " + test::billing_server().user +
                            "; linhas na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na "
                            "tabela contas_telefonicas (coluna CONTA_ROUTE).";
    Janela start;
    // A yes is prepared but must not be used: with a wrong password nothing can be counted, so the
    // error comes instead of the question.
    start.respostas = {true};
    oferece_desfazer_interrompidas(start.operacoes(), ask_password);
    QCOMPARE(start.mensagens().size(), 1);
    // The server's own words stand between the start and the end of the message and vary with its
    // setup, so only the two ends are compared.
    QVERIFY2(start.mensagens()[0].startsWith("mensagem erro [Erro] Não foi possível desfazer a "
                                             "importação do arquivo " +
                                             mdb_ + " iniciada em 07/03/2007 às 14:05:09: ") &&
                 start.mensagens()[0].endsWith("Ela será oferecida de novo na próxima vez que o "
                                               "programa começar.\n\n" +
                                               details),
             qPrintable(start.mensagens()[0]));
    QCOMPARE(importacoes_interrompidas().size(), size_t(1)); // offered again next time

    Janela next_start;
    next_start.respostas = {true};
    oferece_desfazer_interrompidas(next_start.operacoes(), ask_password);
    // The question gives the counts before anything is deleted, and the second box gives what was
    // removed. Both must say 7 records and 1 bill.
    QCOMPARE(next_start.mensagens(),
             QStringList(
                 {"mensagem sim_nao [] " + which +
                      " foi interrompida antes do fim: desfazê-la remove os 7 registros "
                      "que ela gravou e a conta que ela cadastrou.\n\nDeseja desfazê-la "
                      "agora?\n\n" +
                      details,
                  "mensagem ok [] " + which + " foi desfeita: 7 registros e 1 conta removidos."}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
    QVERIFY(importacoes_interrompidas().empty());
    // The result is added to the log of the killed run itself, so that whoever reads its earlier
    // lines learns that those rows are gone.
    QCOMPARE(run_log().last(), "Importação interrompida aos 07/03/2007 14:05:09 (marca de "
                               "execução " +
                                   tag +
                                   ") desfeita: 7 registros excluídos da tabela cdrs e 1 da "
                                   "tabela contas_telefonicas.");
}

// Killed while its completion update is on its way: the update still takes effect in the
// server, so the run is complete, and the next start must not undo it nor delete its bill.
void TestImportUndoing::run_killed_during_its_completion()
{
    write_source({chamadas(twelve_records())});
    // Three seconds in the trigger against the one second waited below: the kill lands with about
    // two seconds of the update still to go.
    db_->sql("create function conclusao_lenta() returns trigger language plpgsql as $$ begin "
             "perform pg_sleep(3); return null; end $$");
    db_->sql("create trigger conclusao_lenta after update on cdrs for each statement execute "
             "function conclusao_lenta()");
    QProcess child;
    // This mode goes on after reporting. Record 12 is the last, so what follows the report is the
    // completion update.
    child.start(QCoreApplication::applicationFilePath(),
                {"--run-on-after-record", folder_->path(), db_->banco(), mdb_, "12"});
    QVERIFY(child.waitForReadyRead(60000));
    QCOMPARE(child.readLine(), QByteArray("at record\n"));
    QThread::msleep(1000); // the completion update is waiting in its trigger
    child.kill();          // SIGKILL
    QVERIFY(child.waitForFinished(10000));
    // The server finishes the update without its client, some time after the kill, so the rows are
    // polled for up to ten seconds. Starting the recovery earlier would test a different state.
    QTRY_COMPARE_WITH_TIMEOUT(
        db_->sql("select count(*) from cdrs where rml_ult_compartilhamento is null").toInt(), 12,
        10000);
    const std::vector<diario_importacao> found = importacoes_interrompidas();
    QCOMPARE(found.size(), size_t(1));
    // The journal can only say that completion had begun, not whether it took effect. The next
    // start must look at the rows to decide.
    QVERIFY(found[0].concluindo());

    Janela start;
    start.respostas = {true};
    oferece_desfazer_interrompidas(start.operacoes(),
                                   [](const credenciais_faturamento&) -> std::optional<QString> {
                                       return test::billing_server().password;
                                   });
    // Nothing to undo: no question, only what was found.
    QCOMPARE(start.mensagens(),
             QStringList({"mensagem ok [] A importação do arquivo " + mdb_ +
                          " iniciada em 07/03/2007 às 14:05:09 já estava concluída: nada foi "
                          "removido. A conta continua cadastrada."}));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 12);
    // The bill header keeps its tag after completion, unlike the call records. A tagged header is
    // thus no proof of an unfinished run, and deleting by tag here would remove the bill of a
    // complete import.
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas where conta_route = '" + tag + "'")
                 .toInt(),
             1);
    QVERIFY(importacoes_interrompidas().empty());
    QCOMPARE(run_log().last(), "Importação iniciada aos 07/03/2007 14:05:09 (marca de execução " +
                                   tag + ") já estava concluída: nada foi excluído.");
}

// These rows vary the wording with what was left: plural with a thousands separator (23763 becomes
// 23.763), singular, no records at all, and no file name. The compact edition writes no bill
// header, so its details mention cdrs alone.
void TestImportUndoing::the_offer_of_an_interrupted_run_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("cdrs");
    QTest::addColumn<qint64>("contas");
    QTest::addColumn<QString>("offer");
    const QString both = "Detalhes: marca de execução 07032007140509, banco ORACLE_FAT, usuário "
                         "scott; linhas na tabela cdrs (coluna RML_ULT_COMPARTILHAMENTO) e na "
                         "tabela contas_telefonicas (coluna CONTA_ROUTE).";
    const QString cdrs_only = "Detalhes: marca de execução 07032007140509, banco ORACLE_FAT, "
                              "usuário scott; linhas na tabela cdrs (coluna "
                              "RML_ULT_COMPARTILHAMENTO).";
    // It starts with the full stop that ends the sentence before it, so the offers below are
    // written without one.
    const QString asked = ".\n\nDeseja desfazê-la agora?\n\n";
    QTest::newRow("full edition, thousands of records")
        << "quorvel5"
        << "/contas/chamadas.mdb" << qint64(23763) << qint64(1)
        << "A importação do arquivo /contas/chamadas.mdb iniciada em 07/03/2007 às 14:05:09 foi "
           "interrompida antes do fim: desfazê-la remove os 23.763 registros que ela gravou e a "
           "conta que ela cadastrou" +
               asked + both;
    QTest::newRow("compact edition: its own table only")
        << "quorvel"
        << "/contas/chamadas.mdb" << qint64(1) << qint64(0)
        << "A importação do arquivo /contas/chamadas.mdb iniciada em 07/03/2007 às 14:05:09 foi "
           "interrompida antes do fim: desfazê-la remove o registro que ela gravou" +
               asked + cdrs_only;
    QTest::newRow("only the bill header written")
        << "quorvel5"
        << "/contas/chamadas.mdb" << qint64(0) << qint64(1)
        << "A importação do arquivo /contas/chamadas.mdb iniciada em 07/03/2007 às 14:05:09 foi "
           "interrompida antes do fim: nenhum registro ficou gravado; desfazê-la remove a conta "
           "que ela cadastrou" +
               asked + both;
    // With an empty file name the words about the file drop out of the sentence, and zero in both
    // counts gives the text that nothing was stored.
    QTest::newRow("a journal that names no file")
        << "quorvel5"
        << "" << qint64(0) << qint64(0)
        << "A importação iniciada em 07/03/2007 às 14:05:09 foi interrompida antes do fim: nada "
           "dela ficou gravado no banco de faturamento" +
               asked + both;
}

// Journal and counts are filled in by hand, so the wording is checked without running an import,
// and large counts cost nothing.
void TestImportUndoing::the_offer_of_an_interrupted_run()
{
    QFETCH(QString, edition);
    QFETCH(QString, file);
    QFETCH(qint64, cdrs);
    QFETCH(qint64, contas);
    QFETCH(QString, offer);
    diario_importacao run;
    run.marca = "07032007140509";
    run.banco = "ORACLE_FAT";
    run.usuario = "scott";
    run.edicao = edition;
    run.inicio = QDateTime(QDate(2007, 3, 7), QTime(14, 5, 9));
    run.arquivo = file;
    resultado_recuperacao left;
    left.cdrs = cdrs;
    left.contas = contas;
    QCOMPARE(descricao_interrompida(run, left), offer);
}

// The operator cancels the password: nothing is counted or deleted, the run is offered again.
void TestImportUndoing::an_offer_without_its_password_leaves_the_run()
{
    // The journal is written directly, with no import behind it: the offer must stop at the
    // password, before any row would matter.
    diario_importacao diario{tag, db_->banco(), test::billing_server().user, "quorvel5", press};
    diario.arquivo = mdb_;
    grava_diario(diario);
    Janela start;
    oferece_desfazer_interrompidas(start.operacoes(),
                                   [](const credenciais_faturamento&) { return std::nullopt; });
    QCOMPARE(start.mensagens(), QStringList());
    // The journal has to survive the cancel, since it is what makes the next start offer the run
    // again.
    QCOMPARE(importacoes_interrompidas().size(), size_t(1));
}

// Decides between two roles. With one of the two child modes and its four values, argc is 6 and
// the process runs an import for a parent test; otherwise it runs the tests. The modes must be
// checked before qExec, which would take them for its own options.
int main(int argc, char* argv[])
{
    // Needed before either role: the tests ask it for the path of the executable they start as a
    // child.
    QCoreApplication application(argc, argv);
    const bool goes_on = argc == 6 && qstrcmp(argv[1], "--run-on-after-record") == 0;
    if (goes_on || (argc == 6 && qstrcmp(argv[1], "--run-until-killed") == 0))
        return run_until_killed(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]), goes_on);
    TestImportUndoing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_import_undoing.moc"
