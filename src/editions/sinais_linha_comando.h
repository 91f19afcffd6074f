#pragma once

#include <QString>

namespace quorvel {

// Ctrl+C (SIGINT), a closed terminal or ssh session (SIGHUP) and a stop (SIGTERM) ask a run
// without a window to stop: the run undoes what it did and the program then ends by that
// same signal, so that a shell loop around it stops too. Only the first signal counts: when
// bash closes a terminal it sends its job two SIGHUPs a fraction of a millisecond apart, and
// a second Ctrl+C must not end the program with the run's rows still in the database (undoing
// is bounded by --prazo-desfazer; SIGKILL still ends it at once, leaving the run's journal).
// A signal that the program was started with ignored (nohup, a background job) stays ignored.
void captura_sinais();

// The first signal received since captura_sinais, or 0.
int sinal_recebido();

// "SIGINT", "SIGHUP", "SIGTERM".
QString nome_sinal(int sinal);

// Ends the process by the signal received, its handler put back to the default first, so
// that the parent sees the process ended by it. Returns only when no signal was received.
void termina_pelo_sinal_recebido();

} // namespace quorvel
