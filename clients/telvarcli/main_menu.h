// The main menu of telvarcli and the client's life: open the session, show
// the menu before every choice, run the chosen action, and close the session
// on Exit or at the end of input.
#ifndef TELVAR_CLIENTS_TELVARCLI_MAIN_MENU_H
#define TELVAR_CLIENTS_TELVARCLI_MAIN_MENU_H

#include "common/telvare.h"

// ReadMenuChoice's answer when the input has ended.
constexpr int kEndOfInput = -1;

// Prints the menu and the prompt and reads one line. Returns its last
// character (only the last one counts), 0 for an empty line, or kEndOfInput.
int ReadMenuChoice();

// Says so, closes the session (the engine writes its preferences file then).
void ExitClient(SyncSession* session);

// The whole client: returns the process's exit code, 0 after Exit (chosen or
// by the end of input), 1 when the session cannot be opened.
int RunConsoleClient();

#endif
