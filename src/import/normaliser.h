#pragma once

#include "database/recordset.h"
#include "editions/edicao.h"
#include "import/parametros_importacao.h"

#include <QString>

namespace quorvel {

// One row of the source result in the forms that the cdrs insert sends.
struct registro_normalizado
{
    QString numero_b;         // the called number, or "NULO" when the source has none
    QString ramal;            // the calling extension without blanks
    QString data_hora_inicio; // "dd/mm/yyyy hhmmss", read with dd/mm/yyyy hh24miss
    QString duracao;          // seconds or minutes, "." as the decimal point; HH:MI:SS unconverted
    QString custo;            // with the decimal character chosen in separador_decimal
};

// The date text as dd/mm/yyyy, one blank, and the time text with its colons removed (a
// one-digit hour, as in "9:05:00", gets a leading zero). Day, month and year are read as
// 16-bit whole numbers and must name a real day of the years 1 to 9999; anything else raises
// Error.
QString normaliza_data_hora(const QString& data, const QString& hora);

// The inputs as the normaliser reads them in an edition: where the cost is sent as a number,
// it is read as with "." chosen.
parametros_importacao parametros_normalizador(const parametros_importacao& p,
                                              tratamento_custo custo);

// Turns the current row of the source result (six values by position) into a call record.
registro_normalizado normaliza_registro(const Recordset& linha, const parametros_importacao& p);

// Seconds of a duration written as hours:minutes:seconds ("0" stays 0). The parts are whole
// numbers and the total is computed in 32 bits, so long calls convert; an overflow raises Error.
qint32 converte_hh_mi_ss(const QString& duracao);

// What the end of a call divides `duracao` by to get hours: 60 when it is in minutes.
int divisor_duracao(int formato_duracao);

} // namespace quorvel
