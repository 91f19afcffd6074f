/*
 * Runs atualiza_operadoras on a scratch PostgreSQL database and checks which of the three lists it
 * refilled, emptied or left alone. Each test makes its own ScratchDatabase, may alter its tables,
 * and passes the credentials together with callbacks from a Lists object. The lists start with one
 * old item each, so an untouched list differs from an emptied one. Failures arrive as text in
 * erros, not as exceptions.
 */
#include "reference_lists/reference_lists.h"
#include "support/billing_server.h"

#include <QSqlDatabase>
#include <QTest>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The three lists as plain data, with the boxes the refresh showed.
struct Lists
{
    QStringList operadoras{"antiga"};
    QStringList tipos{"tipo antigo"};
    QStringList clientes{"cliente antigo"};
    QStringList erros;

    // The callbacks refer to this object's members, so it must stay in place for as long as they
    // are used. A copy of the object is not changed through them.
    destino_listas destino()
    {
        const auto list = [](QStringList& items) -> lista_referencia {
            return {[&items] { items.clear(); },
                    [&items](const QString& item) { items.append(item); }};
        };
        return {list(operadoras), list(tipos), list(clientes),
                [this](const QString& descricao) { erros.append(descricao); }};
    }
};

// Takes user and password from the test server, so that only the database varies from test to
// test.
credenciais_faturamento credentials(const QString& banco)
{
    const BillingServer server = billing_server();
    return {server.user, server.password, banco};
}

// Works on a copy. It is meant for the lists whose order the tests do not fix: bill types and
// clients.
QStringList sorted(QStringList items)
{
    items.sort();
    return items;
}

// Connections to the database still open, other than the one asking.
int open_connections(const QString& database)
{
    // Asked from the database "postgres", so that the question does not itself open a session on
    // the database being counted.
    return run_sql(QStringLiteral("postgres"),
                   QStringLiteral("select count(*) from pg_stat_activity where datname = '%1' "
                                  "and pid <> pg_backend_pid()")
                       .arg(database))
        .toInt();
}

// Kept in the order of the descriptions, because the tests compare it with the operators without
// sorting them.
const QStringList operators_of_the_template{"Embratel", "Operadora X", "Telefônica"};

} // namespace

class TestReferenceLists : public QObject
{
    Q_OBJECT

private slots:
    void fills_the_three_lists_in_the_database_order();
    void refreshing_again_gives_the_same_lists();
    void the_compact_edition_fills_the_operators_alone();
    void equal_descriptions_under_two_codes_are_two_items();
    void failures_keep_what_was_filled_before_them_data();
    void failures_keep_what_was_filled_before_them();
};

void TestReferenceLists::fills_the_three_lists_in_the_database_order()
{
    ScratchDatabase db;
    Lists lists;
    atualiza_operadoras(credentials(db.banco()), true, lists.destino());

    QCOMPARE(lists.erros, QStringList());
    QCOMPARE(lists.operadoras, operators_of_the_template); // by description
    QCOMPARE(sorted(lists.tipos), (QStringList{"Fixo", "Móvel"}));
    QCOMPARE(sorted(lists.clientes), (QStringList{"Cliente Exemplo", "Prefeitura de São João"}));
    // Its connection is its own and gone at its end.
    QCOMPARE(open_connections(db.name()), 0);
    // Qt keeps connections by name until they are removed, so an empty list shows that the refresh
    // also unregistered its own, beyond closing it.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
}

// The copy taken between the two calls holds the first result. A refresh that added without
// clearing would give six operators the second time instead of three.
void TestReferenceLists::refreshing_again_gives_the_same_lists()
{
    ScratchDatabase db;
    Lists lists;
    atualiza_operadoras(credentials(db.banco()), true, lists.destino());
    const Lists first = lists;
    atualiza_operadoras(credentials(db.banco()), true, lists.destino());

    QCOMPARE(lists.operadoras, first.operadoras);
    QCOMPARE(lists.tipos, first.tipos);
    QCOMPARE(lists.clientes, first.clientes);
    QCOMPARE(lists.erros, QStringList());
}

void TestReferenceLists::the_compact_edition_fills_the_operators_alone()
{
    // Without the bill type table the full refresh would fail: the compact one never asks.
    ScratchDatabase db;
    db.sql("drop table CONTA_TELEFONICA_TIPOS");
    Lists lists;
    atualiza_operadoras(credentials(db.banco()), false, lists.destino());

    QCOMPARE(lists.erros, QStringList());
    QCOMPARE(lists.operadoras, operators_of_the_template);
    // The old items show that the compact refresh does not even empty these two lists.
    QCOMPARE(lists.tipos, QStringList{"tipo antigo"});
    QCOMPARE(lists.clientes, QStringList{"cliente antigo"});
}

// The new row has a code of its own but a description already in use. Merging equal texts would
// leave two items instead of three.
void TestReferenceLists::equal_descriptions_under_two_codes_are_two_items()
{
    ScratchDatabase db;
    db.sql("insert into CONTA_TELEFONICA_TIPOS (codigo, descricao) values (7, 'Fixo')");
    Lists lists;
    atualiza_operadoras(credentials(db.banco()), true, lists.destino());

    QCOMPARE(sorted(lists.tipos), (QStringList{"Fixo", "Fixo", "Móvel"}));
}

// The list columns tell what each list holds after the failure. Operators are filled first, then
// types, then clients, so the lists after the failing one keep their old item.
void TestReferenceLists::failures_keep_what_was_filled_before_them_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("wrong_password");
    QTest::addColumn<QStringList>("operadoras");
    QTest::addColumn<QStringList>("tipos");
    QTest::addColumn<QStringList>("clientes");
    QTest::addColumn<QString>("message_part");

    // These three repeat the starting items of Lists and must change together with them.
    const QStringList old_operators{"antiga"};
    const QStringList old_types{"tipo antigo"};
    const QStringList old_clients{"cliente antigo"};
    const QStringList types{"Fixo", "Móvel"};

    QTest::newRow("connection refused: nothing touched")
        << "" << true << old_operators << old_types << old_clients << "password authentication";
    // The list is not cleared before its query has succeeded, so the old operator is still there.
    QTest::newRow("operator table missing: nothing touched")
        << "drop table operadoras_teste" << false << old_operators << old_types << old_clients
        << "operadoras_teste";
    // Sorted by description, the null comes last: the operators before it stay.
    QTest::newRow("null operator description: the ones before it stay")
        << "insert into operadoras_teste (codigo, descricao) values (99, null)" << false
        << operators_of_the_template << old_types << old_clients << "nulo";
    QTest::newRow("bill type table missing: operators refilled")
        << "drop table CONTA_TELEFONICA_TIPOS" << false << operators_of_the_template << old_types
        << old_clients << "conta_telefonica_tipos";
    // Here the query works, so the old type is cleared before the first null stops the filling.
    // That is why the list is empty, while a missing table leaves the old item in place.
    QTest::newRow("null bill type: the list emptied, then stopped")
        << "update CONTA_TELEFONICA_TIPOS set descricao = null" << false
        << operators_of_the_template << QStringList() << old_clients << "nulo";
    QTest::newRow("client table missing: operators and types refilled")
        << "drop table CONTA_TELEFONICA_CLIENTES" << false << operators_of_the_template << types
        << old_clients << "conta_telefonica_clientes";
}

void TestReferenceLists::failures_keep_what_was_filled_before_them()
{
    QFETCH(QString, setup);
    QFETCH(bool, wrong_password);
    QFETCH(QStringList, operadoras);
    QFETCH(QStringList, tipos);
    QFETCH(QStringList, clientes);
    QFETCH(QString, message_part);

    ScratchDatabase db;
    if (!setup.isEmpty())
        db.sql(setup);
    credenciais_faturamento given = credentials(db.banco());
    // Only the copy passed to the refresh is changed; the scratch database keeps working with the
    // right password.
    if (wrong_password)
        given.senha = QStringLiteral("senha errada");
    Lists lists;
    atualiza_operadoras(given, true, lists.destino());

    QCOMPARE(lists.operadoras, operadoras);
    QCOMPARE(sorted(lists.tipos), tipos);
    QCOMPARE(lists.clientes, clientes);
    // Exactly one message is expected, since the refresh stops at its first failure instead of
    // trying the next list.
    QCOMPARE(lists.erros.size(), 1);
    QVERIFY2(lists.erros.first().contains(message_part, Qt::CaseInsensitive),
             qPrintable(lists.erros.first()));
    QVERIFY(!lists.erros.first().contains(given.senha));
    // The connection has to be closed on the failing paths too.
    QCOMPARE(open_connections(db.name()), 0);
}

QTEST_GUILESS_MAIN(TestReferenceLists)
#include "test_reference_lists.moc"
