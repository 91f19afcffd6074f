#pragma once

#include <QString>
#include <optional>

namespace quorvel {

// The database password of each profile, kept in the desktop's credential store (the Secret
// Service) in one entry per profile name, never in the profile file. Every call waits a few
// seconds at most: with a locked keyring the store may otherwise wait on a prompt for ever.

// The stored password, or nothing when the profile has no entry or the store cannot be used
// (locked, absent, no session bus, no answer in time). The caller then falls back to the
// key "Pass" of the profile file.
std::optional<QString> le_senha(const QString& nome_perfil);

// What a read found: the password, or why there is none.
struct leitura_senha
{
    enum class situacao {
        lida,         // the store gave the password
        sem_entrada,  // the store answered without one (a keyring not unlocked answers so too)
        bloqueada,    // the store refused: its keyring is locked
        sem_servico,  // no Secret Service answers on this session (no session bus: cron, ssh)
        sem_resposta, // the store did not answer in time (a keyring waiting for its password)
    };
    situacao estado = situacao::sem_servico;
    std::optional<QString> senha;
};
leitura_senha le_senha_do_chaveiro(const QString& nome_perfil);

// Stores the password, replacing the one stored before. Raises Error when the store cannot
// take it; the description names the profile, never the password.
void grava_senha(const QString& nome_perfil, const QString& senha);

} // namespace quorvel
