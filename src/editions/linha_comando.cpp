#include "editions/linha_comando.h"

#include "database/error.h"
#include "editions/operacoes_terminal.h"
#include "import/importacao.h"
#include "import/previa_importacao.h"
#include "import/recuperacao.h"
#include "profiles/ini_file.h"
#include "profiles/profile.h"
#include "profiles/program_folder.h"
#include "reference_lists/reference_lists.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <csignal>
#include <unistd.h>

namespace quorvel {
namespace {

// The exit statuses a batch can tell apart.
enum saida : int {
    concluida = 0,
    falhou_desfeita = 1,
    abandonada_ou_recusada = 2,
    desfazer_falhou = 3,
};

struct opcao
{
    QStringList nomes;
    QString valor; // the name of its value; empty for a switch
    QString ajuda;
    bool so_completa = false; // only the full edition has what it sets
};

const std::vector<opcao>& opcoes()
{
    static const std::vector<opcao> todas = {
        {{"perfil"},
         "NOME",
         "O perfil salvo na janela (\"Salvar\"): conexão, senha, tabela, colunas, unidade da "
         "duração e operadora."},
        {{"arquivo"}, "ARQUIVO.mdb", "O arquivo do Access com as ligações."},
        {{"tabela"}, "TABELA", "A tabela das ligações, no lugar da tabela do perfil."},
        {{"tipo"}, "TIPO", "O tipo da conta, como a lista \"Tipo\" o mostra.", true},
        {{"cliente"}, "CLIENTE", "O cliente, como a lista \"Cliente\" o mostra.", true},
        {{"vencimento"}, "dd/mm/aaaa", "O vencimento da conta; hoje, quando não é dado.", true},
        {{"descricao"}, "TEXTO", "A descrição da conta; vazia, quando não é dada.", true},
        {{"separador"}, "virgula|ponto", "O que separa inteiro de decimal no custo.", true},
        {{"data-nula"},
         "dd/mm/aaaa",
         "A data das ligações sem data de início; hoje, quando não é dada."},
        {{"ignorar-numero-b-nulo"}, "", "Deixa de fora as ligações sem NumeroB."},
        {{"sim"}, "", "Responde Sim a \"Esta conta já foi cadastrada, deseja prosseguir?\".", true},
        {{"nao"},
         "",
         "Responde Não a essa pergunta (a resposta também quando não há terminal para "
         "perguntar).",
         true},
        {{"verificar"},
         "",
         "Só verifica: lê o arquivo e o banco sem gravar nada e diz o que a importação faria. "
         "Saída: 0 seria concluída, 1 falharia, 2 seria recusada ou perguntaria se a conta "
         "já cadastrada deve ser carregada de novo."},
        {{"prazo-desfazer"},
         "SEGUNDOS",
         "Por quanto tempo desfazer uma importação que falhou tenta de novo, numa conexão "
         "nova, antes de desistir (saída 3); 30, quando não é dado."},
        {{"desfazer-interrompida"},
         "",
         "Desfaz as importações interrompidas (o programa terminado no meio de uma), com a "
         "senha do perfil de mesmo banco e usuário: o de --perfil ou, sem ele, o primeiro "
         "perfil salvo que os tenha. Saída: 0 nenhuma ficou, 1 uma não pôde ser desfeita, 2 "
         "faltou a senha de uma."},
        {{"h", "help"}, "", "Mostra esta ajuda."},
        {{"v", "version"}, "", "Mostra a versão."},
    };
    return todas;
}

bool da_edicao(const opcao& o, const edicao& e)
{
    return !o.so_completa || e.listas_tipo_cliente;
}

// The help's texts start at this column and lines end before the 80th.
constexpr int coluna_ajuda = 32;

QString quebra_linhas(const QString& texto)
{
    QStringList linhas{QString()};
    for (const QString& palavra : texto.split(QLatin1Char(' '))) {
        if (!linhas.last().isEmpty() && coluna_ajuda + linhas.last().size() + palavra.size() >= 80)
            linhas << QString();
        linhas.last() += (linhas.last().isEmpty() ? QString() : QStringLiteral(" ")) + palavra;
    }
    return linhas.join(QLatin1Char('\n') + QString(coluna_ajuda, QLatin1Char(' ')));
}

QString ajuda(const edicao& e)
{
    QString texto =
        QStringLiteral("Uso: %1 --perfil NOME --arquivo ARQUIVO.mdb [opções]\n"
                       "Importa as ligações do arquivo como o botão \"Importar\" da janela,\n"
                       "sem janela. Sem opções, o programa abre a janela.\n"
                       "Saída: 0 concluída, 1 falhou e foi desfeita, 2 abandonada ou recusada\n"
                       "por uma verificação, 3 não foi possível desfazer a importação.\n\n"
                       "Opções:\n")
            .arg(e.nome_programa);
    for (const opcao& o : opcoes()) {
        if (!da_edicao(o, e))
            continue;
        QStringList formas;
        for (const QString& nome : o.nomes)
            formas << (nome.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + nome;
        QString esquerda = QStringLiteral("  ") + formas.join(QStringLiteral(", "));
        if (!o.valor.isEmpty())
            esquerda += QLatin1Char(' ') + o.valor;
        texto += esquerda.leftJustified(coluna_ajuda - 1) + QLatin1Char(' ') +
                 quebra_linhas(o.ajuda) + QLatin1Char('\n');
    }
    return texto;
}

// Ctrl+C, a closed terminal or a stop asks the run to undo and end; a second one ends the
// program at once.
volatile std::sig_atomic_t interrupcao = 0;

extern "C" void pede_interrupcao(int sinal)
{
    interrupcao = 1;
    std::signal(sinal, SIG_DFL);
}

void captura_interrupcoes()
{
    for (const int sinal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sinal, pede_interrupcao);
}

// The choice of a list as the window would show it after "Abrir": the first item equal to
// the text, or none.
escolha_lista escolha(const QStringList& itens, const QString& texto)
{
    const qsizetype indice = texto.isEmpty() ? -1 : itens.indexOf(texto);
    return indice < 0 ? escolha_lista{} : escolha_lista{int(indice), texto};
}

class LinhaComando
{
public:
    LinhaComando(const edicao& e, QTextStream& saida, QTextStream& erros)
        : e_(e), saida_(saida), erros_(erros)
    {
    }

    int executa(const QStringList& argumentos)
    {
        QCommandLineParser parser;
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        for (const opcao& o : opcoes())
            if (da_edicao(o, e_))
                parser.addOption(QCommandLineOption(o.nomes, o.ajuda, o.valor));
        if (!parser.parse(argumentos)) {
            const QStringList desconhecidas = parser.unknownOptionNames();
            return recusa(
                desconhecidas.isEmpty()
                    ? parser.errorText()
                    : QStringLiteral("opção desconhecida: %1").arg(desconhecidas.first()));
        }
        if (parser.isSet(QStringLiteral("help"))) {
            saida_ << ajuda(e_);
            return concluida;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            saida_ << e_.nome_programa << ' ' << QCoreApplication::applicationVersion() << '\n';
            return concluida;
        }
        if (!parser.positionalArguments().isEmpty())
            return recusa(QStringLiteral("argumento inesperado: %1")
                              .arg(parser.positionalArguments().first()));
        if (parser.isSet(QStringLiteral("desfazer-interrompida")))
            return desfaz_interrompidas(parser.value(QStringLiteral("perfil")));
        return importa(parser);
    }

private:
    int recusa(const QString& motivo)
    {
        erros_ << e_.nome_programa << ": " << motivo << '\n'
               << "Use " << e_.nome_programa << " --help para ver as opções." << Qt::endl;
        return abandonada_ou_recusada;
    }

    void aviso(const QString& texto) { erros_ << e_.nome_programa << ": " << texto << Qt::endl; }

    // The value of an option when the edition has it and it is given.
    std::optional<QString> dado(const QCommandLineParser& parser, const char* nome) const
    {
        const QString chave = QLatin1String(nome);
        for (const opcao& o : opcoes())
            if (o.nomes.contains(chave) && da_edicao(o, e_) && parser.isSet(chave))
                return parser.value(chave);
        return std::nullopt;
    }

    int importa(const QCommandLineParser& parser)
    {
        const QString perfil = parser.value(QStringLiteral("perfil"));
        const QString arquivo = parser.value(QStringLiteral("arquivo"));
        if (perfil.isEmpty())
            return recusa(QStringLiteral("falta o perfil (--perfil NOME)."));
        if (arquivo.isEmpty())
            return recusa(QStringLiteral("falta o arquivo (--arquivo ARQUIVO.mdb)."));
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
        parametros_importacao p = parametros_de(campos, parser);
        p.caminho_mdb = QFileInfo(arquivo).absoluteFilePath();
        if (!separador.isEmpty())
            p.separador_decimal = separador == QLatin1String("virgula") ? 0 : 1;
        if (!escolhe_das_listas(p, campos.operadora, dado(parser, "tipo").value_or(QString()),
                                dado(parser, "cliente").value_or(QString())))
            return falhou_desfeita;

        if (dado(parser, "verificar"))
            return verifica(p);
        return roda_importacao(p, tempos,
                               sim   ? std::optional<bool>(true)
                               : nao ? std::optional<bool>(false)
                                     : std::nullopt);
    }

    // The run's inputs as the window holds them after "Abrir" of the profile, with the bill
    // fields of the options (today's date where the window starts with it).
    parametros_importacao parametros_de(const campos_perfil& campos,
                                        const QCommandLineParser& parser) const
    {
        parametros_importacao p;
        p.usuario = campos.usuario;
        p.senha = campos.senha;
        p.banco = campos.banco;
        p.tabela = dado(parser, "tabela").value_or(campos.tabela);
        p.coluna_numero_b = campos.coluna_numero_b;
        p.coluna_ramal = campos.coluna_ramal;
        p.coluna_data_inicio = campos.coluna_data_inicio;
        p.coluna_hora_inicio = campos.coluna_hora_inicio;
        p.coluna_duracao = campos.coluna_duracao;
        p.coluna_custo = campos.coluna_custo;
        p.formato_duracao = unidade_duracao(campos.formato_duracao).value_or(-1);
        const QString hoje = hora_local().date().toString(QStringLiteral("dd/MM/yyyy"));
        p.vencimento = dado(parser, "vencimento").value_or(hoje);
        p.descricao_conta = dado(parser, "descricao").value_or(QString());
        p.data_inicio_nula = dado(parser, "data-nula").value_or(hoje);
        p.importar_numero_b_nulo = !dado(parser, "ignorar-numero-b-nulo");
        return p;
    }

    // Fills the operator, bill type and client choices from the billing database, as "Abrir"
    // does in the window; false when the lists could not be read (the reason is written).
    bool escolhe_das_listas(parametros_importacao& p, const QString& operadora, const QString& tipo,
                            const QString& cliente)
    {
        if (p.usuario.isEmpty() || p.senha.isEmpty() || p.banco.isEmpty())
            return true; // the first check says what is missing
        QStringList operadoras, tipos, clientes;
        const auto em = [](QStringList& lista) {
            return lista_referencia{[&lista] { lista.clear(); },
                                    [&lista](const QString& item) { lista << item; }};
        };
        bool leu = true;
        destino_listas destino{em(operadoras), em(tipos), em(clientes),
                               [this, &leu](const QString& descricao) {
                                   erros_ << "Erro: " << descricao << Qt::endl;
                                   leu = false;
                               }};
        atualiza_operadoras({p.usuario, p.senha, p.banco}, e_.listas_tipo_cliente, destino);
        if (!leu)
            return false;
        p.descricao_operadora = escolha(operadoras, operadora);
        p.tipo_conta = escolha(tipos, tipo);
        p.cliente = escolha(clientes, cliente);
        const auto sem_item = [this](const escolha_lista& escolhida, const QString& texto,
                                     const QString& qual, const QStringList& itens) {
            if (escolhida.indice < 0 && !texto.isEmpty())
                aviso(QStringLiteral("%1 \"%2\" não está no banco; há: %3.")
                          .arg(qual, texto, itens.join(QStringLiteral(", "))));
        };
        sem_item(p.descricao_operadora, operadora, QStringLiteral("a operadora do perfil"),
                 operadoras);
        sem_item(p.tipo_conta, tipo, QStringLiteral("o tipo"), tipos);
        sem_item(p.cliente, cliente, QStringLiteral("o cliente"), clientes);
        return true;
    }

    // The interrupted runs, each undone with the password of a profile of its data source
    // and user, as the window offers them at its start.
    int desfaz_interrompidas(const QString& perfil)
    {
        if (importacoes_interrompidas().empty()) {
            saida_ << "Nenhuma importação interrompida." << Qt::endl;
            return concluida;
        }
        terminal t;
        t.saida = &saida_;
        t.erros = &erros_;
        t.resposta = true;
        t.opcao_resposta = QStringLiteral("--desfazer-interrompida");
        const operacoes_janela terminal = operacoes_terminal(t);
        bool falhou = false;
        operacoes_janela janela = terminal;
        janela.mostra_mensagem = [&](const QString& texto, tipo_mensagem tipo,
                                     const QString& titulo) {
            falhou = falhou || tipo == tipo_mensagem::erro_critico;
            return terminal.mostra_mensagem(texto, tipo, titulo);
        };
        oferece_desfazer_interrompidas(janela, [&](const QString& usuario, const QString& banco) {
            return senha_de_perfil(perfil, usuario, banco);
        });
        if (importacoes_interrompidas().empty())
            return concluida;
        return falhou ? falhou_desfeita : abandonada_ou_recusada;
    }

    // The password of the profile (the one named, or the first saved one) whose user and data
    // source are these.
    std::optional<QString> senha_de_perfil(const QString& perfil, const QString& usuario,
                                           const QString& banco)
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
        aviso(QStringLiteral("nenhum perfil %1tem o banco %2 e o usuário %3; salve um na janela "
                             "ou dê --perfil.")
                  .arg(qual, banco, usuario));
        return std::nullopt;
    }

    int roda_importacao(const parametros_importacao& p, const tempos_execucao& tempos,
                        std::optional<bool> resposta)
    {
        if (const auto interrompidas = importacoes_interrompidas(); !interrompidas.empty())
            aviso(QStringLiteral("%1 importação(ões) interrompida(s) antes do fim continua(m) no "
                                 "banco; %2 --desfazer-interrompida desfaz.")
                      .arg(interrompidas.size())
                      .arg(e_.nome_programa));
        terminal t;
        t.saida = &saida_;
        t.erros = &erros_;
        QTextStream entrada(stdin);
        t.entrada = &entrada;
        t.saida_no_terminal = isatty(STDOUT_FILENO);
        t.entrada_no_terminal = isatty(STDIN_FILENO);
        t.resposta = resposta;
        t.interrupcao_pedida = [] { return interrupcao != 0; };
        captura_interrupcoes();
        QString marca;
        const fim_importacao fim =
            executa_importacao(p, e_, operacoes_terminal(t), hora_local, &marca, tempos);
        switch (fim) {
        case fim_importacao::concluida:
            return concluida;
        case fim_importacao::recusada:
        case fim_importacao::abandonada:
            return abandonada_ou_recusada;
        case fim_importacao::desfeita:
            if (interrupcao)
                aviso(QStringLiteral("a importação foi interrompida e desfeita."));
            return falhou_desfeita;
        case fim_importacao::desfazer_falhou:
            aviso(QStringLiteral("não foi possível desfazer a importação: os registros com a "
                                 "marca de execução %1 continuam na tabela cdrs.")
                      .arg(marca));
            return desfazer_falhou;
        }
        return falhou_desfeita;
    }

    int verifica(const parametros_importacao& p);

    const edicao& e_;
    QTextStream& saida_;
    QTextStream& erros_;
};

// At most this many records of each kind are listed one by one.
constexpr std::size_t registros_listados = 20;

void lista_registros(QTextStream& saida, const std::vector<registro_previsto>& registros)
{
    for (std::size_t i = 0; i < registros.size() && i < registros_listados; ++i) {
        const registro_previsto& r = registros[i];
        saida << "  registro " << r.numero;
        if (!r.ramal.isEmpty())
            saida << " (ramal " << r.ramal << ", início " << r.inicio << ')';
        saida << ": " << r.motivo << '\n';
    }
    if (registros.size() > registros_listados)
        saida << "  e mais " << registros.size() - registros_listados << '\n';
}

int LinhaComando::verifica(const parametros_importacao& p)
{
    previa_importacao previa;
    try {
        previa = preve_importacao(p, e_);
    } catch (const std::exception& falha) {
        erros_ << "Erro: " << description_of(falha).replace(QLatin1Char('\n'), QLatin1Char(' '))
               << Qt::endl;
        saida_ << "A importação falharia antes do primeiro registro; nada foi gravado." << Qt::endl;
        return falhou_desfeita;
    }
    if (!previa.verificacao_falha.isEmpty()) {
        erros_ << "quorvel: " << previa.verificacao_falha << Qt::endl;
        return abandonada_ou_recusada;
    }
    saida_ << "Verificação (nada foi gravado) de " << p.caminho_mdb << ", tabela " << p.tabela
           << ":\n";
    if (previa.periodo)
        saida_ << "Período: " << previa.periodo->inicio << " a " << previa.periodo->fim << '\n';
    saida_ << "Registros: " << qint64(previa.total_registros) << '\n'
           << "Seriam importados: " << previa.importados << '\n'
           << "Ficariam de fora: " << previa.fora.size() << '\n';
    lista_registros(saida_, previa.fora);
    if (!previa.falhas.empty()) {
        saida_ << "Fariam a importação falhar (e ser desfeita): " << previa.falhas.size() << '\n';
        lista_registros(saida_, previa.falhas);
    }
    saida_ << "Ramais não cadastrados: " << previa.ramais_nao_cadastrados.size() << '\n';
    for (const auto& [ramal, registros] : previa.ramais_nao_cadastrados)
        saida_ << "  " << ramal << ": " << registros
               << (registros == 1 ? " registro" : " registros") << '\n';
    saida_ << "Tipo de ligação \"" << previa.nome_tipo_ligacao << "\": "
           << (previa.tipo_ligacao_existe ? "cadastrado" : "seria cadastrado, com sua tarifa")
           << '\n';
    if (previa.periodo) {
        if (previa.contas_cadastradas == 0)
            saida_ << "Conta: ainda não cadastrada\n";
        else
            saida_ << "Conta: já cadastrada (" << previa.contas_cadastradas
                   << " do mesmo período e operadora); a importação perguntaria \"Esta conta já "
                      "foi cadastrada, deseja prosseguir?\"\n";
    }
    saida_.flush();
    if (!previa.falhas.empty())
        return falhou_desfeita;
    return previa.contas_cadastradas == 0 ? concluida : abandonada_ou_recusada;
}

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
    LinhaComando linha(e, saida, erros);
    const int status = linha.executa(QCoreApplication::arguments());
    saida.flush();
    erros.flush();
    return status;
}

} // namespace quorvel
