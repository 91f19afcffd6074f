// The typed values the run checks before it opens anything, whether typed in the window or
// given on the command line: the dates must be real days written dd/mm/aaaa, and the bill's
// description must fit its column.

#include "editions/edicao.h"
#include "import/importacao.h"
#include "import/valores_digitados.h"

#include <QTest>

using namespace quorvel;

class TestValoresDigitados : public QObject
{
    Q_OBJECT

private slots:
    void typed_dates_data();
    void typed_dates();
    void checked_after_the_inputs_of_each_edition();
};

void TestValoresDigitados::typed_dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("a day") << "10/12/2026" << true;
    QTest::newRow("29 February of a leap year") << "29/02/2028" << true;
    QTest::newRow("first day of year 1") << "01/01/0001" << true;
    QTest::newRow("last day of 9999") << "31/12/9999" << true;
    QTest::newRow("29 February of a common year") << "29/02/2027" << false;
    QTest::newRow("31 of a month of 30") << "31/04/2026" << false;
    QTest::newRow("month 13") << "10/13/2026" << false;
    QTest::newRow("two-digit year") << "10/12/26" << false;
    QTest::newRow("five-digit year") << "10/12/10000" << false;
    QTest::newRow("zeros") << "00/00/0000" << false;
    QTest::newRow("one-digit day") << "1/12/2026" << false;
    QTest::newRow("dashes") << "10-12-2026" << false;
    QTest::newRow("blank around it") << " 10/12/2026" << false;
    QTest::newRow("a time after it") << "10/12/2026 00:00" << false;
    QTest::newRow("other digits than 0 to 9") << QString::fromUtf8("١٠/١٢/٢٠٢٦") << false;
}

void TestValoresDigitados::typed_dates()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(data_digitada_valida(text), valid);
}

// The full edition checks its due date and description (the window's Text14 and Text15) and
// both editions the date for null start dates (Text13); the compact edition has no bill.
void TestValoresDigitados::checked_after_the_inputs_of_each_edition()
{
    parametros_importacao p;
    p.usuario = p.senha = p.banco = p.caminho_mdb = "x";
    p.coluna_numero_b = p.coluna_ramal = p.coluna_data_inicio = p.coluna_hora_inicio =
        p.coluna_duracao = p.coluna_custo = "x";
    p.formato_duracao = 0;
    p.separador_decimal = 1;
    p.descricao_operadora = p.tipo_conta = p.cliente = {0, "x"};
    p.vencimento = "31/02/2027";
    p.descricao_conta = QString(tamanho_descricao_conta, QLatin1Char('d'));
    p.data_inicio_nula = "10/12/2026";
    const int full = edicao_completa().ultima_verificacao;
    const int compact = edicao_compacta().ultima_verificacao;
    int numero = 0;
    QCOMPARE(verificacao_falha(p, full, &numero),
             "O Vencimento (\"31/02/2027\") não é uma data: escreva o dia, o mês e o ano com "
             "quatro algarismos, dd/mm/aaaa.");
    QCOMPARE(numero, 14);
    QCOMPARE(verificacao_falha(p, compact), QString());
    // A missing input is still named first.
    p.coluna_custo.clear();
    QCOMPARE(verificacao_falha(p, full), "Escreva o campo Custo da Chamada.");
    p.coluna_custo = "x";

    p.vencimento.clear(); // left to the database as before: a bill without a due date
    QCOMPARE(verificacao_falha(p, full), QString());
    p.descricao_conta += 'd';
    QCOMPARE(verificacao_falha(p, full),
             "A Descrição tem 201 caracteres; o banco de faturamento guarda até 200.");
    QCOMPARE(verificacao_falha(p, compact), QString());
    p.data_inicio_nula = "10/12/26";
    QVERIFY(
        verificacao_falha(p, compact)
            .startsWith(
                "A data de \"Ligações com data de início nula\" (\"10/12/26\") não é uma data"));
}

QTEST_GUILESS_MAIN(TestValoresDigitados)
#include "test_valores_digitados.moc"
