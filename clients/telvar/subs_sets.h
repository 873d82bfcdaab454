// The Subscription Sets dialog: the sets with their modes in a sorted list,
// and the mode buttons of the selected set.
#ifndef TELVAR_CLIENTS_TELVAR_SUBS_SETS_H
#define TELVAR_CLIENTS_TELVAR_SUBS_SETS_H

#include <cstddef>

#include "platform/ui/ui.h"

intptr_t SubsSetDlgProc(ui::Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// Empties nothing: adds one line per subscription set but the configuration
// set: the display name cut to 13 characters and "..." when longer than
// 15, else padded to 15; four blanks; the mode text; "\t\t"; the whole
// display name. Each line's item data finds the set's display name again.
void FillSubsSetList(ui::Window dialog);

// The mode's text from the string table into buffer (at most size
// characters with the terminator); nothing when size < 1 or buffer is NULL.
void LoadModeText(int mode, tchar* buffer, int size);

// Copies the selected line's set display name into name (size characters
// with the terminator): 1. 0 when no line is selected (after a notice box)
// or the line's set is unknown.
int GetSelectedSubsSet(ui::Window dialog, tchar* name, int size);

void OnSubsSetSelected(ui::Window dialog);
void SetSelectedMode(ui::Window dialog, int mode);
void EnableModeButtons(ui::Window dialog, bool enable);
void UncheckModeButtons(ui::Window dialog);

#endif
