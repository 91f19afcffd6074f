#pragma once

#include "import/parametros_importacao.h"

#include <QString>

namespace quorvel {

// Whether a date typed by the operator names a real day, written dd/mm/aaaa with a
// four-digit year (01/01/0001 to 31/12/9999). The databases would take "10/12/26" as the
// year 26 and turn "31/02/2027" into an error of their own, in English.
bool data_digitada_valida(const QString& texto);

// How many characters the bill's description (DESCRICAO of contas_telefonicas) holds.
constexpr qsizetype tamanho_descricao_conta = 200;

// The message for the first typed value the billing database could not take as meant, or an
// empty text: the due date and the description (only `com_conta`, the bill's fields) and the
// date for records without a start date. An empty date is left to the run as before.
QString valor_digitado_invalido(const parametros_importacao& p, bool com_conta);

} // namespace quorvel
