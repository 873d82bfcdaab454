// Printing and native charset for both flavours: see sys.h.
#include "sys.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "text.h"

void printIfNot(int condition, const tchar* message) {
  if (condition != 0) return;
  std::string line = text::toNarrow(text::tstring_view(message, text::length(message)));
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int getNativeCharset() {
#if defined(TELVAR_CE) && TELVAR_CE
  return std::endian::native == std::endian::big ? 1013 : 1014;
#else
  return 2252;
#endif
}

std::string deviceRoot() {
  const char* root = std::getenv("TELVAR_DEVICE_ROOT");
  return (root != nullptr && root[0] != '\0') ? root : "./device";
}

std::string hostPath(std::string_view systemPath) {
  std::string path(systemPath);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (!path.empty() && path[0] == '/') return deviceRoot() + path;
  return path;
}

namespace {
LocalTimeSource localTimeSource = nullptr;
}

void setLocalTimeSource(LocalTimeSource source) { localTimeSource = source; }

LocalTime localTimeNow() {
  if (localTimeSource != nullptr) return localTimeSource();
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}
