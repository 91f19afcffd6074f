// Journals read as journals: one renamed by hand, cut short or garbled, and one whose run is
// alive, each offered for recovery against the test server. What the journal cannot vouch
// for is never deleted: a renamed journal deletes nothing, an unreadable one deletes the call
// records of the tag its name carries (with the operator's connection fields) but not a bill
// header whose tag no call record carries, which may be a completed bill's.

#include "import/diario_importacao.h"
#include "import/operacoes_janela.h"
#include "import/recuperacao.h"
#include "profiles/program_folder.h"
#include "support/billing_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

using namespace quorvel;
using test::ScratchDatabase;

namespace {

const QString completed = QStringLiteral("01122026100000"); // a bill loaded whole
const QString cut_off = QStringLiteral("02122026110000");   // a run killed amid its records

enum class Journal {
    renamed,                // cut_off's journal under completed's name
    truncated,              // cut_off's journal cut in the middle of a line
    garbled,                // bytes under completed's name
    alive,                  // cut_off's journal, its lock held by a live run
    declined,               // cut_off's journal, the operator answering No to the offer
    header_only,            // cut_off killed after its bill header, before its first record
    completing_with_rows,   // cut_off noted its completion, but its records still carry the tag
    completing_took_effect, // cut_off noted its completion, and no record carries the tag
};

} // namespace

Q_DECLARE_METATYPE(Journal)

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void offered_data();
    void offered();
    void line_break_in_a_value();

private:
    QString journal_path(const QString& marca) const
    {
        return folder_->filePath(arquivo_diario(marca));
    }
    QStringList rows() const
    {
        QStringList all;
        for (const QStringList& row :
             db_->rows("select 'cdr ' || coalesce(rml_ult_compartilhamento, '-') || ' ' || "
                       "count(*) from cdrs group by rml_ult_compartilhamento union all select "
                       "'conta ' || conta_route from contas_telefonicas order by 1"))
            all << row[0];
        return all;
    }

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<ScratchDatabase> db_;
};

void TestJournal::init()
{
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    set_program_folder(folder_->path());
    db_ = std::make_unique<ScratchDatabase>();
    db_->sql("insert into contas_telefonicas (codigo, conta_route) values (1, '" + completed +
             "'), (2, '" + cut_off + "')");
    db_->sql("insert into cdrs (codigo, rml_ult_compartilhamento) select g, null from "
             "generate_series(1, 5) g");
    db_->sql("insert into cdrs (codigo, rml_ult_compartilhamento) select g, '" + cut_off +
             "' from generate_series(6, 8) g");
}

void TestJournal::cleanup()
{
    db_.reset();
    set_program_folder({});
    folder_.reset();
}

void TestJournal::offered_data()
{
    QTest::addColumn<Journal>("journal");
    QTest::addColumn<bool>("fields_given"); // the window's or the profile's connection fields
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("rows_left");
    QTest::addColumn<bool>("journal_left");

    const QStringList untouched{"cdr - 5", "cdr " + cut_off + " 3", "conta " + completed,
                                "conta " + cut_off};
    const QStringList cut_off_undone{"cdr - 5", "conta " + completed};
    QTest::newRow("renamed to a completed bill's tag: inconsistent, nothing deleted")
        << Journal::renamed << true
        << "mensagem erro [Erro] O diário importacao_em_andamento_" + completed +
               ".ini não é o da importação de marca de execução " + completed + ": ele diz marca " +
               cut_off +
               ". Nada foi excluído. Confira o arquivo (foi renomeado ou copiado?) e apague-o "
               "quando souber de qual importação ele é."
        << untouched << true;
    QTest::newRow("truncated: undone with the operator's fields, by its name's tag")
        << Journal::truncated << true
        << "mensagem ok [] A importação de marca de execução " + cut_off +
               " foi desfeita: 3 registros e 1 conta removidos."
        << cut_off_undone << false;
    QTest::newRow("garbled under a completed bill's tag: its header stays")
        << Journal::garbled << true
        << "mensagem ok [] A importação de marca de execução " + completed +
               " foi desfeita: 0 registros removidos. Nenhum registro tinha a "
               "marca, e a conta com ela, se houver, foi mantida: pode ser de uma importação "
               "concluída."
        << untouched << false;
    QTest::newRow("unreadable, no connection fields: told how, nothing deleted")
        << Journal::truncated << false
        << "mensagem ok [] O diário importacao_em_andamento_" + cut_off +
               ".ini de uma importação interrompida (marca de execução " + cut_off +
               ", pelo nome do arquivo) está incompleto ou danificado: o banco e o usuário dela "
               "não puderam ser lidos. Para desfazê-la, informe a conexão do banco de "
               "faturamento dela (--desfazer-interrompida --perfil NOME)."
        << untouched << true;
    QTest::newRow("its run alive: skipped, said so")
        << Journal::alive << true
        << "mensagem ok [] A importação de marca de execução " + cut_off +
               " ainda está em andamento em outro programa aberto: ela não foi interrompida, e "
               "nada dela foi excluído."
        << untouched << true;
    QTest::newRow("the operator answers No: nothing deleted, offered again next time")
        << Journal::declined << true << QString() << untouched << true;
    // Only the completion note makes a header without records a completed bill's.
    QTest::newRow("killed after its header, before its first record: the header goes")
        << Journal::header_only << true
        << "mensagem ok [] A importação iniciada em 02/12/2026 às 11:00:00 foi desfeita: 0 "
           "registros e 1 conta "
           "removidos."
        << QStringList{"cdr - 5", "conta " + completed} << false;
    QTest::newRow("completion noted, records still tagged: it did not take effect, undone")
        << Journal::completing_with_rows << true
        << "mensagem ok [] A importação iniciada em 02/12/2026 às 11:00:00 foi desfeita: 3 "
           "registros e 1 conta "
           "removidos."
        << cut_off_undone << false;
    QTest::newRow("completion noted, no record tagged: it took effect, the bill stays")
        << Journal::completing_took_effect << true
        << "mensagem ok [] A importação iniciada em 02/12/2026 às 11:00:00 já estava concluída: "
           "nada foi "
           "removido. A conta continua cadastrada."
        << QStringList{"cdr - 8", "conta " + completed, "conta " + cut_off} << false;
}

void TestJournal::offered()
{
    QFETCH(Journal, journal);
    QFETCH(bool, fields_given);
    QFETCH(QString, message);
    QFETCH(QStringList, rows_left);
    QFETCH(bool, journal_left);

    const auto server = test::billing_server();
    grava_diario({cut_off, db_->banco(), server.user, "quorvel5",
                  QDateTime(QDate(2026, 12, 2), QTime(11, 0))});
    QString left = journal_path(cut_off);
    std::optional<trava_diario> live_run;
    switch (journal) {
    case Journal::renamed:
        QVERIFY(QFile::rename(journal_path(cut_off), journal_path(completed)));
        left = journal_path(completed);
        break;
    case Journal::truncated: {
        QFile file(journal_path(cut_off));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qsizetype banco = file.readAll().indexOf("banco=");
        QVERIFY(file.resize(banco + 10));
        break;
    }
    case Journal::garbled: {
        QFile::remove(journal_path(cut_off));
        QFile file(journal_path(completed));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x00\xff[default\r\nmarca", 17));
        left = journal_path(completed);
        break;
    }
    case Journal::alive:
        live_run = trava_diario::toma(cut_off);
        QVERIFY(live_run);
        break;
    case Journal::declined:
        break;
    case Journal::header_only:
        db_->sql("delete from cdrs where rml_ult_compartilhamento = '" + cut_off + "'");
        break;
    case Journal::completing_with_rows:
        anota_fase_diario(cut_off, fase_diario::concluindo);
        break;
    case Journal::completing_took_effect:
        anota_fase_diario(cut_off, fase_diario::concluindo);
        db_->sql("update cdrs set rml_ult_compartilhamento = null");
        break;
    }

    QStringList shown;
    operacoes_janela janela;
    janela.mostra_mensagem = [&](const QString& texto, tipo_mensagem tipo, const QString& titulo) {
        if (tipo != tipo_mensagem::sim_nao)
            shown << QStringLiteral("mensagem %1 [%2] %3")
                         .arg(tipo == tipo_mensagem::ok ? "ok" : "erro", titulo, texto);
        return journal != Journal::declined; // Yes to every question, or No to every one
    };
    const auto password = [&](const credenciais_faturamento&) -> std::optional<QString> {
        return server.password;
    };
    const campos_do_operador fields = [&]() -> std::optional<credenciais_faturamento> {
        if (!fields_given)
            return std::nullopt;
        return credenciais_faturamento{server.user, server.password, db_->banco()};
    };
    oferece_desfazer_interrompidas(janela, password, fields);

    QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(rows(), rows_left);
    QCOMPARE(QFile::exists(left), journal_left);
}

// A typed data source or user name with a line break cannot add a line of its own to the
// journal (a phase, another tag).
void TestJournal::line_break_in_a_value()
{
    grava_diario({cut_off, "faturamento\r\nfase=concluindo", "quorvel\nmarca=" + completed,
                  "quorvel5", QDateTime(QDate(2026, 12, 2), QTime(11, 0))});
    const std::optional<diario_importacao> read = le_diario(cut_off);
    QVERIFY(read);
    QCOMPARE(int(read->leitura), int(leitura_diario::legivel));
    QCOMPARE(read->marca, cut_off);
    QCOMPARE(int(read->fase), int(fase_diario::gravando));
    QCOMPARE(read->banco, "faturamento  fase=concluindo");
    QCOMPARE(read->usuario, "quorvel marca=" + completed);
}

QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"
