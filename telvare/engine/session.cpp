// The session and the preference exports: telvarOpen, telvarClose and the
// calls through which a front end reads and changes the preferences.
//
// Every preference is one row of kPreferences: its id, where it lives in the
// PreferencesBlock, the length at which a value is too long, and its kind,
// which says how a value is stored and read back. telvarSetPref and
// telvarGetPref look the row up and act by its kind.
#include "telvare/engine/session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "common/engine_files.h"
#include "common/data_folder.h"
#include "common/export_guard.h"
#include "common/message_codes.h"
#include "platform/sys/file_replace.h"
#include "platform/sys/platform_hooks.h"
#include "platform/sys/sys.h"
#include "telvare/engine/config_store.h"
#include "telvare/engine/engine_messages.h"
#include "telvare/engine/pair_text.h"
#include "telvare/engine/subscription_sets.h"

using engine::PreferencesBlock;

namespace engine {

namespace {

// The answers of telvarSetPref and telvarGetPref.
enum PrefAnswer {
  PREF_ANSWER_OK = 0,
  PREF_ANSWER_SAVED_PASSWORD = 1,  // PREF_PASSWORD read while the password is kept in the file
  PREF_ANSWER_UNKNOWN_ID = -1,     // no such preference
  PREF_ANSWER_TOO_LONG = -2,       // the value was cut, kept in the session and not written yet
  PREF_ANSWER_CUT = -3,            // the caller's buffer holds the text cut
  PREF_ANSWER_REFUSED = -4,        // no value, or the device ID is locked
  PREF_ANSWER_NOT_SAVED = -5,      // kept in the session; the file could not be written (the old one stays)
};

// How a preference is stored and read back.
enum class PrefKind {
  kText,           // a text field, as it is
  kDeviceId,       // a text field that cannot change while the device ID is locked
  kSavedPassword,  // the password, kept in the file (sets PREFS_SAVE_PASSWORD)
  kPassword,       // the password, kept in the session only (clears it)
  kServerHost,     // the server address up to its first ':'
  kServerPort,     // the server address after its first ':'
  kSeconds,        // a time-out, as a decimal number
  kTrace,          // the PREFS_TRACE flag, as "Y" or "N"
};

// A text field of the block, for the table.
template <auto Member>
std::span<tchar> textField(PreferencesBlock& prefs) {
  return prefs.*Member;
}

struct Preference {
  int id;
  std::span<tchar> (*text)(PreferencesBlock&);  // the field of the text kinds
  int32_t PreferencesBlock::*seconds;           // the field of kSeconds
  size_t limit;                                 // a value of this length or more is too long
  PrefKind kind;
};

constexpr size_t kHostLimit = 44, kPortLimit = 6;

const Preference kPreferences[] = {
    {PREF_DEVICE_ID, textField<&PreferencesBlock::deviceId>, nullptr, 56, PrefKind::kDeviceId},
    {PREF_SERVER, nullptr, nullptr, kHostLimit, PrefKind::kServerHost},
    {PREF_PORT, nullptr, nullptr, kPortLimit, PrefKind::kServerPort},
    {PREF_USER, textField<&PreferencesBlock::userName>, nullptr, 256, PrefKind::kText},
    {PREF_SAVED_PASSWORD, textField<&PreferencesBlock::password>, nullptr, 56, PrefKind::kSavedPassword},
    {PREF_PASSWORD, textField<&PreferencesBlock::password>, nullptr, 56, PrefKind::kPassword},
    {PREF_PUSH_TIMEOUT, nullptr, &PreferencesBlock::pushTimeout, 12, PrefKind::kSeconds},
    {PREF_TIMEOUT, nullptr, &PreferencesBlock::receiveTimeout, 12, PrefKind::kSeconds},
    {PREF_TRACE, nullptr, nullptr, 2, PrefKind::kTrace},
    {PREF_SERVER_PATH, textField<&PreferencesBlock::serverPath>, nullptr, 100, PrefKind::kText},
    {PREF_PIM_SYNC_PATH, textField<&PreferencesBlock::pimSyncPath>, nullptr, 100, PrefKind::kText},
};

const Preference* findPreference(int id) {
  for (const Preference& preference : kPreferences) {
    if (preference.id == id) return &preference;
  }
  return nullptr;
}

// Removes leading and trailing blanks (the space character only).
text::tstring_view trimBlanks(text::tstring_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

text::tstring_view cut(text::tstring_view s, size_t max) { return s.substr(0, max); }

// A host as the server address takes it: cut to fit, without blanks around.
text::tstring_view hostOf(text::tstring_view value) { return trimBlanks(cut(value, kHostLimit - 1)); }

// A port as the server address takes it: cut to fit.
text::tstring_view portOf(text::tstring_view value) { return cut(value, kPortLimit - 1); }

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
  return text::tstring(portOf(address.substr(colon + 1)));
}

// The address host ':' port; port "80" when the port is empty.
void setAddress(PreferencesBlock& prefs, text::tstring_view host, text::tstring_view port) {
  text::tstring address(host);
  address.push_back(':');
  address += port.empty() ? text::tstring_view(T("80")) : port;
  setField(prefs.serverAddress, address);
}

// Stores a value the way its preference's kind says. PREF_ANSWER_REFUSED for the
// device ID while it is locked, else PREF_ANSWER_OK.
int storePreference(SyncSession* session, const Preference& preference, text::tstring_view value) {
  PreferencesBlock& prefs = session->prefs;
  switch (preference.kind) {
    case PrefKind::kDeviceId:
      if (session->deviceIdLocked) return PREF_ANSWER_REFUSED;
      setField(preference.text(prefs), value);
      break;
    case PrefKind::kText:
      setField(preference.text(prefs), value);
      break;
    case PrefKind::kSavedPassword:
      setField(preference.text(prefs), value);
      prefs.flags |= PREFS_SAVE_PASSWORD;
      break;
    case PrefKind::kPassword:
      setField(preference.text(prefs), value);
      prefs.flags &= static_cast<uint8_t>(~PREFS_SAVE_PASSWORD);
      break;
    case PrefKind::kServerHost: {
      // The port is kept, unless the address has none or ends in its ':'.
      text::tstring_view address = fieldView(prefs.serverAddress);
      size_t colon = address.find(':');
      text::tstring port = (colon == text::tstring_view::npos || colon + 1 == address.size()) ? T("80")
                                                                                              : currentPort(prefs);
      setAddress(prefs, hostOf(value), port);
      break;
    }
    case PrefKind::kServerPort:
      setAddress(prefs, text::tstring(currentHost(prefs)), portOf(value));
      break;
    case PrefKind::kSeconds:
      prefs.*preference.seconds = parseDecimal(value);
      break;
    case PrefKind::kTrace:
      // Another first letter leaves the switch as it is.
      if (!value.empty() && (value[0] == 'Y' || value[0] == 'y')) prefs.flags |= PREFS_TRACE;
      if (!value.empty() && (value[0] == 'N' || value[0] == 'n')) prefs.flags &= static_cast<uint8_t>(~PREFS_TRACE);
      break;
  }
  return PREF_ANSWER_OK;
}

// Copies text cut to the caller's buffer of size characters (terminator
// included): PREF_ANSWER_OK when it fits whole, else PREF_ANSWER_CUT.
int copyOut(tchar* buffer, int size, text::tstring_view value) {
  if (size <= 0) return PREF_ANSWER_CUT;
  text::copyBounded(buffer, static_cast<size_t>(size), value);
  return value.size() < static_cast<size_t>(size) ? PREF_ANSWER_OK : PREF_ANSWER_CUT;
}

// Reads a preference back into the caller's buffer as its kind says.
// REQUIRES: size > 0.
int readPreference(SyncSession* session, const Preference& preference, tchar* buffer, int size) {
  PreferencesBlock& prefs = session->prefs;
  switch (preference.kind) {
    case PrefKind::kText:
    case PrefKind::kDeviceId:
    case PrefKind::kSavedPassword:
      return copyOut(buffer, size, fieldView(preference.text(prefs)));
    case PrefKind::kPassword: {
      int answer = copyOut(buffer, size, fieldView(preference.text(prefs)));
      return (prefs.flags & PREFS_SAVE_PASSWORD) != 0 ? PREF_ANSWER_SAVED_PASSWORD : answer;
    }
    case PrefKind::kServerHost:
      return copyOut(buffer, size, currentHost(prefs));
    case PrefKind::kServerPort:
      return copyOut(buffer, size, currentPort(prefs));
    case PrefKind::kSeconds:
      return copyOut(buffer, size, text::formatInt<tchar>(prefs.*preference.seconds));
    case PrefKind::kTrace:
      copyOut(buffer, size, (prefs.flags & PREFS_TRACE) != 0 ? T("Y") : T("N"));
      return size > 1 ? PREF_ANSWER_OK : PREF_ANSWER_CUT;
  }
  return PREF_ANSWER_UNKNOWN_ID;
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

// The question answers of telvarDefaultListener: a retry, until a loop has
// asked this many times.
constexpr int kDefaultRetries = 3;

}  // namespace

std::string dataFilePath(const SyncSession* session, const char* name) { return session->dataFolder + name; }

bool writePrefsFile(SyncSession* session) {
  bool ok = writePreferencesFile(dataFilePath(session, engine_files::kPreferences), session->prefs);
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

// The exports run behind guardExport (common/export_guard.h): an exception
// (no memory) gives the failure value named at each. Those that only read or
// store a field of the session run bare: they cannot throw.
extern "C" {

SyncSession* telvarOpenEx(int* refusal, tchar* text, int size) {
  // Until a session is returned, the refusal is the generic one, without
  // text; an opened session has none either.
  auto refuse = [&](int code) {
    if (refusal != nullptr) *refusal = code;
    if (text != nullptr && size > 0) {
      text::copyBounded(text, static_cast<size_t>(size), code == 0 || code == -1 ? T("") : messageText(code));
    }
  };
  refuse(-1);
  // A failure without a code of its own: its text and reason go to the
  // caller's text when it asked for one, else to the platform's report.
  auto failWithReason = [&](const tchar* what, const char* reason) {
    text::tstring line = what;
    line += T(": ");
    line += text::fromNarrow(reason);
    if (text != nullptr && size > 0) {
      text::copyBounded(text, static_cast<size_t>(size), line.c_str());
    } else {
      printIfNot(0, line.c_str());
    }
  };
  SyncSession* opened = guardExport(static_cast<SyncSession*>(nullptr), [&]() -> SyncSession* {
    auto session = std::make_unique<SyncSession>();
    // The data folder: created when missing, under the device root on CE.
    std::string folder = kDataFolderNarrow;
    if (!folder.empty()) {
      std::string host = hostPath(folder);
      if (host.back() == '/') host.pop_back();
      makeFolders(host);
      session->dataFolder = host + "/";
    }
    // The folder is claimed before any of its files is touched: a session
    // refused here has read, written and truncated nothing.
    switch (session->folderLock.take(dataFilePath(session.get(), kSessionLockFile), FolderLock::Mode::Exclusive)) {
      case FolderLock::Outcome::Taken:
        break;
      case FolderLock::Outcome::Busy:
        refuse(ERR_FOLDER_IN_USE);
        return nullptr;
      case FolderLock::Outcome::Failed:
      case FolderLock::Outcome::NoLockFile:
        failWithReason(T("Failed to lock the data folder"), std::strerror(errno));
        return nullptr;
    }
    session->log = SyncLog::open(dataFilePath(session.get(), engine_files::kLog));

    PreferencesBlock& prefs = session->prefs;
    std::string prefsPath = dataFilePath(session.get(), engine_files::kPreferences);
    // Only what earlier runs marked as their own and no run holds:
    // temporaries of a session killed while it saved (they may hold the
    // saved password), never another file named like one.
    removeLeftoverTemporaries(prefsPath);
    switch (readPreferencesFile(prefsPath, prefs)) {
      case PreferencesRead::kMissing:
        prefs = defaultPreferences();
        session->deviceIdLocked = makeDeviceId(prefs.deviceId) != 0;
        writePrefsFile(session.get());
        break;
      case PreferencesRead::kUnreadable:
        // Never replace settings that exist but cannot be read with defaults.
        failWithReason(T("Failed to read preferences file"), std::strerror(errno));
        return nullptr;
      case PreferencesRead::kRead:
        if ((prefs.flags & PREFS_SAVE_PASSWORD) == 0) wipe(prefs.password, sizeof prefs.password);
        session->deviceIdLocked = getDeviceIdLocked() != 0;
        break;
    }

    // A store that can be neither opened nor created leaves the session
    // without one: every reader of the store then finds no sets.
    session->configStore = openConfigStore();
    session->listener = telvarDefaultListener;
    session->listenerUser = session.get();
    consolidateModes(session.get());
    return session.release();
  });
  if (opened != nullptr) refuse(0);
  return opened;
}

SyncSession* telvarOpen(void) { return telvarOpenEx(nullptr, nullptr, 0); }

void telvarClose(SyncSession* session) {
  if (session == nullptr) return;
  std::unique_ptr<SyncSession> owned(session);
  if ((session->prefs.flags & PREFS_SAVE_PASSWORD) == 0) wipe(session->prefs.password, sizeof session->prefs.password);
  guardExport([&] { writePrefsFile(session); });
  confCloseDB(std::exchange(session->configStore, nullptr));
  session->log.reset();
  wipe(session->prefs.password, sizeof session->prefs.password);
  session->folderLock.release();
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

// -1 when the file could not be written (the values stay in the session,
// the old file on disk), or when an exception stopped it; the preferences
// may then be changed in part and are not written.
int telvarSetPrefs(SyncSession* session, const PrefsRecord* record) {
  return guardExport(-1, [&] {
    PreferencesBlock& prefs = session->prefs;
    if (!session->deviceIdLocked) setField(prefs.deviceId, fieldView(record->deviceId));
    setField(prefs.userName, fieldView(record->userName));
    setField(prefs.password, fieldView(record->password));
    setAddress(prefs, hostOf(fieldView(record->serverHost)), portOf(fieldView(record->serverPort)));
    return writePrefsFile(session) ? 0 : -1;
  });
}

void telvarGetPrefs(SyncSession* session, PrefsRecord* record) {
  guardExport([&] {
    const PreferencesBlock& prefs = session->prefs;
    setField(record->deviceId, fieldView(prefs.deviceId));
    record->deviceIdLocked = session->deviceIdLocked ? 1 : 0;
    setField(record->userName, fieldView(prefs.userName));
    setField(record->password, fieldView(prefs.password));
    setField(record->serverHost, currentHost(prefs));
    setField(record->serverPort, currentPort(prefs));
  });
}

// PREF_ANSWER_REFUSED when an exception stopped it (the file is then not written).
int telvarSetPref(SyncSession* session, int id, const tchar* value) {
  if (value == nullptr) return PREF_ANSWER_REFUSED;
  return guardExport(static_cast<int>(PREF_ANSWER_REFUSED), [&] {
    const Preference* preference = findPreference(id);
    if (preference == nullptr) return static_cast<int>(PREF_ANSWER_UNKNOWN_ID);
    text::tstring_view v(value, text::length(value));
    int answer = storePreference(session, *preference, v);
    if (answer != PREF_ANSWER_OK) return answer;
    // A value too long is kept cut in the session; the next write saves it.
    if (v.size() >= preference->limit) return static_cast<int>(PREF_ANSWER_TOO_LONG);
    return static_cast<int>(writePrefsFile(session) ? PREF_ANSWER_OK : PREF_ANSWER_NOT_SAVED);
  });
}

// PREF_ANSWER_CUT when an exception stopped it.
int telvarGetPref(SyncSession* session, int id, tchar* buffer, int size) {
  return guardExport(static_cast<int>(PREF_ANSWER_CUT), [&] {
    const Preference* preference = findPreference(id);
    if (preference == nullptr) return static_cast<int>(PREF_ANSWER_UNKNOWN_ID);
    if (size <= 0) {
      bool saved = (session->prefs.flags & PREFS_SAVE_PASSWORD) != 0;
      return static_cast<int>(preference->kind == PrefKind::kPassword && saved ? PREF_ANSWER_SAVED_PASSWORD : PREF_ANSWER_CUT);
    }
    return readPreference(session, *preference, buffer, size);
  });
}

void* telvarGetLogFileHandle(SyncSession* session) {
  return session->log != nullptr ? session->log->stream() : nullptr;
}

// Questions are retried (ANSWER_RETRY_AGAIN) until kDefaultRetries tries have
// been made, then the set fails; a question without values, or whose first
// value is -1, gets ANSWER_RETRY. Other kinds are answered 0: no cancel.
int telvarDefaultListener(void* user, int code, const tchar* message, int* values, int kind) {
  if (kind != LISTEN_QUESTION) return 0;
  if (values == nullptr) return ANSWER_RETRY;
  if (values[1] >= kDefaultRetries) return ANSWER_FAIL_SET;
  if (values[0] == -1) return ANSWER_RETRY;
  return ANSWER_RETRY_AGAIN;
}

}  // extern "C"
