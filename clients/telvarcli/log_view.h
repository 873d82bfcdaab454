// The log view of telvarcli: prints the engine's log file as it stands.
#ifndef TELVAR_CLIENTS_TELVARCLI_LOG_VIEW_H
#define TELVAR_CLIENTS_TELVARCLI_LOG_VIEW_H

// Prints the header and every character of the engine's log file in the
// working directory; a log that cannot be opened shows as empty.
void PrintLog();

#endif
