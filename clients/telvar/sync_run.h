// A synchronization run of the windowed client: the progress dialog, its
// worker thread and the engine listener.
#ifndef TELVAR_CLIENTS_TELVAR_SYNC_RUN_H
#define TELVAR_CLIENTS_TELVAR_SYNC_RUN_H

#include "common/telvare.h"
#include "platform/ui/ui.h"

// The worker's start record.
struct SyncThreadContext {
  ui::Window dialog = nullptr;
  tchar applicationName[500] = {};  // "NULL app" when none is given; not passed on
  int mode = SYNC_RESUME;
  unsigned long threadId = 0;
};

intptr_t SyncDlgProc(ui::Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// Fills the start record, clears the cancel flag and starts the worker;
// the thread handle, NULL when no thread could be started.
ui::Thread StartSyncThread(SyncSession* engine, const tchar* applicationName, int mode, unsigned long* threadId);

// The worker: installs the listener, runs telvarGo on every set, sends the
// end notice to the dialog; its exit code is the run's GoResult.
unsigned long SyncThreadProc(void* context);

// Sets the cancel flag; answers 1.
int RequestCancel();

// The client's engine listener; user is the ClientContext.
int ClientListener(void* user, int code, const tchar* text, int* values, int kind);

#endif
