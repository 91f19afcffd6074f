#include "database/error.h"
#include "profiles/credential_store.h"

#include <QTest>
#include <optional>

using namespace quorvel;

// A credential store that cannot be used: ctest runs this with the session bus pointing
// nowhere, and again with a keyring that is not unlocked. Where the store works, storing
// succeeds and the test fails.
class TestCredentialStoreUnavailable : public QObject
{
    Q_OBJECT

private slots:
    void reading_gives_nothing();
    void storing_raises_without_showing_the_password_data();
    void storing_raises_without_showing_the_password();
};

void TestCredentialStoreUnavailable::reading_gives_nothing()
{
    QCOMPARE(le_senha("perfil"), std::nullopt);
}

void TestCredentialStoreUnavailable::storing_raises_without_showing_the_password_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("plain name") << "perfil";
    // A name is only text in the message: its "%1" is not a place for another value.
    QTest::newRow("name holding a place marker") << "Filial %1";
}

void TestCredentialStoreUnavailable::storing_raises_without_showing_the_password()
{
    QFETCH(QString, profile);
    try {
        grava_senha(profile, "segredo-que-nao-aparece");
        QFAIL("storing was reported as done");
    } catch (const Error& error) {
        qInfo("%s", qPrintable(error.description()));
        QVERIFY2(error.description().contains('"' + profile + '"'),
                 qPrintable(error.description()));
        QVERIFY(!error.description().contains("segredo-que-nao-aparece"));
    }
    // The password is not kept anywhere either, so nothing can be read back.
    QCOMPARE(le_senha(profile), std::nullopt);
}

QTEST_GUILESS_MAIN(TestCredentialStoreUnavailable)
#include "test_credential_store_unavailable.moc"
