// Start-up defaults and the settings screen of telvarcli; see settings.h.
#include "clients/telvarcli/settings.h"

#include <string.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/telvarcli/console.h"
#include "common/text.h"
#include "platform/sys/platform_hooks.h"

namespace {

// Sizes, in characters with the terminator, of the buffers into which the
// client reads each preference: the fields of the engine's PrefsRecord. The
// device ID's buffer holds the longest device ID the engine keeps (the
// platform's device ID field), so a valid one survives a start.
constexpr int kDeviceIdSize = DEVICE_ID_CHARS;
constexpr int kServerSize = sizeof(PrefsRecord::serverHost);
constexpr int kPortSize = sizeof(PrefsRecord::serverPort);
constexpr int kUserSize = sizeof(PrefsRecord::userName);
constexpr int kPasswordSize = sizeof(PrefsRecord::password);
constexpr int kTraceSize = 2;      // "Y" or "N"
constexpr int kTimeoutSize = 12;   // a signed 32-bit number
constexpr int kRefusalTextSize = 200;  // an engine message

// A preference read at start-up, and the default it gets when it cannot be
// read whole. The password is read as saved and reset unsaved.
struct StartupDefault {
  int readId;
  int size;
  int writeId;
  const char* value;
};

constexpr StartupDefault kStartupDefaults[] = {
    {PREF_DEVICE_ID, kDeviceIdSize, PREF_DEVICE_ID, "222"},
    {PREF_SERVER, kServerSize, PREF_SERVER, "127.0.0.1"},
    {PREF_PORT, kPortSize, PREF_PORT, "8080"},
    {PREF_USER, kUserSize, PREF_USER, ""},
    {PREF_SAVED_PASSWORD, kPasswordSize, PREF_PASSWORD, ""},
};

// A buffer for one preference, wiped when it goes (it may hold a password).
class PrefBuffer {
 public:
  explicit PrefBuffer(int size) : chars_(static_cast<size_t>(size), '\0') {}
  ~PrefBuffer() { explicit_bzero(chars_.data(), chars_.size()); }
  PrefBuffer(const PrefBuffer&) = delete;
  PrefBuffer& operator=(const PrefBuffer&) = delete;

  int read(SyncSession* session, int id) { return telvarGetPref(session, id, chars_.data(), size()); }
  char* data() { return chars_.data(); }
  int size() const { return static_cast<int>(chars_.size()); }
  // Replaces the text, cut to the buffer.
  void assign(std::string_view value) { text::copyBounded(chars_.data(), chars_.size(), value); }

 private:
  std::vector<char> chars_;
};

bool isYes(char c) { return c == 'Y' || c == 'y'; }
bool isNo(char c) { return c == 'N' || c == 'n'; }

// A text prompt: the current value in the prompt, and a typed line, unless
// empty, as the new value. False at the end of input.
bool editText(SyncSession* session, const char* format, const char* label, int id, int size) {
  PrefBuffer current(size);
  current.read(session, id);
  console::printFormatted(format, label, current.data());
  std::optional<console::TypedLine> line = console::readLine();
  if (!line) return false;
  if (!line->empty()) telvarSetPref(session, id, line->text.c_str());
  return true;
}

// The password and whether it is saved. A new password keeps the saved
// state; the save answer then works on the newest password.
bool editPassword(SyncSession* session) {
  PrefBuffer password(kPasswordSize);
  bool saved = password.read(session, PREF_PASSWORD) == 1;
  password.read(session, PREF_SAVED_PASSWORD);
  console::printFormatted(texts::kPasswordPromptFormat, texts::kPasswordLabel);
  for (size_t i = text::length(password.data()); i > 0; --i) console::print(texts::kPasswordMask);
  console::print(texts::kPasswordPromptEnd);
  std::optional<console::TypedLine> typed = console::readSecretLine();
  if (!typed) return false;
  if (!typed->empty()) {
    telvarSetPref(session, saved ? PREF_SAVED_PASSWORD : PREF_PASSWORD, typed->text.c_str());
    password.assign(typed->text);
  }
  console::wipe(*typed);

  console::printFormatted(texts::kSavePasswordFormat, texts::kSavePasswordLabel, texts::kYes, texts::kNo,
                          saved ? texts::kYes : texts::kNo);
  std::optional<console::TypedLine> answer = console::readLine();
  if (!answer) return false;
  if (isNo(answer->first()) && saved) telvarSetPref(session, PREF_PASSWORD, password.data());
  if (isYes(answer->first()) && !saved) telvarSetPref(session, PREF_SAVED_PASSWORD, password.data());
  return true;
}

bool editTrace(SyncSession* session) {
  PrefBuffer trace(kTraceSize);
  trace.read(session, PREF_TRACE);
  console::printFormatted(texts::kTraceFormat, texts::kTraceLabel, texts::kYes, texts::kNo, trace.data());
  std::optional<console::TypedLine> answer = console::readLine();
  if (!answer) return false;
  if (isNo(answer->first())) telvarSetPref(session, PREF_TRACE, texts::kNo);
  if (isYes(answer->first())) telvarSetPref(session, PREF_TRACE, texts::kYes);
  return true;
}

// The receive time-out in seconds for a typed time-out line, or nothing when
// the line is not valid: only '-' and digits count, the number is read as
// the C library's strtol reads it, whole minutes above 0 become seconds, 0
// (minimum) and negative values (-1 never) stay as they are, and a value
// that does not fit an int is refused.
std::optional<int> timeoutSecondsFromLine(std::string_view line) {
  if (line.find_first_not_of("-0123456789") != std::string_view::npos) return std::nullopt;
  std::string digits(line);
  errno = 0;
  long long minutes = std::strtoll(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || minutes < INT_MIN || minutes > INT_MAX) return std::nullopt;
  if (minutes <= 0) return static_cast<int>(minutes);
  if (minutes > INT_MAX / 60) return std::nullopt;
  return static_cast<int>(minutes * 60);
}

// The receive time-out, shown in whole minutes (or as minimum / never) and
// typed in minutes.
bool editTimeout(SyncSession* session) {
  PrefBuffer stored(kTimeoutSize);
  stored.read(session, PREF_TIMEOUT);
  long seconds = std::strtol(stored.data(), nullptr, 10);
  if (seconds == 0) {
    console::printFormatted(texts::kTimeoutWordFormat, texts::kTimeoutLabel, texts::kTimeoutMinimum);
  } else if (seconds == -1) {
    console::printFormatted(texts::kTimeoutWordFormat, texts::kTimeoutLabel, texts::kTimeoutNever);
  } else {
    std::string minutes = text::formatInt<char>(seconds / 60);
    console::printFormatted(texts::kTimeoutMinutesFormat, texts::kTimeoutLabel, minutes.c_str());
  }
  std::optional<console::TypedLine> line = console::readLine();
  if (!line) return false;
  if (line->empty()) return true;
  std::optional<int> value = timeoutSecondsFromLine(line->text);
  if (!value) {
    console::printFormatted(texts::kInvalidTimeoutFormat, texts::kInvalidTimeout);
    return true;
  }
  telvarSetPref(session, PREF_TIMEOUT, text::formatInt<char>(*value).c_str());
  return true;
}

}  // namespace

SyncSession* OpenEngineWithDefaults(std::string* refusal) {
  int code = 0;
  char text[kRefusalTextSize] = {};
  SyncSession* session = telvarOpenEx(&code, text, kRefusalTextSize);
  if (session == nullptr) {
    refusal->assign(text);
    return nullptr;
  }
  for (const StartupDefault& preference : kStartupDefaults) {
    PrefBuffer buffer(preference.size);
    if (buffer.read(session, preference.readId) != 0) telvarSetPref(session, preference.writeId, preference.value);
  }
  console::print(texts::kScreenEnd);
  return session;
}

bool EditSettings(SyncSession* session) {
  console::printHeader(texts::kSettings);
  console::printBodyLine(texts::kSettingsHelp);
  bool open = editText(session, texts::kValuePromptFormat, texts::kDeviceIdLabel, PREF_DEVICE_ID, kDeviceIdSize) &&
              editText(session, texts::kValuePromptFormat, texts::kServerLabel, PREF_SERVER, kServerSize) &&
              editText(session, texts::kPortPromptFormat, texts::kPortLabel, PREF_PORT, kPortSize) &&
              editText(session, texts::kValuePromptFormat, texts::kUserLabel, PREF_USER, kUserSize) &&
              editPassword(session) && editTrace(session) && editTimeout(session);
  if (open) console::print(texts::kScreenEnd);
  return open;
}
