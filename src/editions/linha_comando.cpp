#include "editions/linha_comando.h"

#include "editions/desfazer_interrompidas.h"
#include "editions/execucao_linha_comando.h"
#include "editions/opcoes_linha_comando.h"
#include "editions/parametros_linha_comando.h"
#include "editions/saida_linha_comando.h"
#include "editions/verificacao_linha_comando.h"
#include "profiles/profile.h"
#include "profiles/program_folder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace quorvel {
namespace {

// Reads the command line, refuses what is wrong in it before anything is opened, and hands
// the work to the part that does it.
class LinhaComando
{
public:
    explicit LinhaComando(console_linha_comando console) : c_(console) {}

    int executa(const QStringList& argumentos)
    {
        QCommandLineParser parser;
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        declara_opcoes(parser, c_.e);
        if (!parser.parse(argumentos)) {
            const QStringList desconhecidas = parser.unknownOptionNames();
            return recusa(
                desconhecidas.isEmpty()
                    ? parser.errorText()
                    : QStringLiteral("opção desconhecida: %1").arg(desconhecidas.first()));
        }
        if (parser.isSet(QStringLiteral("help"))) {
            c_.saida << ajuda(c_.e);
            return concluida;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            c_.saida << c_.e.nome_programa << ' ' << QCoreApplication::applicationVersion() << '\n';
            return concluida;
        }
        if (!parser.positionalArguments().isEmpty())
            return recusa(QStringLiteral("argumento inesperado: %1")
                              .arg(parser.positionalArguments().first()));
        if (parser.isSet(QStringLiteral("desfazer-interrompida")))
            return desfaz_interrompidas(parser.value(QStringLiteral("perfil")), c_);
        return importa(parser);
    }

private:
    int recusa(const QString& motivo)
    {
        c_.aviso(motivo);
        c_.erros << "Use " << c_.e.nome_programa << " --help para ver as opções." << Qt::endl;
        return abandonada_ou_recusada;
    }

    std::optional<QString> dado(const QCommandLineParser& parser, const char* nome) const
    {
        return valor_dado(parser, c_.e, nome);
    }

    int importa(const QCommandLineParser& parser)
    {
        const QString perfil = parser.value(QStringLiteral("perfil"));
        const QString arquivo = parser.value(QStringLiteral("arquivo"));
        if (perfil.isEmpty())
            return recusa(QStringLiteral("falta o perfil (--perfil NOME)."));
        if (arquivo.isEmpty())
            return recusa(
                QStringLiteral("falta o arquivo (--arquivo ARQUIVO.mdb ou ARQUIVO.accdb)."));
        tempos_execucao tempos;
        if (const auto prazo = dado(parser, "prazo-desfazer")) {
            bool numero = false;
            const int segundos = prazo->toInt(&numero);
            if (!numero || segundos < 0)
                return recusa(
                    QStringLiteral("--prazo-desfazer é um número de segundos, não \"%1\".")
                        .arg(*prazo));
            tempos.prazo_desfazer = std::chrono::seconds(segundos);
        }
        if (const auto por_transacao = dado(parser, "registros-por-transacao")) {
            const std::optional<int> valor = le_registros_por_transacao(*por_transacao);
            if (!valor || por_transacao->isEmpty())
                return recusa(QStringLiteral("--registros-por-transacao é um número inteiro a "
                                             "partir de 1, não \"%1\".")
                                  .arg(*por_transacao));
            tempos.registros_por_transacao = *valor;
        }
        const bool sim = dado(parser, "sim").has_value();
        const bool nao = dado(parser, "nao").has_value();
        if (sim && nao)
            return recusa(QStringLiteral("--sim e --nao não podem ser dados juntos."));
        const QString separador = dado(parser, "separador").value_or(QString());
        if (!separador.isEmpty() && separador != QLatin1String("virgula") &&
            separador != QLatin1String("ponto"))
            return recusa(
                QStringLiteral("--separador é virgula ou ponto, não \"%1\".").arg(separador));

        const QString caminho_perfil = QDir(program_folder()).filePath(arquivo_perfil(perfil));
        if (!QFileInfo(caminho_perfil).isFile())
            return recusa(
                QStringLiteral("o perfil \"%1\" não existe (%2).").arg(perfil, caminho_perfil));

        const campos_perfil campos = le_perfil(perfil);
        parametros_importacao p = parametros_de(campos, parser, c_.e);
        if (!escolhe_das_listas(p, campos.operadora, dado(parser, "tipo").value_or(QString()),
                                dado(parser, "cliente").value_or(QString()), c_))
            return falhou_desfeita;

        if (dado(parser, "verificar"))
            return verifica(p, c_);
        return roda_importacao(p, tempos,
                               sim   ? std::optional<bool>(true)
                               : nao ? std::optional<bool>(false)
                                     : std::nullopt,
                               c_);
    }

    const console_linha_comando c_; // held by value: it is only three references
};

} // namespace

bool pede_linha_comando(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QString argumento = QString::fromLocal8Bit(argv[i]);
        if (argumento == QLatin1String("--"))
            break;
        if (!argumento.startsWith(QLatin1Char('-')))
            continue;
        QString nome = argumento.mid(argumento.startsWith(QLatin1String("--")) ? 2 : 1);
        nome = nome.section(QLatin1Char('='), 0, 0);
        for (const opcao& o : opcoes())
            if (o.nomes.contains(nome))
                return true;
    }
    return false;
}

int linha_comando(int argc, char* argv[], const edicao& e)
{
    QCoreApplication aplicacao(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    QTextStream saida(stdout);
    QTextStream erros(stderr);
    LinhaComando linha({e, saida, erros});
    const int status = linha.executa(QCoreApplication::arguments());
    saida.flush();
    erros.flush();
    return status;
}

} // namespace quorvel
