// The session and the preference exports: telvarOpen, telvarClose and the
// calls through which a front end reads and changes the preferences.
#include "telvare/engine/session.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/data_folder.h"
#include "common/message_codes.h"
#include "telvare/engine/config_store.h"
#include "platform/sys/platform_hooks.h"
#include "telvare/engine/pair_text.h"
#include "telvare/engine/subscription_sets.h"
#include "platform/sys/sys.h"

using engine::PreferencesBlock;

namespace engine {

namespace {

// The longest value each preference takes: a value of this length or more
// answers -2.
int prefLimit(int id) {
  switch (id) {
    case PREF_DEVICE_ID: return 56;
    case PREF_SERVER: return 44;
    case PREF_PORT: return 6;
    case PREF_USER: return 256;
    case PREF_SAVED_PASSWORD:
    case PREF_PASSWORD: return 56;
    case PREF_PUSH_TIMEOUT:
    case PREF_TIMEOUT: return 12;
    case PREF_TRACE: return 2;
    case PREF_SERVER_PATH:
    case PREF_PIM_SYNC_PATH: return 100;
    default: return -1;
  }
}

// Removes leading and trailing blanks (the space character only).
text::tstring_view trimBlanks(text::tstring_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

text::tstring_view cut(text::tstring_view s, size_t max) { return s.substr(0, max); }

text::tstring_view currentHost(const PreferencesBlock& prefs) {
  text::tstring_view address = fieldView(prefs.serverAddress);
  size_t colon = address.find(':');
  return colon == text::tstring_view::npos ? address : address.substr(0, colon);
}

// The port of the address: the text after its first ':', or "80" when the
// address has none.
text::tstring currentPort(const PreferencesBlock& prefs) {
  text::tstring_view address = fieldView(prefs.serverAddress);
  size_t colon = address.find(':');
  if (colon == text::tstring_view::npos) return T("80");
  return text::tstring(cut(address.substr(colon + 1), 5));
}

void setAddress(PreferencesBlock& prefs, text::tstring_view host, text::tstring_view port) {
  text::tstring address(host);
  address.push_back(':');
  address += port.empty() ? text::tstring_view(T("80")) : port;
  setField(prefs.serverAddress, address);
}

// Copies text cut to the caller's buffer of size characters (terminator
// included): 0 when it fits whole, else -3.
int copyOut(tchar* buffer, int size, text::tstring_view value) {
  if (size <= 0) return -3;
  text::copyBounded(buffer, static_cast<size_t>(size), value);
  return value.size() < static_cast<size_t>(size) ? 0 : -3;
}

void wipe(void* p, size_t n) { explicit_bzero(p, n); }

bool makeFolders(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) partial.push_back(path[i]);
  }
  return true;
}

}  // namespace

std::string dataFilePath(const SyncSession* session, const char* name) { return session->dataFolder + name; }

bool writePrefsFile(SyncSession* session) {
  bool ok = writePreferencesFile(dataFilePath(session, "TELVARPREFS"), session->prefs);
  printIfNot(ok, T("Failed to write preferences file"));
  return ok;
}

int nextSessionNumber(SyncSession* session) {
  session->prefs.sessionCounter += 1;
  writePrefsFile(session);
  return session->prefs.sessionCounter;
}

text::tstring messagePassword(const SyncSession* session) {
  return text::tstring(fieldView(session->prefs.password));
}

bool tracing(const SyncSession* session) { return (session->prefs.flags & PREFS_TRACE) != 0; }

void logLine(SyncSession* session, int code, const tchar* message) {
  if (session->log == nullptr) return;
  session->log->write(buildLogLine(code, message, localTimeNow()));
}

void trace(SyncSession* session, text::tstring_view message) {
  if (tracing(session)) logLine(session, MSG_ADAPTER_INFO, text::tstring(message).c_str());
}

int notify(SyncSession* session, int code, const tchar* message, int* values, int kind) {
  if (session->listener == nullptr) return 0;
  return session->listener(session->listenerUser, code, message != nullptr ? message : T(""), values, kind);
}

}  // namespace engine

using namespace engine;

extern "C" {

SyncSession* telvarOpen(void) {
  auto session = std::make_unique<SyncSession>();
  // The data folder: created when missing, under the device root on CE.
  std::string folder = kDataFolderNarrow;
  if (!folder.empty()) {
    std::string host = hostPath(folder);
    if (host.back() == '/') host.pop_back();
    makeFolders(host);
    session->dataFolder = host + "/";
  }
  session->log = SyncLog::open(dataFilePath(session.get(), "LOGDB-TELV"));

  PreferencesBlock& prefs = session->prefs;
  std::string prefsPath = dataFilePath(session.get(), "TELVARPREFS");
  switch (readPreferencesFile(prefsPath, prefs)) {
    case PreferencesRead::kMissing:
      prefs = defaultPreferences();
      session->deviceIdLocked = makeDeviceId(prefs.deviceId) != 0;
      writePrefsFile(session.get());
      break;
    case PreferencesRead::kUnreadable:
      // Never replace settings that exist but cannot be read with defaults.
      printIfNot(0, T("Failed to read preferences file"));
      return nullptr;
    case PreferencesRead::kRead:
      terminateTextFields(prefs);
      if ((prefs.flags & PREFS_SAVE_PASSWORD) == 0) wipe(prefs.password, sizeof prefs.password);
      session->deviceIdLocked = getDeviceIdLocked() != 0;
      break;
  }

  session->configStore = openConfigStore();
  session->listener = telvarDefaultListener;
  session->listenerUser = session.get();
  consolidateModes(session.get());
  return session.release();
}

void telvarClose(SyncSession* session) {
  if (session == nullptr) return;
  if ((session->prefs.flags & PREFS_SAVE_PASSWORD) == 0) wipe(session->prefs.password, sizeof session->prefs.password);
  writePrefsFile(session);
  closeConfigStore(session->configStore);
  session->configStore = nullptr;
  session->log.reset();
  wipe(session->prefs.password, sizeof session->prefs.password);
  delete session;
}

int telvarGetVersion(void) { return TELVAR_VERSION; }

void telvarSetListener(SyncSession* session, SyncListener listener, void* user) {
  if (listener == nullptr) {
    session->listener = telvarDefaultListener;
    session->listenerUser = session;
  } else {
    session->listener = listener;
    session->listenerUser = user;
  }
}

int telvarSetPrefs(SyncSession* session, const PrefsRecord* record) {
  PreferencesBlock& prefs = session->prefs;
  if (!session->deviceIdLocked) setField(prefs.deviceId, fieldView(record->deviceId));
  setField(prefs.userName, fieldView(record->userName));
  setField(prefs.password, fieldView(record->password));
  text::tstring_view host = trimBlanks(cut(fieldView(record->serverHost), 43));
  text::tstring_view port = cut(fieldView(record->serverPort), 5);
  setAddress(prefs, host, port);
  writePrefsFile(session);
  return 0;
}

void telvarGetPrefs(SyncSession* session, PrefsRecord* record) {
  const PreferencesBlock& prefs = session->prefs;
  setField(record->deviceId, fieldView(prefs.deviceId));
  record->deviceIdLocked = session->deviceIdLocked ? 1 : 0;
  setField(record->userName, fieldView(prefs.userName));
  setField(record->password, fieldView(prefs.password));
  setField(record->serverHost, currentHost(prefs));
  setField(record->serverPort, currentPort(prefs));
}

int telvarSetPref(SyncSession* session, int id, const tchar* value) {
  if (value == nullptr) return -4;
  PreferencesBlock& prefs = session->prefs;
  text::tstring_view v(value, text::length(value));
  switch (id) {
    case PREF_DEVICE_ID:
      if (session->deviceIdLocked) return -4;
      setField(prefs.deviceId, v);
      break;
    case PREF_SERVER: {
      text::tstring port = currentPort(prefs);
      text::tstring_view address = fieldView(prefs.serverAddress);
      size_t colon = address.find(':');
      if (colon == text::tstring_view::npos || colon + 1 == address.size()) port = T("80");
      setAddress(prefs, trimBlanks(cut(v, 43)), port);
      break;
    }
    case PREF_PORT: {
      text::tstring host(currentHost(prefs));
      setAddress(prefs, host, cut(v, 5));
      break;
    }
    case PREF_USER:
      setField(prefs.userName, v);
      break;
    case PREF_SAVED_PASSWORD:
      setField(prefs.password, v);
      prefs.flags |= PREFS_SAVE_PASSWORD;
      break;
    case PREF_PASSWORD:
      setField(prefs.password, v);
      prefs.flags &= static_cast<uint8_t>(~PREFS_SAVE_PASSWORD);
      break;
    case PREF_PUSH_TIMEOUT:
      prefs.pushTimeout = parseDecimal(v);
      break;
    case PREF_TIMEOUT:
      prefs.receiveTimeout = parseDecimal(v);
      break;
    case PREF_TRACE:
      if (!v.empty() && (v[0] == 'Y' || v[0] == 'y')) prefs.flags |= PREFS_TRACE;
      if (!v.empty() && (v[0] == 'N' || v[0] == 'n')) prefs.flags &= static_cast<uint8_t>(~PREFS_TRACE);
      break;
    case PREF_SERVER_PATH:
      setField(prefs.serverPath, v);
      break;
    case PREF_PIM_SYNC_PATH:
      setField(prefs.pimSyncPath, v);
      break;
    default:
      return -1;
  }
  if (v.size() >= static_cast<size_t>(prefLimit(id))) return -2;
  writePrefsFile(session);
  return 0;
}

int telvarGetPref(SyncSession* session, int id, tchar* buffer, int size) {
  const PreferencesBlock& prefs = session->prefs;
  bool saved = (prefs.flags & PREFS_SAVE_PASSWORD) != 0;
  if (prefLimit(id) < 0) return -1;
  if (size <= 0) return (id == PREF_PASSWORD && saved) ? 1 : -3;
  switch (id) {
    case PREF_DEVICE_ID: return copyOut(buffer, size, fieldView(prefs.deviceId));
    case PREF_USER: return copyOut(buffer, size, fieldView(prefs.userName));
    case PREF_SAVED_PASSWORD: return copyOut(buffer, size, fieldView(prefs.password));
    case PREF_PASSWORD: {
      int result = copyOut(buffer, size, fieldView(prefs.password));
      return saved ? 1 : result;
    }
    case PREF_SERVER_PATH: return copyOut(buffer, size, fieldView(prefs.serverPath));
    case PREF_PIM_SYNC_PATH: return copyOut(buffer, size, fieldView(prefs.pimSyncPath));
    case PREF_SERVER: return copyOut(buffer, size, currentHost(prefs));
    case PREF_PORT: return copyOut(buffer, size, currentPort(prefs));
    case PREF_PUSH_TIMEOUT: return copyOut(buffer, size, text::formatInt<tchar>(prefs.pushTimeout));
    case PREF_TIMEOUT: return copyOut(buffer, size, text::formatInt<tchar>(prefs.receiveTimeout));
    case PREF_TRACE: {
      copyOut(buffer, size, (prefs.flags & PREFS_TRACE) != 0 ? T("Y") : T("N"));
      return size > 1 ? 0 : -3;
    }
    default: return -1;
  }
}

void* telvarGetLogFileHandle(SyncSession* session) {
  return session->log != nullptr ? session->log->stream() : nullptr;
}

int telvarDefaultListener(void* user, int code, const tchar* message, int* values, int kind) {
  if (kind != LISTEN_QUESTION) return 0;
  if (values == nullptr) return 1;
  if (values[1] >= 3) return 2;
  if (values[0] == -1) return 1;
  return 3;
}

}  // extern "C"
