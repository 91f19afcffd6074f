/*
 * Builds the settings of the two editions once each, on first call, and hands out references to
 * those constants, which stay valid until the program exits.
 */
#include "editions/edicao.h"

namespace quorvel {

using enum passo_importacao;

const edicao& edicao_completa()
{
    static const edicao completa = [] {
        edicao e;
        e.nome_programa = QStringLiteral("quorvel5");
        e.ultima_verificacao = 13;
        // The order matters: here both databases and the logs are opened before the bill setting
        // is read and the button disabled. registros_em_voo is not set, so it keeps its default of
        // 256.
        e.passos = {inicializa,       abre_faturamento, abre_origem,         abre_logs,
                    conta_telefonica, le_conta_fatura,  desabilita_importar, tipo_ligacao,
                    consulta_origem,  registros};
        e.substitutos_ramal_hora = true;
        e.custo = tratamento_custo::texto_com_separador;
        e.listas_tipo_cliente = true;
        e.texto_terceira_unidade = QStringLiteral("HH:MI:SS");
        e.abrir_mostra_aguarde = true;
        return e;
    }();
    return completa;
}

const edicao& edicao_compacta()
{
    static const edicao compacta = [] {
        edicao e;
        e.nome_programa = QStringLiteral("quorvel");
        e.ultima_verificacao = 10;
        // Has no conta_telefonica step, and opens the source database only after the call type
        // step.
        e.passos = {inicializa,   le_conta_fatura, desabilita_importar, abre_faturamento, abre_logs,
                    tipo_ligacao, abre_origem,     consulta_origem,     registros};
        e.substitutos_ramal_hora = false;
        e.custo = tratamento_custo::numero_decimal;
        e.listas_tipo_cliente = false;
        e.texto_terceira_unidade = QStringLiteral("hh:mi:ss");
        e.abrir_mostra_aguarde = false;
        return e;
    }();
    return compacta;
}

} // namespace quorvel
