#include "editions/opcoes_linha_comando.h"

namespace quorvel {

const std::vector<opcao>& opcoes()
{
    static const std::vector<opcao> todas = {
        {{"perfil"},
         "NOME",
         "O perfil salvo na janela (\"Salvar\"): conexão, senha, tabela, colunas, unidade da "
         "duração e operadora."},
        {{"arquivo"}, "ARQUIVO", "O arquivo do Access (.mdb ou .accdb) com as ligações."},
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
        {{"registros-por-transacao"},
         "N",
         "Confirma as ligações no banco de faturamento a cada N registros, numa transação "
         "(mais rápido num servidor que grava cada confirmação no disco); 1, cada instrução "
         "por si, quando não é dado nem está em quorvel.ini."},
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

namespace {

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

} // namespace

void declara_opcoes(QCommandLineParser& parser, const edicao& e)
{
    for (const opcao& o : opcoes())
        if (da_edicao(o, e))
            parser.addOption(QCommandLineOption(o.nomes, o.ajuda, o.valor));
}

std::optional<QString> valor_dado(const QCommandLineParser& parser, const edicao& e,
                                  const char* nome)
{
    const QString chave = QLatin1String(nome);
    for (const opcao& o : opcoes())
        if (o.nomes.contains(chave) && da_edicao(o, e) && parser.isSet(chave))
            return parser.value(chave);
    return std::nullopt;
}

QString ajuda(const edicao& e)
{
    QString texto =
        QStringLiteral("Uso: %1 --perfil NOME --arquivo ARQUIVO [opções]\n"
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

} // namespace quorvel
