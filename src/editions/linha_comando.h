#pragma once

#include "editions/edicao.h"

namespace quorvel {

// True when an argument names one of the command line's options: the program then runs
// without a window (and without a display). Any other start, Qt's own options such as
// -platform included, opens the window as before.
bool pede_linha_comando(int argc, char* argv[]);

// The command line of the edition: an import run (or, with --verificar, what a run would do)
// from a saved profile and the options, reported on the terminal. Gives the exit status:
// 0 completed, 1 failed and undone, 2 abandoned or refused by a check (a wrong command line
// too), 3 undoing failed as well.
int linha_comando(int argc, char* argv[], const edicao& e);

} // namespace quorvel
