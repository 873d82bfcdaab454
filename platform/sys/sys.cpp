// Device paths, clocks, local time and memory status for both flavours: see
// sys.h.
#include "platform/sys/sys.h"

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <initializer_list>

namespace {

// Milliseconds since the steady clock's own epoch, truncated toward zero. That epoch is not fixed,
// so only the difference between two readings means anything.
uint64_t systemTickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::chrono::system_clock::time_point systemCurrentTime() { return std::chrono::system_clock::now(); }

// The address-space limit of the process (RLIMIT_AS, unlimited by default)
// and what the mapped size (VmSize, from /proc/self/statm) leaves of it. No
// limit leaves all of it: both are UINT64_MAX, and the file is not read.
MemoryStatus systemMemoryStatus() {
  // Both fields start at UINT64_MAX, so a failed getrlimit reads the same as no limit.
  MemoryStatus status{UINT64_MAX, UINT64_MAX};
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return status;
  status.totalVirtual = limit.rlim_cur;
  uint64_t pages = 0;
  std::ifstream statm("/proc/self/statm");
  // When statm cannot be read, the total is the limit but availableVirtual stays UINT64_MAX.
  if (statm >> pages) {
    // The first statm field is the mapped size in pages. For example, 25000 pages of 4096 bytes is
    // 102400000 bytes used; against a 1073741824-byte limit that leaves 971341824. A size past the
    // limit gives 0 rather than wrapping around.
    uint64_t used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    status.availableVirtual = used < status.totalVirtual ? status.totalVirtual - used : 0;
  }
  return status;
}

// These are the sources set through the setters below. Null means the system's own. The public
// getters copy each pointer into a local before testing it, so the test and the call see the same
// value.
TickCountSource tickSource = nullptr;
CurrentTimeSource timeSource = nullptr;
MemoryStatusSource memorySource = nullptr;
LocalTimeSource localTimeSource = nullptr;
LanguageIdSource languageIdSource = nullptr;

// A variable that is set but empty counts as unset. Returns null when none of the names has a
// value.
const char* firstSetVariable(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

// The language id of a locale name such as "he_IL.UTF-8": the few languages
// the system's programs tell apart, by the locale's language (and, for
// Chinese, its territory).
uint16_t languageIdOfLocale(std::string_view locale) {
  const struct {
    const char* prefix;
    uint16_t id;
  } languages[] = {{"he", 0x040D}, {"iw", 0x040D}, {"ar", 0x0401}, {"zh_TW", 0x0404}, {"en", 0x0409}};
  // The list is checked in order. A prefix matches only when the name ends after it or goes on
  // with '_' or '.'. So "he_IL.UTF-8" is Hebrew, "hex" matches nothing, and "zh_CN" finds no entry
  // and falls to 0x0409, as do "C" and "POSIX".
  for (const auto& language : languages) {
    std::string_view prefix = language.prefix;
    if (locale.substr(0, prefix.size()) == prefix &&
        (locale.size() == prefix.size() || locale[prefix.size()] == '_' || locale[prefix.size()] == '.')) {
      return language.id;
    }
  }
  return 0x0409;
}

uint16_t environmentLanguageId() {
  if (const char* number = std::getenv("TELVAR_LANGID"); number != nullptr && number[0] != '\0') {
    char* end = nullptr;
    // Base 0 takes decimal, "0x" hexadecimal and leading-0 octal. The whole text must be a number
    // no larger than 0xFFFF, else the locale decides. For example, "0x040D" gives 1037, while
    // "1037x" and "-1" (which becomes ULONG_MAX) are rejected.
    unsigned long id = std::strtoul(number, &end, 0);
    if (*end == '\0' && id <= 0xFFFF) return static_cast<uint16_t>(id);
  }
  // LC_ALL wins over LC_MESSAGES, which wins over LANG, as in POSIX.
  const char* locale = firstSetVariable({"LC_ALL", "LC_MESSAGES", "LANG"});
  return locale != nullptr ? languageIdOfLocale(locale) : 0x0409;
}

}  // namespace

std::string deviceRoot() {
  const char* root = std::getenv("TELVAR_DEVICE_ROOT");
  return (root != nullptr && root[0] != '\0') ? root : "./device";
}

std::string hostPath(std::string_view systemPath) {
  std::string path(systemPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // After '\' is turned into '/', only a path with a leading separator is rooted. For example,
  // "\Program Files\X" becomes "./device/Program Files/X" by default.
  if (!path.empty() && path[0] == '/') return deviceRoot() + path;
  return path;
}

std::string driveRoot() {
  const char* root = std::getenv("TELVAR_DRIVE_ROOT");
  return (root != nullptr && root[0] != '\0') ? root : "./drives";
}

std::string desktopPath(std::string_view windowsPath) {
  std::string path(windowsPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                        ((path[0] >= 'A' && path[0] <= 'Z') ||
                         (path[0] >= 'a' && path[0] <= 'z'));
  if (!hasDrive) return path;
  std::string mapped = driveRoot();
  mapped += '/';
  // OR-ing 0x20 lowercases an ASCII letter, so 'C' becomes 'c' and 'c' stays as it is.
  mapped += static_cast<char>(path[0] | 0x20);
  std::string_view rest = std::string_view(path).substr(2);
  // A '/' is added only when the rest does not start with one. So "C:out" gives "<root>/c/out",
  // "C:\out" gives "<root>/c/out" as well, and "C:" alone gives "<root>/c".
  if (!rest.empty() && rest[0] != '/') mapped += '/';
  mapped += rest;
  return mapped;
}

uint64_t tickCount() {
  TickCountSource source = tickSource;
  return source != nullptr ? source() : systemTickCount();
}

std::chrono::system_clock::time_point currentTime() {
  CurrentTimeSource source = timeSource;
  return source != nullptr ? source() : systemCurrentTime();
}

MemoryStatus memoryStatus() {
  MemoryStatusSource source = memorySource;
  return source != nullptr ? source() : systemMemoryStatus();
}

void setTickCountSource(TickCountSource source) { tickSource = source; }
void setCurrentTimeSource(CurrentTimeSource source) { timeSource = source; }
void setMemoryStatusSource(MemoryStatusSource source) { memorySource = source; }

void setLocalTimeSource(LocalTimeSource source) { localTimeSource = source; }

LocalTime localTimeNow() {
  // localtime_r fills the caller's tm. tm_year counts from 1900 and tm_mon from 0, hence the +1900
  // and +1.
  if (localTimeSource != nullptr) return localTimeSource();
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

uint16_t userDefaultLanguageId() {
  LanguageIdSource source = languageIdSource;
  return source != nullptr ? source() : environmentLanguageId();
}

void setLanguageIdSource(LanguageIdSource source) { languageIdSource = source; }

std::string shortPathName(std::string_view path) { return std::string(path); }

LineRead readLine(std::FILE* file, std::string& line) {
  line.clear();
  bool readAny = false;
  bool ended = false;  // a NUL byte ended the text of the line
  int c;
  // After a NUL the loop keeps reading up to the LF, so the rest of that line is used up without
  // being kept.
  while ((c = std::fgetc(file)) != EOF) {
    readAny = true;
    if (c == '\n') break;
    if (c == '\0') ended = true;
    if (!ended) line += static_cast<char>(c);
  }
  // A break on LF leaves c as '\n', so the error check runs only when the loop stopped at EOF.
  if (c == EOF && std::ferror(file)) return LineRead::Error;
  // End only when not one byte was read. A lone "\n" is a Line with empty text.
  if (!readAny) return LineRead::End;
  // Only one CR is dropped, so "a\r\r\n" reads as "a\r".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return LineRead::Line;
}
