// A stand-in for the engine's entry points that records every call the
// windowed client makes, answers preferences and subscription sets from the
// test's settings, and runs a test's run body for telvarGo on the worker
// thread. Installed with replaceEngineTable for one test.
#ifndef TELVAR_TESTS_TELVAR_FAKE_ENGINE_H
#define TELVAR_TESTS_TELVAR_FAKE_ENGINE_H

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "clients/telvar/client_context.h"
#include "common/text.h"

struct FakeSet {
  std::u16string name, displayName, type;
  int mode;
  bool goneOnLookup = false;  // not found when the dialog looks it up again
};

struct FakeEngine {
  std::mutex mutex;
  std::vector<std::string> calls;  // "getPref 1 30", "setPref 2 host", ...
  std::map<int, std::u16string> prefs;
  bool passwordSaved = false;
  std::vector<FakeSet> sets;
  size_t cursor = 0;
  int setSyncModeResult = 0;
  bool openFails = false;
  int openRefusal = -1;            // with openFails: the refusal telvarOpenEx gives
  std::u16string openRefusalText;  // and its text
  SyncListener listener = nullptr;
  void* listenerUser = nullptr;
  // The run: gets the listener and its user data, answers the GoResult.
  std::function<int(SyncListener, void*)> run = [](SyncListener, void*) { return GO_OK; };

  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  std::vector<std::string> takeCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
};

inline FakeEngine* gFake = nullptr;
inline SyncSession* const kFakeSession = reinterpret_cast<SyncSession*>(0x5E55);

inline std::string fakeText(const tchar* t) { return t != nullptr ? text::toNarrow(std::u16string_view(t)) : "(null)"; }

inline SyncSession* fakeOpen() {
  gFake->record("open");
  return gFake->openFails ? nullptr : kFakeSession;
}
// Records "open" as fakeOpen does; a refusal the test set is answered with
// its text.
inline SyncSession* fakeOpenEx(int* refusal, tchar* text, int size) {
  SyncSession* session = fakeOpen();
  *refusal = session != nullptr ? 0 : gFake->openRefusal;
  text::copyBounded<tchar>(text, static_cast<size_t>(size), gFake->openRefusalText);
  return session;
}
inline void fakeClose(SyncSession*) { gFake->record("close"); }
inline int fakeGo(SyncSession*, const tchar* setText, int flags) {
  gFake->record("go " + fakeText(setText) + " " + std::to_string(flags));
  return gFake->run(gFake->listener, gFake->listenerUser);
}
inline void fakeSetListener(SyncSession*, SyncListener listener, void* user) {
  gFake->record("setListener");
  gFake->listener = listener;
  gFake->listenerUser = user;
}
inline void fakeGetPrefs(SyncSession*, PrefsRecord* record) {
  gFake->record("getPrefs");
  text::copyBounded<tchar>(record->deviceId, 30, gFake->prefs[PREF_DEVICE_ID]);
}
inline int fakeGetPref(SyncSession*, int id, tchar* buffer, int size) {
  gFake->record("getPref " + std::to_string(id) + " " + std::to_string(size));
  if (id == PREF_PASSWORD) {
    text::copyBounded<tchar>(buffer, static_cast<size_t>(size), gFake->prefs[PREF_SAVED_PASSWORD]);
    return gFake->passwordSaved ? 1 : 0;
  }
  const std::u16string& value = gFake->prefs[id];
  if (value.size() >= static_cast<size_t>(size)) return -1;
  text::copyBounded<tchar>(buffer, static_cast<size_t>(size), value);
  return 0;
}
inline int fakeSetPref(SyncSession*, int id, const tchar* value) {
  gFake->record("setPref " + std::to_string(id) + " " + fakeText(value));
  if (id == PREF_SAVED_PASSWORD || id == PREF_PASSWORD) {
    gFake->prefs[PREF_SAVED_PASSWORD] = value;
    gFake->passwordSaved = id == PREF_SAVED_PASSWORD;
  } else {
    gFake->prefs[id] = value;
  }
  return 0;
}
inline int fakeDefaultListener(void*, int code, const tchar* message, int*, int kind) {
  gFake->record("defaultListener " + std::to_string(kind) + " " + std::to_string(code) + " " + fakeText(message));
  return 0;
}
// Walks the sets as the engine does: the lookup by display name passes NULL
// for the name and the type.
inline int fakeDescribe(tchar* name, tchar* displayName, tchar* type, int* mode) {
  while (gFake->cursor < gFake->sets.size()) {
    const FakeSet& set = gFake->sets[gFake->cursor++];
    if (name == nullptr && set.goneOnLookup) continue;
    if (name != nullptr) text::copyBounded<tchar>(name, 30, set.name);
    text::copyBounded<tchar>(displayName, 20, set.displayName);
    if (type != nullptr) text::copyBounded<tchar>(type, 20, set.type);
    *mode = set.mode;
    return 1;
  }
  return 0;
}
inline int fakeGetFirstApp(SyncSession*, tchar* name, tchar* displayName, tchar* type, int* mode) {
  gFake->cursor = 0;
  return fakeDescribe(name, displayName, type, mode);
}
inline int fakeGetNextApp(SyncSession*, tchar* name, tchar* displayName, tchar* type, int* mode) {
  return fakeDescribe(name, displayName, type, mode);
}
inline int fakeSetSyncMode(SyncSession*, const tchar* setText, int flags) {
  gFake->record("setSyncMode " + fakeText(setText) + " " + std::to_string(flags));
  if (gFake->setSyncModeResult != 0) return gFake->setSyncModeResult;
  for (FakeSet& set : gFake->sets) {
    if (set.displayName == setText) set.mode = flags;
  }
  return 0;
}

// The table of the fake; the entry points the client never calls stay NULL.
inline EngineTable fakeEngineTable() {
  EngineTable t{};
  t.open = fakeOpen;
  t.openEx = fakeOpenEx;
  t.close = fakeClose;
  t.go = fakeGo;
  t.setListener = fakeSetListener;
  t.getPrefs = fakeGetPrefs;
  t.getPref = fakeGetPref;
  t.setPref = fakeSetPref;
  t.defaultListener = fakeDefaultListener;
  t.getFirstApp = fakeGetFirstApp;
  t.getNextApp = fakeGetNextApp;
  t.setSyncMode = fakeSetSyncMode;
  return t;
}

#endif
