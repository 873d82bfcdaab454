// Window placement helpers of the windowed client.
#ifndef TELVAR_CLIENTS_TELVAR_PLACEMENT_H
#define TELVAR_CLIENTS_TELVAR_PLACEMENT_H

#include "platform/ui/ui.h"

// Centres the window in its parent's client area (a dialog: its owner's),
// shifted by dx, dy: x = dx + (parent width - width) / 2, likewise y, each
// division truncating toward zero and a negative result taken as 0. Stores
// the position in x and y (each may be NULL) and moves the window there,
// keeping its size. 0 when the window's rectangle cannot be read, else 1.
int CenterWindow(ui::Window window, int* x, int* y, int dx, int dy);

// Moves the window to x, y (a negative coordinate taken as 0), keeping its
// size. Answers 1.
int MoveWindowTo(ui::Window window, int x, int y);

#endif
