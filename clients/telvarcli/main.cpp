// telvarcli: the desktop console client of the sync engine. It takes no
// arguments; everything happens through its menu (main_menu.h).
#include "clients/telvarcli/main_menu.h"

int main() { return RunConsoleClient(); }
