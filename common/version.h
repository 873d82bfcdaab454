// The engine's version, sent in every request head and message and written
// in the log's banner, and its text form.
#ifndef TELVAR_COMMON_VERSION_H
#define TELVAR_COMMON_VERSION_H

#include <string>

#include "common/text.h"

// The engine version 7.2.1.0: one byte each for major, minor, build and
// revision, most significant first.
enum { TELVAR_VERSION = 0x07020100 };

namespace text {

// Appends "7.2.1" for 0x07020100: major, minor and build from the top three
// bytes; the revision is never shown.
template <typename Char>
void appendVersionText(std::basic_string<Char>& out, int version = TELVAR_VERSION) {
  unsigned v = static_cast<unsigned>(version);
  appendInt(out, (v >> 24) & 0xFF);
  out.push_back('.');
  appendInt(out, (v >> 16) & 0xFF);
  out.push_back('.');
  appendInt(out, (v >> 8) & 0xFF);
}

// The same as a text of its own.
template <typename Char = tchar>
std::basic_string<Char> versionText(int version = TELVAR_VERSION) {
  std::basic_string<Char> out;
  appendVersionText(out, version);
  return out;
}

}  // namespace text

#endif
