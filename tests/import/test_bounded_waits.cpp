// Every wait of a run is bounded and lets the window's events pass: a network that goes
// silent, a backend that stops, a lock that another session holds, a close while a statement
// waits. The faults are real: a proxy that stops forwarding, SIGSTOP of the run's backend,
// a lock held by another session of the test server.

#include "editions/edicao.h"
#include "import/importacao.h"
#include "import/previa_importacao.h"
#include "import/recuperacao.h"
#include "jet4_writer/bill_table.h"
#include "jet4_writer/jet4_writer.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "reference_lists/reference_lists.h"
#include "run_support.h"
#include "support/billing_faults.h"
#include "support/billing_server.h"
#include "support/tcp_proxy.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::press;
using test::run_params;

namespace {

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// A bill of `count` call records, all on different days of January 2006.
void write_bill(const QString& path, int count)
{
    std::vector<Jet4Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({QStringLiteral("4133"), QString::number(2300 + i % 50),
                        jet4_date_time(QDate(2006, 1, 1 + i % 28), QTime(0, 0)),
                        QStringLiteral("14:05:09"), QStringLiteral("90"), jet4_currency("1.5")});
    write_jet4_mdb(path, {bill_table(std::move(rows))});
}

// Short bounds, so that each fault costs the suite a few seconds: a silent server is given
// up after 1 s of lock wait plus 1.5 s, undoing gets 2 s.
tempos_execucao short_bounds()
{
    tempos_execucao t;
    t.espera_bloqueio = 1000ms;
    t.prazo_desfazer = 2000ms;
    t.pausa_entre_tentativas = 100ms;
    t.espera_conexao = 1000ms;
    t.rede_silenciosa = 3000ms;
    t.folga_resposta = 1500ms;
    return t;
}

// The window: the times of its passes over events, its status lines and boxes, and what
// happens at a given pass (a fault made real before record k - 1 is sent).
struct Janela
{
    std::vector<Clock::time_point> passes;
    QStringList status;
    QStringList mensagens;
    std::optional<Clock::time_point> undoing_since;
    int fault_at_pass = -1;
    std::function<void()> fault;
    std::function<bool()> close_wanted = [] { return false; };
    std::function<void()> while_asking;
    bool answer = true;

    operacoes_janela operacoes()
    {
        operacoes_janela o;
        o.mostra_mensagem = [this](const QString& texto, tipo_mensagem tipo, const QString&) {
            mensagens << texto;
            if (tipo == tipo_mensagem::sim_nao && while_asking)
                while_asking();
            return tipo != tipo_mensagem::sim_nao || answer;
        };
        o.define_status = [this](const QString& texto) {
            status << texto;
            if (texto.startsWith(QStringLiteral("Erro, as alterações")) && !undoing_since)
                undoing_since = Clock::now();
        };
        o.processa_eventos = [this] {
            passes.push_back(Clock::now());
            if (int(passes.size()) == fault_at_pass && fault)
                fault();
        };
        o.fechamento_pedido = [this] { return close_wanted(); };
        return o;
    }

    // The longest time between two passes over events from `since` to the start of undoing.
    double longest_gap_after(Clock::time_point since) const
    {
        double longest = 0;
        for (size_t i = 1; i < passes.size(); ++i)
            if (passes[i - 1] >= since && (!undoing_since || passes[i] <= *undoing_since))
                longest = std::max(longest, seconds_between(passes[i - 1], passes[i]));
        return longest;
    }
};

// A network namespace of the test's own, linked to the test's namespace by a veth pair of
// 10.213.N.1 (here) and 10.213.N.2 (there). Taking its end of the link down makes the far
// address vanish as a pulled cable does: no reset, no error, packets simply go nowhere.
class NetworkNamespace
{
public:
    NetworkNamespace()
        : name_(QStringLiteral("qv%1").arg(::getpid())),
          here_(QStringLiteral("qvh%1").arg(::getpid())),
          there_(QStringLiteral("qvn%1").arg(::getpid())),
          subnet_(QStringLiteral("10.213.%1").arg(::getpid() % 250))
    {
        ready_ = ip({"netns", "add", name_}) &&
                 ip({"link", "add", here_, "type", "veth", "peer", "name", there_}) &&
                 ip({"link", "set", there_, "netns", name_}) &&
                 ip({"addr", "add", subnet_ + ".1/30", "dev", here_}) &&
                 ip({"link", "set", here_, "up"}) &&
                 ip({"-n", name_, "addr", "add", subnet_ + ".2/30", "dev", there_}) &&
                 ip({"-n", name_, "link", "set", there_, "up"});
    }
    ~NetworkNamespace()
    {
        ip({"netns", "del", name_}); // takes the pair with it
        ip({"link", "del", here_});
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool ready() const { return ready_; }
    const QString& name() const { return name_; }
    QString far_address() const { return subnet_ + ".2"; }
    void cut() { ip({"-n", name_, "link", "set", there_, "down"}); }

private:
    static bool ip(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QString name_, here_, there_, subnet_;
    bool ready_ = false;
};

} // namespace

class TestBoundedWaits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void silent_faults_data();
    void silent_faults();
    void server_address_gone();
    void close_honoured_while_a_statement_waits();
    void failure_behind_a_lock_is_not_waited_out();
    void connection_cut_during_the_question();
    void reads_of_the_billing_database_are_bounded_data();
    void reads_of_the_billing_database_are_bounded();

private:
    QString banco_through(const test::TcpProxy& proxy) const
    {
        return QStringLiteral("postgresql://127.0.0.1:%1/%2").arg(proxy.port()).arg(db_->name());
    }
    // Rows the run wrote under its tag: its call records and its bill header. The header is
    // written before the first record, so a run cut off before the server took any of its
    // pipelined records still leaves it.
    int tagged_rows() const
    {
        return db_
            ->sql("select (select count(*) from cdrs where rml_ult_compartilhamento is not "
                  "null) + (select count(*) from contas_telefonicas)")
            .toInt();
    }

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<test::ScratchDatabase> db_;
    std::unique_ptr<test::TcpProxy> proxy_;
    QString mdb_;
    qint64 stopped_backend_ = 0;
};

void TestBoundedWaits::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    set_program_folder(folder_->path());
    grava_ini("Conta_Fatura", "Fatura", "quorvel.ini");
    db_ = std::make_unique<test::ScratchDatabase>();
    const auto server = test::billing_server();
    proxy_ = std::make_unique<test::TcpProxy>(server.host, server.port);
    mdb_ = folder_->filePath("chamadas.mdb");
    write_bill(mdb_, 300);
}

void TestBoundedWaits::cleanup()
{
    if (stopped_backend_) {
        ::kill(pid_t(stopped_backend_), SIGCONT);
        stopped_backend_ = 0;
    }
    proxy_.reset();
    test::terminate_backends(db_->name());
    db_.reset();
    set_program_folder({});
    folder_.reset();
}

void TestBoundedWaits::silent_faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("end");        // fim_importacao
    QTest::addColumn<bool>("rows_left"); // call records with the run's tag stay
    QTest::addColumn<double>("bound");   // seconds from the fault to the run's end
    QTest::addColumn<int>("connect_ms"); // the bound of opening a connection
    // Given up after 2.5 s of silence; undoing then has 2 s; 1.5 s of margin on top.
    QTest::newRow("network silent, back for a fresh connection")
        << "proxy" << int(fim_importacao::desfeita) << false << 2.5 + 1.5 << 1000;
    QTest::newRow("network silent for every connection, undoing's included")
        << "proxy for all" << int(fim_importacao::desfazer_falhou) << true << 2.5 + 2.0 + 1.5
        << 1000;
    // Undoing's time ends its reconnect, however long an opening may take otherwise.
    QTest::newRow("undoing reconnects to a silent server, opening bound past its time")
        << "proxy for all" << int(fim_importacao::desfazer_falhou) << true << 2.5 + 2.0 + 1.5
        << 10000;
    // A stopped backend cannot be ended, and might still take its statements in flight: undoing
    // decides nothing until it is gone, and says what is left.
    QTest::newRow("backend stopped with SIGSTOP")
        << "sigstop" << int(fim_importacao::desfazer_falhou) << true << 2.5 + 2.0 + 1.5 << 1000;
}

void TestBoundedWaits::silent_faults()
{
    QFETCH(QString, fault);
    QFETCH(int, end);
    QFETCH(bool, rows_left);
    QFETCH(double, bound);
    QFETCH(int, connect_ms);
    tempos_execucao bounds = short_bounds();
    bounds.espera_conexao = std::chrono::milliseconds(connect_ms);
    Janela janela;
    Clock::time_point fault_made;
    janela.fault_at_pass = 40; // record 39 of 300 is about to be sent
    janela.fault = [&] {
        if (fault == QLatin1String("sigstop")) {
            stopped_backend_ =
                db_->sql("select pid from pg_stat_activity where application_name = 'quorvel' "
                         "and datname = current_database()")
                    .toLongLong();
            QVERIFY(stopped_backend_ > 0);
            ::kill(pid_t(stopped_backend_), SIGSTOP);
        } else {
            proxy_->go_silent(fault == QLatin1String("proxy for all"));
        }
        fault_made = Clock::now();
    };
    const fim_importacao fim = executa_importacao(
        run_params(banco_through(*proxy_), mdb_), edicao_completa(), janela.operacoes(),
        [] { return press; }, nullptr, bounds);
    const double took = seconds_between(fault_made, Clock::now());

    QCOMPARE(int(fim), end);
    QVERIFY2(took < bound, qPrintable(QString::number(took)));
    QVERIFY2(janela.longest_gap_after(fault_made) < 0.3,
             qPrintable(QString::number(janela.longest_gap_after(fault_made))));
    QCOMPARE(janela.mensagens.size(), 1);
    QVERIFY2(janela.mensagens[0].contains(QStringLiteral("O banco de faturamento não respondeu")),
             qPrintable(janela.mensagens[0]));
    QCOMPARE(tagged_rows() > 0, rows_left);
    QCOMPARE(importacoes_interrompidas().empty(), !rows_left);
}

void TestBoundedWaits::server_address_gone()
{
    NetworkNamespace network;
    if (!network.ready())
        QSKIP("making a network namespace needs root (ip netns)");
    const auto server = test::billing_server();
    const test::TcpProxy far(server.host, server.port, network.far_address(), network.name());
    tempos_execucao bounds = short_bounds();
    bounds.folga_resposta = 60000ms; // only the connection's own detection can end the wait
    Janela janela;
    Clock::time_point cut;
    janela.fault_at_pass = 40;
    janela.fault = [&] {
        network.cut();
        cut = Clock::now();
    };
    const QString banco =
        QStringLiteral("postgresql://%1:%2/%3").arg(far.address()).arg(far.port()).arg(db_->name());
    const fim_importacao fim = executa_importacao(
        run_params(banco, mdb_), edicao_completa(), janela.operacoes(), [] { return press; },
        nullptr, bounds);
    const double took = seconds_between(cut, Clock::now());

    // Broken within the 3 s of a silent network (by the TCP user time-out, or keepalives
    // with a few seconds' more), then undoing's 2 s of reconnecting to the silent address.
    QCOMPARE(int(fim), int(fim_importacao::desfazer_falhou));
    QVERIFY2(took < 3.0 + 3.0 + 2.0 + 1.5, qPrintable(QString::number(took)));
    QVERIFY2(janela.longest_gap_after(cut) < 0.3,
             qPrintable(QString::number(janela.longest_gap_after(cut))));
    QCOMPARE(janela.mensagens.size(), 1);
    QVERIFY2(janela.mensagens[0].contains(
                 QStringLiteral("A conexão com o banco de faturamento se perdeu")),
             qPrintable(janela.mensagens[0]));
    QVERIFY(tagged_rows() > 0);
    QCOMPARE(importacoes_interrompidas().size(), size_t(1));
}

void TestBoundedWaits::close_honoured_while_a_statement_waits()
{
    tempos_execucao bounds = short_bounds();
    bounds.folga_resposta = 60000ms; // only the close can end this wait
    Janela janela;
    std::optional<Clock::time_point> silent_since;
    std::optional<Clock::time_point> closed_at;
    janela.fault_at_pass = 40;
    janela.fault = [&] {
        proxy_->go_silent(false);
        silent_since = Clock::now();
    };
    janela.close_wanted = [&] {
        if (!closed_at && silent_since && Clock::now() - *silent_since > 500ms)
            closed_at = Clock::now();
        return closed_at.has_value();
    };
    const fim_importacao fim = executa_importacao(
        run_params(banco_through(*proxy_), mdb_), edicao_completa(), janela.operacoes(),
        [] { return press; }, nullptr, bounds);

    QCOMPARE(int(fim), int(fim_importacao::desfeita));
    QVERIFY(closed_at && janela.undoing_since);
    const double honoured = seconds_between(*closed_at, *janela.undoing_since);
    QVERIFY2(honoured < 1.0, qPrintable(QString::number(honoured)));
    QCOMPARE(janela.mensagens, QStringList());
    QCOMPARE(tagged_rows(), 0);
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 0);
}

void TestBoundedWaits::failure_behind_a_lock_is_not_waited_out()
{
    // Up to 256 statements are in flight when the first of them gives up waiting for the lock:
    // each of the others would wait its own second for it.
    Janela janela;
    std::unique_ptr<test::HeldLock> lock;
    Clock::time_point locked;
    janela.fault_at_pass = 11; // from record 10 on
    janela.fault = [&] {
        lock = std::make_unique<test::HeldLock>(db_->name(), "cdrs", "share");
        locked = Clock::now();
    };
    std::optional<Clock::time_point> failed;
    auto operacoes = janela.operacoes();
    const auto status = operacoes.define_status;
    operacoes.define_status = [&](const QString& texto) {
        status(texto);
        if (texto.startsWith(QStringLiteral("Erro, as alterações")) && lock) {
            failed = Clock::now();
            lock.reset(); // undoing may delete now
        }
    };
    const fim_importacao fim = executa_importacao(
        run_params(db_->banco(), mdb_), edicao_completa(), operacoes, [] { return press; }, nullptr,
        short_bounds());

    QCOMPARE(int(fim), int(fim_importacao::desfeita));
    QVERIFY(failed);
    // The lock's bound (1 s) plus a second, plus a margin.
    const double took = seconds_between(locked, *failed);
    QVERIFY2(took < 1.0 + 1.0 + 1.0, qPrintable(QString::number(took)));
    QVERIFY2(janela.longest_gap_after(locked) < 0.3,
             qPrintable(QString::number(janela.longest_gap_after(locked))));
    QCOMPARE(janela.mensagens.size(), 1);
    QVERIFY2(janela.mensagens[0].contains(QStringLiteral("esperou demais por uma tabela")),
             qPrintable(janela.mensagens[0]));
    QCOMPARE(db_->sql("select count(*) from cdrs").toInt(), 0);
}

void TestBoundedWaits::connection_cut_during_the_question()
{
    write_bill(mdb_, 5);
    const auto params = run_params(db_->banco(), mdb_);
    Janela first;
    QCOMPARE(int(executa_importacao(
                 params, edicao_completa(), first.operacoes(), [] { return press; }, nullptr,
                 short_bounds())),
             int(fim_importacao::concluida));

    // The same bill again: while "Esta conta já foi cadastrada" waits for its answer, the
    // run's backend ends; the answer is Yes.
    Janela second;
    second.while_asking = [this] { test::terminate_backends(db_->name()); };
    executa_importacao(
        params, edicao_completa(), second.operacoes(), [] { return press.addSecs(60); }, nullptr,
        short_bounds());
    QCOMPARE(second.mensagens.size(), 2);
    QVERIFY2(second.mensagens[1].startsWith(QStringLiteral(
                 "A conexão com o banco de faturamento se perdeu. Confira a rede e o servidor e "
                 "importe de novo.\n")),
             qPrintable(second.mensagens[1]));
    QCOMPARE(db_->sql("select count(*) from contas_telefonicas").toInt(), 1);
}

void TestBoundedWaits::reads_of_the_billing_database_are_bounded_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("table");
    QTest::newRow("--verificar, ramais locked") << "verificar"
                                                << "ramais";
    QTest::newRow("refresh of the lists, operadoras_teste locked") << "listas"
                                                                   << "operadoras_teste";
}

void TestBoundedWaits::reads_of_the_billing_database_are_bounded()
{
    QFETCH(QString, reader);
    QFETCH(QString, table);
    const test::HeldLock lock(db_->name(), table, "access exclusive");
    const auto params = run_params(db_->banco(), mdb_);
    const auto started = Clock::now();
    QString failure;
    if (reader == QLatin1String("verificar")) {
        try {
            preve_importacao(params, edicao_completa(), short_bounds());
        } catch (const Error& error) {
            failure = error.description();
            QCOMPARE(int(error.categoria()), int(categoria_falha::espera_esgotada));
        }
    } else {
        destino_listas destino;
        destino.operadoras = {[] {}, [](const QString&) {}};
        destino.mostra_erro = [&failure](const QString& text) { failure = text; };
        atualiza_operadoras(credenciais_de(params), false, destino,
                            limites_conexao(short_bounds()));
    }
    const double took = seconds_between(started, Clock::now());
    QVERIFY2(failure.contains(QStringLiteral("lock timeout")), qPrintable(failure));
    QVERIFY2(took < 1.0 + 2.0, qPrintable(QString::number(took)));
}

QTEST_GUILESS_MAIN(TestBoundedWaits)
#include "test_bounded_waits.moc"
