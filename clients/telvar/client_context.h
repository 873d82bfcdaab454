// The record the whole windowed client shares: the engine's entry points,
// bound by ordinal from the CE engine library, the engine session, the
// cancel flag of a run, the windows the program keeps and the settings
// record the dialogs fill.
#ifndef TELVAR_CLIENTS_TELVAR_CLIENT_CONTEXT_H
#define TELVAR_CLIENTS_TELVAR_CLIENT_CONTEXT_H

#include <atomic>
#include <cstdint>

#include "common/telvare.h"
#include "platform/ui/ui.h"

// The engine's exports that the client calls, in the order it lists them
// (every export but telvarGetLogFileHandle), then telvarOpenEx, with which
// the client opens its session to learn why none could be opened.
struct EngineTable {
  decltype(&telvarOpen) open;
  decltype(&telvarGetVersion) getVersion;
  decltype(&telvarClose) close;
  decltype(&telvarGo) go;
  decltype(&telvarSetListener) setListener;
  decltype(&telvarGetPrefs) getPrefs;
  decltype(&telvarSetPrefs) setPrefs;
  decltype(&telvarGetPref) getPref;
  decltype(&telvarSetPref) setPref;
  decltype(&telvarDefaultListener) defaultListener;
  decltype(&telvarGetFirstApp) getFirstApp;
  decltype(&telvarGetNextApp) getNextApp;
  decltype(&telvarSetSyncMode) setSyncMode;
  decltype(&telvarIsEncryptKey) isEncryptKey;
  decltype(&telvarSaveEncryptKey) saveEncryptKey;
  decltype(&telvarGenDesKey) genDesKey;
  decltype(&telvarGetFirstSubsSet) getFirstSubsSet;
  decltype(&telvarGetNextSubsSet) getNextSubsSet;
  decltype(&telvarGetFirstSubs) getFirstSubs;
  decltype(&telvarGetNextSubs) getNextSubs;
  decltype(&telvarDescribeSubsSet) describeSubsSet;
  decltype(&telvarDescribeSubs) describeSubs;
  decltype(&telvarSetSubsSetSyncMode) setSubsSetSyncMode;
  decltype(&telvarSetSubsSyncMode) setSubsSyncMode;
  decltype(&telvarOpenEx) openEx;
};

struct ClientContext {
  // 1 from the user's Cancel until the next run starts; the worker reads it
  // at each cancel poll while the interface thread may write it.
  std::atomic<uint8_t> cancel{0};
  SyncSession* engine = nullptr;
  EngineTable table{};
};

// The windows the program keeps, and the settings record that the Settings
// and Password dialogs and the password test fill.
struct ClientWindows {
  ui::Instance instance = nullptr;
  ui::Window main = nullptr;
  ui::Window commandBar = nullptr;
  ui::Window status = nullptr;
  ui::Window syncButton = nullptr;
};

ClientContext& clientContext();
ClientWindows& clientWindows();
PrefsRecord& settingsRecord();

// Binds every entry of the table by ordinal from the engine library
// "telvare.dll". False (table untouched) when the library or an entry point
// is missing.
bool FillEngineTable(EngineTable* table);
// Fills the entry-point table, clears the cancel flag and gives the context.
ClientContext* PrepareClientContext();

// Stores the engine handle; 1 when it is not NULL, else 0.
int SetEngineHandle(SyncSession* handle);
SyncSession* GetEngineHandle();

// Makes FillEngineTable give this table instead of the library's (NULL:
// the library again). For tests that watch the client's engine calls.
void replaceEngineTable(const EngineTable* table);

#endif
