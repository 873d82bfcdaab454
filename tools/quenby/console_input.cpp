// Reading the operator's answers: see console_input.h.
#include "tools/quenby/console_input.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace palmtools {

namespace {

// Newline is not a blank here because it ends the line; a CR counts as one, so a CRLF line with
// nothing else in it is skipped as empty.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::string> readAnswerLine(std::FILE* in) {
  for (;;) {
    std::string line;
    int c;
    // `any` tells an empty line (a lone newline, read and looped past) from the end of input,
    // where nothing was read at all.
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
      any = true;
      if (c == '\n') break;
      if (line.size() < kMaxAnswerLength) line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    for (char k : line) {
      if (!isBlank(k)) return line;
    }
    // A last line of blanks with no newline ends input rather than looping forever.
    if (c == EOF) return std::nullopt;
  }
}

std::optional<int> leadingInteger(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  size_t end = start;
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  const size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return std::nullopt;
  // strtol needs a NUL-terminated copy; e.g. "  -12ab" gives start 2, end 5, number "-12", value
  // -12.
  std::string number(text.substr(start, end - start));
  errno = 0;
  long value = std::strtol(number.c_str(), nullptr, 10);
  // long may be wider than int, so both strtol's overflow and the int range are checked.
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::string_view firstWord(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !isBlank(text[end])) ++end;
  return text.substr(start, end - start);
}

}  // namespace palmtools
