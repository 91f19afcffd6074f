/*
 * Records the first stop signal and lets the program end by it later. The handler does nothing but
 * store the number, so the work of stopping falls to code that polls sinal_recebido. Once that
 * code has cleaned up, termina_pelo_sinal_recebido restores the default action and raises the
 * signal again.
 */
#include "editions/sinais_linha_comando.h"

#include <csignal>
#include <cstdio>

namespace quorvel {
namespace {

volatile std::sig_atomic_t primeiro_sinal = 0;

constexpr int sinais_de_parada[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void anota_sinal(int sinal)
{
    if (primeiro_sinal == 0)
        primeiro_sinal = sinal;
}

} // namespace

void captura_sinais()
{
    for (const int sinal : sinais_de_parada) {
        struct sigaction atual = {};
        sigaction(sinal, nullptr, &atual);
        if (atual.sa_handler == SIG_IGN)
            continue;
        struct sigaction nova = {};
        nova.sa_handler = anota_sinal;
        sigemptyset(&nova.sa_mask);
        // No SA_RESTART: a read waiting for the answer to a question returns at the signal.
        nova.sa_flags = 0;
        sigaction(sinal, &nova, nullptr);
    }
}

int sinal_recebido()
{
    return primeiro_sinal;
}

QString nome_sinal(int sinal)
{
    switch (sinal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("sinal %1").arg(sinal);
}

void termina_pelo_sinal_recebido()
{
    const int sinal = primeiro_sinal;
    if (sinal == 0)
        return;
    // Death by a signal skips the flush done at exit, so buffered stdio output would be lost.
    std::fflush(nullptr);
    struct sigaction padrao = {};
    padrao.sa_handler = SIG_DFL;
    sigemptyset(&padrao.sa_mask);
    sigaction(sinal, &padrao, nullptr);
    sigset_t so_este;
    sigemptyset(&so_este);
    sigaddset(&so_este, sinal);
    // While blocked, the signal would stay pending and raise would return with the process alive.
    sigprocmask(SIG_UNBLOCK, &so_este, nullptr);
    std::raise(sinal);
}

} // namespace quorvel
