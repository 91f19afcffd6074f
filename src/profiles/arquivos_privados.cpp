#include "profiles/arquivos_privados.h"

#include <QFile>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace quorvel {
namespace {

constexpr QFileDevice::Permissions somente_dono = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadUser | QFileDevice::WriteUser;

} // namespace

void desliga_despejo_de_memoria()
{
    // Both: the limit alone is ignored by a core pattern that pipes to a program.
    const rlimit nenhum{0, 0};
    setrlimit(RLIMIT_CORE, &nenhum);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool abre_arquivo_privado(QFile& arquivo, QIODevice::OpenMode modo)
{
    // Created with owner-only rights from the start, so no other user can open it in the
    // moment between its creation and a change of its rights.
    if (!arquivo.open(modo, somente_dono))
        return false;
    if (arquivo.permissions() != (arquivo.permissions() & somente_dono))
        torna_arquivo_privado(arquivo);
    return true;
}

bool torna_arquivo_privado(QFileDevice& arquivo)
{
    return arquivo.setPermissions(somente_dono);
}

bool torna_pasta_privada(const QString& pasta)
{
    return QFile::setPermissions(pasta,
                                 somente_dono | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

} // namespace quorvel
