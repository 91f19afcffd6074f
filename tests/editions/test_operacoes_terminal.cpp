// The run's operations on a terminal: what the status line, the progress bar and the message
// boxes become, and how the one question is answered. A clock set by the test stands in for
// the time that passes between records.

#include "editions/operacoes_terminal.h"

#include <QTest>

using namespace quorvel;

// Each test drives the operations through a sequence of status, progress and message calls and
// compares the exact text left in strings that stand for standard output and standard error. QTest
// calls the function ending in `_data` first and then runs the function of the same name once for
// each row it added.
class TestOperacoesTerminal : public QObject
{
    Q_OBJECT

private slots:
    void progress_on_a_terminal();
    void progress_without_a_terminal();
    void message_boxes_data();
    void message_boxes();
    void question_data();
    void question();
};

namespace {

// Owns the strings, the streams over them and the clock. The operations it hands out keep pointers
// to the streams and to this object, so it must outlive them. The strings are declared before the
// streams because members are built in that order.
struct Terminal
{
    QString saida, erros, entrada;
    QTextStream saida_stream{&saida}, erros_stream{&erros}, entrada_stream{&entrada};
    qint64 agora = 0;

    // One flag says for both directions whether they are terminals. An empty `resposta` means that
    // no answer was given beforehand.
    operacoes_janela operacoes(bool no_terminal, std::optional<bool> resposta = std::nullopt)
    {
        terminal t;
        t.saida = &saida_stream;
        t.erros = &erros_stream;
        t.entrada = &entrada_stream;
        t.saida_no_terminal = no_terminal;
        t.entrada_no_terminal = no_terminal;
        t.resposta = resposta;
        t.milissegundos = [this] { return agora; };
        return operacoes_terminal(t);
    }

    // One record of the loop, as the run reports it.
    void registro(const operacoes_janela& o, qint64 ms, int lido, int total)
    {
        // The clock moves first, since both calls below may read it.
        agora = ms;
        o.define_status(QStringLiteral("Importado registro %1 de %2").arg(lido).arg(total));
        o.mostra_progresso(lido, total);
    }
};

} // namespace

void TestOperacoesTerminal::progress_on_a_terminal()
{
    Terminal t;
    const operacoes_janela o = t.operacoes(true);
    o.define_status("Inicializando...");
    t.registro(o, 0, 1, 1000);
    t.registro(o, 50, 2, 1000); // within a tenth of a second: not redrawn
    // 500 records in 2 s give 250 a second, and the 500 still to come need 2 s more, shown as
    // 0:02. The last record, 1000 in 2.001 s, rounds to 500 a second.
    t.registro(o, 2000, 500, 1000);
    t.registro(o, 2001, 1000, 1000); // the last one always shows
    o.define_status("Importação concluída");
    // Clearing the bar adds nothing to the output.
    o.mostra_progresso(0, 0);
    t.saida_stream.flush();
    // `\r` goes back to the start of the line and `\x1b[K` erases what is left of a longer text
    // before it. Only the last record ends its line.
    QCOMPARE(t.saida, "Inicializando...\n"
                      "\rImportado registro 1 de 1000\x1b[K"
                      "\rImportado registro 500 de 1000 (250 registros/s, faltam 0:02)\x1b[K"
                      "\rImportado registro 1000 de 1000 (500 registros/s)\x1b[K\n"
                      "Importação concluída\n");
    QCOMPARE(t.erros, QString());
}

void TestOperacoesTerminal::progress_without_a_terminal()
{
    Terminal t;
    const operacoes_janela o = t.operacoes(false);
    o.define_status("Inicializando...");
    // Lines are at least five seconds apart, so 0, 4999 and 6000 ms print nothing. At 5000 ms the
    // rate is 200 a second, and 999000 records then need 4995 s, which is 1:23:15.
    t.registro(o, 0, 1, 1000000);
    t.registro(o, 4999, 2, 1000000);
    t.registro(o, 5000, 1000, 1000000);
    t.registro(o, 6000, 1200, 1000000);
    t.registro(o, 10000, 2000, 1000000);
    t.registro(o, 10001, 1000000, 1000000); // the result line follows at once
    o.define_status("Erro, as alterações estão sendo desfeitas...");
    // A box goes to the error stream, while the status before it stays on the output.
    o.mostra_mensagem("ERROR: x", tipo_mensagem::erro_critico, "Erro");
    o.define_status(QString());
    o.mostra_progresso(0, 0);
    t.saida_stream.flush();
    QCOMPARE(t.saida, "Inicializando...\n"
                      "Importado registro 1000 de 1000000 (200 registros/s, faltam 1:23:15)\n"
                      "Importado registro 2000 de 1000000 (200 registros/s, faltam 1:23:10)\n"
                      "Erro, as alterações estão sendo desfeitas...\n");
    QCOMPARE(t.erros, "Erro: ERROR: x\n");
}

void TestOperacoesTerminal::message_boxes_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("linha");
    QTest::newRow("a check, under the application's title")
        << "Selecione o tipo" << int(tipo_mensagem::ok) << QString()
        << "quorvel: Selecione o tipo\n";
    // A run of line breaks becomes one blank, but the two blanks after "ERROR:" are kept.
    QTest::newRow("an error of several lines")
        << "ERROR:  recusado\n\nNão foi possível desfazer a importação: x\nOs registros com a "
           "marca de execução 07032007140509 continuam na tabela cdrs."
        << int(tipo_mensagem::erro_critico) << "Erro"
        << "Erro: ERROR:  recusado Não foi possível desfazer a importação: x Os registros com a "
           "marca de execução 07032007140509 continuam na tabela cdrs.\n";
}

void TestOperacoesTerminal::message_boxes()
{
    QFETCH(QString, texto);
    QFETCH(int, tipo);
    QFETCH(QString, titulo);
    QFETCH(QString, linha);
    Terminal t;
    QVERIFY(t.operacoes(true).mostra_mensagem(texto, tipo_mensagem(tipo), titulo));
    QCOMPARE(t.erros, linha);
    QCOMPARE(t.saida, QString());
}

void TestOperacoesTerminal::question_data()
{
    QTest::addColumn<int>("resposta"); // -1 none given, 0 --nao, 1 --sim
    QTest::addColumn<bool>("no_terminal");
    QTest::addColumn<QString>("digitado");
    QTest::addColumn<bool>("sim");
    QTest::addColumn<QString>("depois");
    // The typed text contradicts the given answer in these two rows, which shows that the given
    // answer wins.
    QTest::newRow("--sim") << 1 << true << "n\n" << true << " Sim (--sim)\n";
    QTest::newRow("--nao") << 0 << true << "s\n" << false << " Não (--nao)\n";
    QTest::newRow("no terminal") << -1 << false << "s\n"
                                 << false
                                 << " Não (sem terminal para perguntar; --sim responde Sim)\n";
    QTest::newRow("asked, s") << -1 << true << "s\n" << true << " [s/N] ";
    QTest::newRow("asked, Sim") << -1 << true << " Sim \n" << true << " [s/N] ";
    QTest::newRow("asked, Enter") << -1 << true << "\n" << false << " [s/N] ";
    // With nothing to read, the question counts as answered No.
    QTest::newRow("asked, end of input") << -1 << true << "" << false << " [s/N] ";
}

void TestOperacoesTerminal::question()
{
    QFETCH(int, resposta);
    QFETCH(bool, no_terminal);
    QFETCH(QString, digitado);
    QFETCH(bool, sim);
    QFETCH(QString, depois);
    Terminal t;
    t.entrada = digitado;
    const operacoes_janela o =
        t.operacoes(no_terminal, resposta < 0 ? std::nullopt : std::optional<bool>(resposta == 1));
    const QString pergunta = "Esta conta já foi cadastrada, deseja prosseguir?";
    QCOMPARE(o.mostra_mensagem(pergunta, tipo_mensagem::sim_nao, QString()), sim);
    // The question and what follows it go to the error stream, so redirected output stays free of
    // them.
    QCOMPARE(t.erros, "quorvel: " + pergunta + depois);
}

QTEST_GUILESS_MAIN(TestOperacoesTerminal)
#include "test_operacoes_terminal.moc"
