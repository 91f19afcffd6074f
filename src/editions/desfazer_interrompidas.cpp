#include "editions/desfazer_interrompidas.h"

#include "editions/operacoes_terminal.h"
#include "import/recuperacao.h"
#include "profiles/ini_file.h"
#include "profiles/profile.h"
#include "profiles/program_folder.h"

#include <QDir>

namespace quorvel {
namespace {

// The password of the profile (the one named, or the first saved one) whose user and data
// source are these.
std::optional<QString> senha_de_perfil(const QString& perfil, const QString& usuario,
                                       const QString& banco, const console_linha_comando& console)
{
    QStringList perfis{perfil};
    if (perfil.isEmpty()) {
        perfis.clear();
        for (const QString& arquivo :
             QDir(program_folder()).entryList({QStringLiteral("*.ini")}, QDir::Files))
            if (arquivo != QLatin1String("quorvel.ini"))
                perfis << arquivo.chopped(4);
    }
    for (const QString& nome : perfis)
        if (le_ini(QStringLiteral("User"), arquivo_perfil(nome)) == usuario &&
            le_ini(QStringLiteral("Database"), arquivo_perfil(nome)) == banco)
            return le_perfil(nome).senha;
    const QString qual = perfil.isEmpty() ? QString() : QStringLiteral("\"%1\" ").arg(perfil);
    console.aviso(
        QStringLiteral("nenhum perfil %1tem o banco %2 e o usuário %3; salve um na janela "
                       "ou dê --perfil.")
            .arg(qual, banco, usuario));
    return std::nullopt;
}

} // namespace

int desfaz_interrompidas(const QString& perfil, const console_linha_comando& console)
{
    if (diarios_encontrados().empty()) {
        console.saida << "Nenhuma importação interrompida." << Qt::endl;
        return concluida;
    }
    terminal t;
    t.saida = &console.saida;
    t.erros = &console.erros;
    t.resposta = true;
    t.opcao_resposta = QStringLiteral("--desfazer-interrompida");
    const operacoes_janela terminal = operacoes_terminal(t);
    // An error box means a run could not be undone (status 1); a run left without one lacked
    // its password (status 2).
    bool falhou = false;
    operacoes_janela janela = terminal;
    janela.mostra_mensagem = [&](const QString& texto, tipo_mensagem tipo, const QString& titulo) {
        falhou = falhou || tipo == tipo_mensagem::erro_critico;
        return terminal.mostra_mensagem(texto, tipo, titulo);
    };
    // An unreadable journal names no data source or user: those of --perfil undo it.
    const campos_do_operador campos_perfil_dado = [&]() -> std::optional<campos_conexao> {
        if (perfil.isEmpty())
            return std::nullopt;
        const campos_perfil campos = le_perfil(perfil);
        return campos_conexao{campos.usuario, campos.senha, campos.banco};
    };
    oferece_desfazer_interrompidas(
        janela,
        [&](const QString& usuario, const QString& banco) {
            return senha_de_perfil(perfil, usuario, banco, console);
        },
        campos_perfil_dado);
    if (importacoes_interrompidas().empty())
        return concluida;
    return falhou ? falhou_desfeita : abandonada_ou_recusada;
}

} // namespace quorvel
