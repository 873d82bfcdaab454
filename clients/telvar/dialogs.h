// The About, Settings, Password and Log dialogs of the windowed client.
#ifndef TELVAR_CLIENTS_TELVAR_DIALOGS_H
#define TELVAR_CLIENTS_TELVAR_DIALOGS_H

#include <cstdio>

#include "platform/ui/ui.h"

intptr_t AboutDlgProc(ui::Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t SettingsDlgProc(ui::Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t PasswordDlgProc(ui::Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t LogDlgProc(ui::Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// The length of the open file in bytes; the file is left at its start.
long FileLength(FILE* file);

// Puts the UTF-16 text of the open file into the edit, without the last
// CR LF pair and what follows it. 0 (edit unchanged) when the file is
// empty or there is no memory, else 1.
int LoadLogIntoEdit(ui::Window dialog, int editId, FILE* file);

#endif
