#pragma once

#include "database/credenciais_faturamento.h"

#include <QString>

namespace quorvel {

// A choice in one of the window's lists: the position of the chosen item counted from 0
// (-1 when none is chosen) and its text (empty when none is chosen).
struct escolha_lista
{
    int indice = -1;
    QString texto;
};

// The items of Combo1 (the duration's unit) and Combo4 (the cost's decimal character), by
// their position in the list: the values of formato_duracao and separador_decimal.
constexpr int duracao_segundos = 0;  // "Segundos"
constexpr int duracao_minutos = 1;   // "Minutos"
constexpr int duracao_hh_mi_ss = 2;  // "HH:MI:SS"
constexpr int separador_virgula = 0; // "Utilizar vírgula"
constexpr int separador_ponto = 1;   // "Utilizar ponto"

// Every window input of one import run, taken from the window when "Importar" is pressed.
// Texts are kept as typed, nothing trimmed.
struct parametros_importacao
{
    QString usuario;                    // Text1 "UserID"
    QString senha;                      // Text2 "Pass"
    QString banco;                      // Text3 "Database"
    QString caminho_mdb;                // Text4 "Caminho do mdb"
    QString tabela;                     // Text6 source table
    QString coluna_numero_b;            // Text7 called number
    QString coluna_ramal;               // Text8 calling extension
    QString coluna_data_inicio;         // Text9 start date
    QString coluna_hora_inicio;         // Text10 start time
    QString coluna_duracao;             // Text11 duration
    QString coluna_custo;               // Text12 cost of the call
    int formato_duracao = -1;           // Combo1: 0 "Segundos", 1 "Minutos", 2 "HH:MI:SS"
    int separador_decimal = -1;         // Combo4: 0 "Utilizar vírgula", 1 "Utilizar ponto"
    escolha_lista descricao_operadora;  // List1
    escolha_lista tipo_conta;           // Combo2
    escolha_lista cliente;              // Combo3
    QString vencimento;                 // Text14, dd/mm/yyyy
    QString descricao_conta;            // Text15
    QString data_inicio_nula;           // Text13, given to records without a start date
    bool importar_numero_b_nulo = true; // Option1 "Importar" (chosen at start) against "Ignorar"
};

// What the run's billing connections log in with.
inline credenciais_faturamento credenciais_de(const parametros_importacao& p)
{
    return {p.usuario, p.senha, p.banco};
}

} // namespace quorvel
