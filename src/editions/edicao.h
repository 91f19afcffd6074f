#pragma once

#include <QString>
#include <vector>

namespace quorvel {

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

// Everything in which the two programs' runs and profiles differ. The shared driver, the
// profile flows and the window read it; no part of them is copied per edition. Each
// edition's window is described on the window's side (window/janela_edicao.h).
struct edicao
{
    QString nome_programa; // "quorvel5" or "quorvel"

    // Import run.
    int ultima_verificacao = 13;          // checks 1 to this one run, in order
    std::vector<passo_importacao> passos; // after the checks
    bool substitutos_ramal_hora = true;   // "NULO" / "000000" for a null extension / time
    tratamento_custo custo = tratamento_custo::texto_com_separador;
    // Records of the loop whose statements may be on their way to the billing database
    // before the answers of the first of them have arrived: PostgreSQL's pipeline window, and
    // the records of one batch on ODBC. 0 sends each statement and waits for its answer.
    int registros_em_voo = 256;

    // Reference lists: bill types and clients besides the operators.
    bool listas_tipo_cliente = true;

    // Profiles.
    QString texto_terceira_unidade;   // item 3 of Combo1 as saved: "HH:MI:SS" or "hh:mi:ss"
    bool abrir_mostra_aguarde = true; // "Aguarde..." and a pass over events while opening
};

// The full edition quorvel5 and the compact edition quorvel.
const edicao& edicao_completa();
const edicao& edicao_compacta();

} // namespace quorvel
