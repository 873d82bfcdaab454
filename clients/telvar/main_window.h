// The windowed client's start, main window and menu.
#ifndef TELVAR_CLIENTS_TELVAR_MAIN_WINDOW_H
#define TELVAR_CLIENTS_TELVAR_MAIN_WINDOW_H

#include "platform/ui/ui.h"

// The program: CreateMainWindow, then the message loop with the
// accelerators. 0 when the main window cannot be made, else the exit code
// of the quit message.
int WinMain(ui::Instance instance, int showCommand);

// Binds and opens the engine, registers the class, creates and shows the
// main window and its command bar. 0 when the engine cannot be bound or
// opened (no session: nothing could work) or the window cannot be made,
// else 1.
int CreateMainWindow(ui::Instance instance, int showCommand);

bool RegisterMainClass(ui::Instance instance, const tchar* className);
intptr_t MainWndProc(ui::Window window, unsigned message, uintptr_t wParam, intptr_t lParam);

// True when the engine gives a password, saved or typed in this process.
bool HasPassword();

#endif
