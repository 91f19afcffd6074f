#include "profiles/credential_store.h"

#include "database/error.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <qt6keychain/keychain.h>

namespace quorvel {
namespace {

const QString service_name = QStringLiteral("quorvel");

constexpr std::chrono::milliseconds longest_wait = std::chrono::seconds(5);

struct Outcome
{
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString error_text;
    QString password;
};

// Runs the job on a local event loop until it finishes or the wait runs out. A job that does
// not finish in time is left to finish (and delete itself) later: QtKeychain cannot cancel
// one. What it reports then reaches nobody, since the connection ends with the loop.
Outcome run(QKeychain::Job* job)
{
    Outcome outcome;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        outcome.finished = true;
        outcome.error = done->error();
        outcome.error_text = done->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome.password = read->textData();
        loop.quit();
    });
    QTimer::singleShot(longest_wait, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    // The store answers over the session bus, so the loop must run; the operator's clicks and
    // keys wait meanwhile, so that no other handler of the window runs inside this one.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

} // namespace

std::optional<QString> le_senha(const QString& nome_perfil)
{
    return le_senha_do_chaveiro(nome_perfil).senha;
}

leitura_senha le_senha_do_chaveiro(const QString& nome_perfil)
{
    using enum leitura_senha::situacao;
    auto* job = new QKeychain::ReadPasswordJob(service_name);
    job->setKey(nome_perfil);
    const Outcome outcome = run(job);
    if (!outcome.finished)
        return {sem_resposta, std::nullopt};
    switch (outcome.error) {
    case QKeychain::NoError:
        return {lida, outcome.password};
    case QKeychain::EntryNotFound:
        return {sem_entrada, std::nullopt};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return {bloqueada, std::nullopt};
    default:
        return {sem_servico, std::nullopt};
    }
}

namespace {

// Why the store failed, in the operator's words, with the store's own text (in English) after.
QString motivo_chaveiro(QKeychain::Error erro, const QString& texto)
{
    QString motivo;
    switch (erro) {
    case QKeychain::NoBackendAvailable:
        motivo = QStringLiteral("não há chaveiro nesta sessão (o serviço de senhas da área de "
                                "trabalho não está em execução)");
        break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        motivo = QStringLiteral("o chaveiro recusou o acesso (pode estar bloqueado)");
        break;
    default:
        motivo = QStringLiteral("o chaveiro não pôde ser usado");
    }
    QString detalhe = texto.trimmed();
    if (!detalhe.isEmpty() && !detalhe.endsWith(QLatin1Char('.')))
        detalhe += QLatin1Char('.');
    return detalhe.isEmpty() ? motivo + QLatin1Char('.')
                             : QStringLiteral("%1. Detalhe do sistema: %2").arg(motivo, detalhe);
}

} // namespace

void grava_senha(const QString& nome_perfil, const QString& senha)
{
    auto* job = new QKeychain::WritePasswordJob(service_name);
    job->setKey(nome_perfil);
    job->setTextData(senha);
    const Outcome outcome = run(job);
    // One arg() with every value: chained ones would read a "%1" in a profile name as a
    // place for the next value.
    if (!outcome.finished)
        throw Error(
            QStringLiteral("Não foi possível guardar a senha do perfil \"%1\" no "
                           "chaveiro do sistema: ele não respondeu em %2 segundos "
                           "(o chaveiro pode estar bloqueado).")
                .arg(nome_perfil,
                     QString::number(
                         std::chrono::duration_cast<std::chrono::seconds>(longest_wait).count())),
            {}, {}, categoria_falha::credencial_indisponivel);
    if (outcome.error != QKeychain::NoError)
        throw Error(QStringLiteral("Não foi possível guardar a senha do perfil \"%1\" no "
                                   "chaveiro do sistema: %2")
                        .arg(nome_perfil, motivo_chaveiro(outcome.error, outcome.error_text)),
                    QString::number(outcome.error), {}, categoria_falha::credencial_indisponivel);
}

} // namespace quorvel
