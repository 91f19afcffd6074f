/*
 * Manages saved profiles and their passwords for runs without a window. salva_perfil checks the
 * name, the fields and the password first and writes only at the end, so a refusal leaves the
 * profile as it was. senha_do_perfil later looks for the password in the credential store, the
 * password file and the profile itself, in that order. The password question polls for the signal
 * recorded after captura_sinais, which therefore has to be called before it, so that a stop
 * request can restore the terminal's echo before the process ends.
 */
#include "editions/perfis_linha_comando.h"

#include "database/error.h"
#include "editions/opcoes_linha_comando.h"
#include "editions/sinais_linha_comando.h"
#include "profiles/arquivo_senhas.h"
#include "profiles/credential_store.h"
#include "profiles/program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace quorvel {
namespace {

using situacao = leitura_senha::situacao;

// Gives the store's half of the reason in the error of senha_do_perfil. sem_servico and lida leave
// the switch and share the last text, as would a value without a case.
QString porque_sem_chaveiro(situacao estado)
{
    switch (estado) {
    case situacao::sem_entrada:
        return QStringLiteral("o chaveiro do sistema não tem a senha deste perfil (ou não está "
                              "desbloqueado)");
    case situacao::bloqueada:
        return QStringLiteral("o chaveiro do sistema está bloqueado");
    case situacao::sem_resposta:
        return QStringLiteral("o chaveiro do sistema não respondeu a tempo (pode estar "
                              "bloqueado, esperando a senha dele)");
    case situacao::sem_servico:
    case situacao::lida:
        break;
    }
    return QStringLiteral("nenhum chaveiro (Secret Service) responde nesta sessão, como no cron "
                          "ou no ssh, onde não há barramento de sessão");
}

// One line from the terminal with its echo off, the echo restored on every way out; nothing
// when a stop signal came first.
std::optional<QString> le_senha_sem_eco(const QString& pergunta)
{
    // The question goes to standard error, so that redirecting standard output neither hides it
    // nor mixes it with the report.
    std::fputs(pergunta.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    termios antes = {};
    // Fails when standard input is no terminal; the echo is then neither changed nor restored.
    const bool terminal = tcgetattr(STDIN_FILENO, &antes) == 0;
    if (terminal) {
        termios sem_eco = antes;
        // Clears ECHO alone, so line editing and Ctrl+C keep working as the terminal had them.
        // TCSAFLUSH below drops whatever was typed before the echo went off.
        sem_eco.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &sem_eco);
    }
    QByteArray linha;
    bool interrompida = false;
    for (;;) {
        if (sinal_recebido()) {
            interrompida = true;
            break;
        }
        // The wait is cut into slices of 100 ms because a signal may arrive just between the check
        // above and poll; the next turn then sees it. A poll ended by a signal returns -1 and goes
        // round as well.
        pollfd entrada{STDIN_FILENO, POLLIN, 0};
        if (poll(&entrada, 1, 100) <= 0)
            continue;
        char c = 0;
        const ssize_t lidos = ::read(STDIN_FILENO, &c, 1);
        // End of input or a read error closes the line as Enter does, keeping what came so far.
        if (lidos <= 0 || c == '\n')
            break;
        linha += c;
    }
    // TCSAFLUSH also throws away input not yet read, so a password half typed when the signal came
    // does not reach the shell.
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &antes);
    std::fputs("\n", stderr);
    if (interrompida)
        return std::nullopt;
    if (linha.endsWith('\r'))
        linha.chop(1);
    // Decoded only when complete, since a character of several bytes arrives one byte at a time.
    return QString::fromLocal8Bit(linha);
}

// Reads byte by byte, without a buffer, so that nothing past the first newline is taken from
// standard input. End of input closes the line too, and no input at all gives an empty string,
// which salva_perfil refuses. A final "\r" is dropped: "abc\r\n" gives "abc".
std::optional<QString> primeira_linha_da_entrada()
{
    QByteArray linha;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        linha += c;
    if (linha.endsWith('\r'))
        linha.chop(1);
    return QString::fromLocal8Bit(linha);
}

// Accepts a name only when it can stand for one file of the settings folder. The last two tests
// mirror the files that perfis_salvos skips: a profile called "Quorvel", or one with the journals'
// prefix, would otherwise be saved but not listed.
bool nome_de_perfil_valido(const QString& nome)
{
    return !nome.isEmpty() && !nome.contains(QLatin1Char('/')) &&
           !nome.contains(QLatin1Char('\\')) && nome != QLatin1String(".") &&
           nome != QLatin1String("..") &&
           nome.compare(QLatin1String("quorvel"), Qt::CaseInsensitive) != 0 &&
           !nome.startsWith(QLatin1String("importacao_em_andamento_"));
}

} // namespace

QStringList perfis_salvos()
{
    QStringList perfis;
    // Qt matches the name filter without regard to case, so "a.INI" is found too; chopped(4) takes
    // the extension off in either spelling.
    for (const QString& arquivo :
         QDir(program_folder()).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name))
        if (arquivo.compare(QLatin1String("quorvel.ini"), Qt::CaseInsensitive) != 0 &&
            !arquivo.startsWith(QLatin1String("importacao_em_andamento_")))
            perfis << arquivo.chopped(4);
    return perfis;
}

// Returns at the first source that has a password. When all three lack one, the message joins the
// store's state with whether the password file is missing or just has no line for this database
// and user.
QString senha_do_perfil(const QString& perfil, const campos_perfil& campos, const QString& programa)
{
    const leitura_senha chaveiro = le_senha_do_chaveiro(perfil);
    if (chaveiro.senha)
        return *chaveiro.senha;
    // Raises, naming the file, when its modes let others read it.
    if (const auto do_arquivo = senha_do_arquivo(campos.banco, campos.usuario))
        return *do_arquivo;
    if (!campos.senha.isEmpty())
        return campos.senha; // "Pass" of a profile written before the store held passwords
    const QString arquivo = caminho_arquivo_senhas();
    const QString onde = QFileInfo::exists(arquivo)
                             ? QStringLiteral("o arquivo de senhas %1 não tem linha para o banco "
                                              "e o usuário do perfil")
                                   .arg(arquivo)
                             : QStringLiteral("o arquivo de senhas %1 não existe").arg(arquivo);
    // A locked or silent store may answer later, so these two states give credencial_indisponivel;
    // a missing entry or service counts as recusada.
    const categoria_falha categoria =
        chaveiro.estado == situacao::bloqueada || chaveiro.estado == situacao::sem_resposta
            ? categoria_falha::credencial_indisponivel
            : categoria_falha::recusada;
    // All the values go into one arg call, which replaces them in a single pass, so a "%1" inside
    // a profile or user name is left as it is.
    throw Error(QStringLiteral("a senha do perfil \"%1\" (UserID %2, Database %3) não pôde ser "
                               "lida: %4, e %5. Guarde-a com %7 --salvar-perfil %1 "
                               "--senha-em-arquivo, ou escreva em %6 a linha "
                               "banco:usuario:senha (\":\" escrito \"\\:\"; chmod 600).")
                    .arg(perfil, campos.usuario, campos.banco, porque_sem_chaveiro(chaveiro.estado),
                         onde, arquivo, programa),
                {}, {}, categoria);
}

QString perfil_inexistente(const QString& perfil, const console_linha_comando& console)
{
    const QString caminho = QDir(program_folder()).filePath(arquivo_perfil(perfil));
    return QStringLiteral("o perfil \"%1\" não existe (%2). Crie-o com %3 --salvar-perfil %1 "
                          "--userid USUARIO --database BANCO e as colunas (veja %3 --help), "
                          "ou na janela (\"Salvar\"); %3 --listar-perfis mostra os salvos.")
        .arg(perfil, caminho, console.e.nome_programa);
}

estado_saida lista_perfis(const console_linha_comando& console)
{
    const QStringList perfis = perfis_salvos();
    // Having no profiles is a normal result, with status 0.
    if (perfis.isEmpty()) {
        console.saida << "Nenhum perfil salvo em " << program_folder() << "." << Qt::endl;
        return estado_saida::concluida;
    }
    for (const QString& perfil : perfis) {
        const campos_perfil campos = le_campos_perfil(perfil);
        console.saida << perfil << ": UserID " << campos.usuario << ", Database " << campos.banco
                      << Qt::endl;
    }
    return estado_saida::concluida;
}

estado_saida salva_perfil(const QCommandLineParser& parser, const console_linha_comando& console)
{
    const auto recusa = [&console](const QString& motivo) {
        console.aviso(motivo);
        return estado_saida::linha_errada;
    };
    const QString perfil = parser.value(QStringLiteral("salvar-perfil"));
    if (!nome_de_perfil_valido(perfil))
        return recusa(QStringLiteral("\"%1\" não serve de nome de perfil: ele é o nome de um "
                                     "arquivo da pasta %2, sem \"/\" nem \"\\\".")
                          .arg(perfil, program_folder()));
    // The saved fields are the starting point, so a rerun with just --ramal changes that column
    // and keeps the others; the password is asked for again all the same.
    campos_perfil campos = le_campos_perfil(perfil);
    const std::pair<const char*, QString campos_perfil::*> do_perfil[] = {
        {"userid", &campos_perfil::usuario},
        {"database", &campos_perfil::banco},
        {"tabela", &campos_perfil::tabela},
        {"numerob", &campos_perfil::coluna_numero_b},
        {"ramal", &campos_perfil::coluna_ramal},
        {"data-de-inicio", &campos_perfil::coluna_data_inicio},
        {"hora-de-inicio", &campos_perfil::coluna_hora_inicio},
        {"duracao", &campos_perfil::coluna_duracao},
        {"custo-da-chamada", &campos_perfil::coluna_custo},
        {"operadora", &campos_perfil::operadora},
    };
    // Being given is what counts, not the value: an option with an empty value clears its field,
    // which the checks below refuse for the user and the database.
    for (const auto& [nome, membro] : do_perfil)
        if (parser.isSet(QLatin1String(nome)))
            campos.*membro = parser.value(QLatin1String(nome));
    if (parser.isSet(QStringLiteral("duracao-esta-em"))) {
        const QString unidade = parser.value(QStringLiteral("duracao-esta-em"));
        const std::optional<int> item = unidade_duracao(unidade);
        if (!item)
            return recusa(QStringLiteral("--duracao-esta-em é Segundos, Minutos ou HH:MI:SS, "
                                         "não \"%1\".")
                              .arg(unidade));
        // The order must match the index from unidade_duracao, 0 to 2: item 1 stores "Minutos".
        // The profile thus gets this fixed spelling, not the one typed.
        const QString unidades[] = {QStringLiteral("Segundos"), QStringLiteral("Minutos"),
                                    console.e.texto_terceira_unidade};
        campos.formato_duracao = unidades[*item];
    }
    if (campos.usuario.isEmpty())
        return recusa(QStringLiteral("falta o usuário do banco (--userid USUARIO)."));
    if (campos.banco.isEmpty())
        return recusa(QStringLiteral("falta o banco (--database BANCO)."));

    std::optional<QString> senha;
    if (parser.isSet(QStringLiteral("senha-na-entrada"))) {
        senha = primeira_linha_da_entrada();
    } else if (isatty(STDIN_FILENO)) {
        // Must come before the question: under the default action a Ctrl+C would end the process
        // with the echo still off.
        captura_sinais();
        senha = le_senha_sem_eco(
            QStringLiteral("Senha de %1 em %2: ").arg(campos.usuario, campos.banco));
        // Nothing comes back only after a signal, so the call below normally ends the process and
        // the return after it is not reached.
        if (!senha) {
            termina_pelo_sinal_recebido();
            return estado_saida::linha_errada;
        }
    } else {
        return recusa(QStringLiteral("a senha é pedida no terminal, e a entrada não é um; "
                                     "para ler a senha da entrada padrão, dê "
                                     "--senha-na-entrada."));
    }
    if (senha->isEmpty())
        return recusa(QStringLiteral("a senha está vazia; o perfil não foi salvo."));
    campos.senha = *senha;

    const bool em_arquivo = parser.isSet(QStringLiteral("senha-em-arquivo"));
    try {
        // The password file goes first: when that write raises, the profile is left unwritten.
        if (em_arquivo)
            grava_senha_no_arquivo(campos.banco, campos.usuario, campos.senha);
        grava_perfil(perfil, campos, !em_arquivo);
    } catch (const Error& erro) {
        console.aviso(erro.description());
        if (!em_arquivo)
            console.aviso(QStringLiteral("sem chaveiro nesta sessão, --senha-em-arquivo guarda a "
                                         "senha em %1.")
                              .arg(caminho_arquivo_senhas()));
        // A credential store that cannot be used now gives status 5, worth a retry; any other
        // Error gives 1.
        return erro.categoria() == categoria_falha::credencial_indisponivel
                   ? estado_saida::temporaria
                   : estado_saida::falhou_desfeita;
    }
    console.saida << "Perfil \"" << perfil << "\" salvo em "
                  << QDir(program_folder()).filePath(arquivo_perfil(perfil)) << "; a senha "
                  << (em_arquivo ? QStringLiteral("em ") + caminho_arquivo_senhas()
                                 : QStringLiteral("no chaveiro do sistema"))
                  << '.' << Qt::endl;
    return estado_saida::concluida;
}

} // namespace quorvel
