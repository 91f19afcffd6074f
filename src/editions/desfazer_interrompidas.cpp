#include "editions/desfazer_interrompidas.h"

#include "database/error.h"
#include "editions/operacoes_terminal.h"
#include "editions/perfis_linha_comando.h"
#include "import/recuperacao.h"
#include "profiles/ini_file.h"
#include "profiles/profile.h"
#include "profiles/program_folder.h"

#include <QDir>

namespace quorvel {
namespace {

// The password of the profile (the one named, or the first saved one) whose user and data
// source are these. `chaveiro_indisponivel` notes a keyring that was locked or silent.
std::optional<QString> senha_de_perfil(const QString& perfil, const QString& usuario,
                                       const QString& banco, const console_linha_comando& console,
                                       bool& chaveiro_indisponivel)
{
    const QStringList perfis = perfil.isEmpty() ? perfis_salvos() : QStringList{perfil};
    for (const QString& nome : perfis)
        if (le_ini(QStringLiteral("User"), arquivo_perfil(nome)) == usuario &&
            le_ini(QStringLiteral("Database"), arquivo_perfil(nome)) == banco) {
            try {
                return senha_do_perfil(nome, le_campos_perfil(nome), console.e.nome_programa);
            } catch (const Error& erro) {
                console.aviso(erro.description());
                chaveiro_indisponivel =
                    chaveiro_indisponivel ||
                    erro.categoria() == categoria_falha::credencial_indisponivel;
                return std::nullopt;
            }
        }
    const QString qual = perfil.isEmpty() ? QString() : QStringLiteral("\"%1\" ").arg(perfil);
    console.aviso(
        QStringLiteral("nenhum perfil %1tem o banco %2 e o usuário %3; salve um (na janela "
                       "ou com --salvar-perfil) ou dê --perfil.")
            .arg(qual, banco, usuario));
    return std::nullopt;
}

} // namespace

estado_saida desfaz_interrompidas(const QString& perfil, const console_linha_comando& console)
{
    if (diarios_encontrados().empty()) {
        console.saida << "Nenhuma importação interrompida." << Qt::endl;
        return estado_saida::concluida;
    }
    terminal t;
    t.nome_programa = console.e.nome_programa;
    t.saida = &console.saida;
    t.erros = &console.erros;
    t.resposta = true;
    t.opcao_resposta = QStringLiteral("--desfazer-interrompida");
    const operacoes_janela terminal = operacoes_terminal(t);
    // An error box means a run could not be undone (status 1); a run left without one lacked
    // its password (status 2, or 5 when the keyring was locked or silent).
    bool falhou = false;
    bool chaveiro_indisponivel = false;
    operacoes_janela janela = terminal;
    janela.mostra_mensagem = [&](const QString& texto, tipo_mensagem tipo, const QString& titulo) {
        falhou = falhou || tipo == tipo_mensagem::erro_critico;
        return terminal.mostra_mensagem(texto, tipo, titulo);
    };
    // An unreadable journal names no data source or user: those of --perfil undo it, with the
    // profile's password found as for any other journal.
    const campos_do_operador campos_perfil_dado = [&]() -> std::optional<credenciais_faturamento> {
        if (perfil.isEmpty())
            return std::nullopt;
        const campos_perfil campos = le_campos_perfil(perfil);
        const std::optional<QString> senha =
            senha_de_perfil(perfil, campos.usuario, campos.banco, console, chaveiro_indisponivel);
        if (!senha)
            return std::nullopt;
        return credenciais_faturamento{campos.usuario, *senha, campos.banco};
    };
    oferece_desfazer_interrompidas(
        janela,
        [&](const credenciais_faturamento& sem_senha) {
            return senha_de_perfil(perfil, sem_senha.usuario, sem_senha.banco, console,
                                   chaveiro_indisponivel);
        },
        campos_perfil_dado);
    if (importacoes_interrompidas().empty())
        return estado_saida::concluida;
    return falhou                  ? estado_saida::falhou_desfeita
           : chaveiro_indisponivel ? estado_saida::temporaria
                                   : estado_saida::linha_errada;
}

} // namespace quorvel
