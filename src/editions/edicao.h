#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace quorvel {

// The kinds of control the window is made of.
enum class tipo_controle {
    moldura,         // a titled frame
    rotulo,          // a label
    campo_texto,     // a one-line text field
    campo_senha,     // a one-line text field with masked input
    botao,           // a push button
    lista,           // a plain list, unsorted
    lista_suspensa,  // a drop-down list of fixed items, no typed text
    opcao,           // an option button; the options of one frame form one group
    linha_status,    // the centred status label
    dialogo_arquivo, // the file-open dialog, not visible
};

// One control of the window, as the window's table gives it. Places and sizes are in twips
// (15 twips a pixel at 96 dots per inch), left and top within the container.
struct controle_janela
{
    QString nome; // the object name: Text1, Combo1, Frame2, StatusBar...
    tipo_controle tipo;
    QString container; // the frame that holds it; empty for the window itself
    QString legenda;   // caption, or the start text
    QStringList itens; // the fixed items of a drop-down list
    int esquerda = 0, topo = 0, largura = 0, altura = 0;
    QString dica;           // tip text, if any
    bool escolhido = false; // an option chosen at start
    QString papel;          // the field of parametros_importacao it supplies to a run, if any
};

// The steps of an import run after its checks, in the order an edition takes them.
enum class passo_importacao {
    inicializa,          // status "Inicializando..." and one pass over pending events
    abre_faturamento,    // conexao_faturamento
    abre_origem,         // conexao_origem
    abre_logs,           // run log and, when on, statement log
    conta_telefonica,    // billing period, the question, the bill header
    le_conta_fatura,     // the setting Conta_Fatura
    desabilita_importar, // Command2 disabled until the run ends
    tipo_ligacao,        // call type and tariff
    consulta_origem,     // count and record query
    registros,           // the record loop, then completion
};

// How the cost of a call reaches VALOR_CDR.
enum class tratamento_custo {
    texto_com_separador, // a text whose decimal character the operator chooses (Combo4)
    numero_decimal,      // a decimal number read from the text, sent exactly
};

// Everything in which the two programs differ. The shared driver and window read it; no
// part of them is copied per edition.
struct edicao
{
    QString nome_programa; // "quorvel5" or "quorvel"

    // Import run.
    int ultima_verificacao = 13;          // checks 1 to this one run, in order
    std::vector<passo_importacao> passos; // after the checks
    bool substitutos_ramal_hora = true;   // "NULO" / "000000" for a null extension / time
    tratamento_custo custo = tratamento_custo::texto_com_separador;
    // Records of the loop whose statements may be on their way to the billing database
    // before the answers of the first of them have arrived (PostgreSQL only). 0 sends each
    // statement and waits for its answer, as every ODBC connection does.
    int registros_em_voo = 256;

    // Reference lists: bill types and clients besides the operators.
    bool listas_tipo_cliente = true;

    // Profiles.
    QString texto_terceira_unidade;   // item 3 of Combo1 as saved: "HH:MI:SS" or "hh:mi:ss"
    bool abrir_mostra_aguarde = true; // "Aguarde..." and a pass over events while opening

    // Window: client area and place on the screen in twips, and every control.
    int largura_janela = 0, altura_janela = 0, esquerda_janela = 0, topo_janela = 0;
    std::vector<controle_janela> controles;
};

// The full edition quorvel5 and the compact edition quorvel.
const edicao& edicao_completa();
const edicao& edicao_compacta();

// The window's table of each edition (kept beside the window's other data).
std::vector<controle_janela> controles_edicao_completa();
std::vector<controle_janela> controles_edicao_compacta();

} // namespace quorvel
