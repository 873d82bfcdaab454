// A synchronization run of telvarcli and the listener through which the
// engine reports it on the console.
//
// RunSync installs ConsoleListener and runs every subscription set, keeping
// the stored modes. While the run goes on, Ctrl-C (SIGINT) asks for
// cancellation: the engine's next cancel poll is answered ANSWER_CANCEL_BIT,
// the engine ends the run as canceled, and the session stays usable. A
// cancel poll that carries a wait (the engine's pause before retrying a
// failed exchange) is answered only after that wait, or at once when Ctrl-C
// comes during it.
#ifndef TELVAR_CLIENTS_TELVARCLI_SYNC_RUN_H
#define TELVAR_CLIENTS_TELVARCLI_SYNC_RUN_H

#include "common/telvare.h"

// Runs one synchronization and prints the blank lines that end its screen.
void RunSync(SyncSession* session);

// The client's SyncListener: prints errors, status texts and the run's
// conclusion, asks the engine's questions (after three retries it answers
// ANSWER_FAIL_SET without asking), and answers cancel polls.
// user is not read.
int ConsoleListener(void* user, int code, const char* text, int* values, int kind);

// For the run's life: SIGINT requests cancellation instead of ending the
// program. The request is cleared when the guard is made.
class CancelOnInterrupt {
 public:
  CancelOnInterrupt();
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

#endif
