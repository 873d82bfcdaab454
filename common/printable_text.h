// Text from outside the client (the sync server's error codes and names, a
// stored record's fields) made safe to log or to show on a terminal: every
// control character becomes '?', so that such text can neither end a log
// line early (CR LF would forge a line of its own) nor reach a terminal as
// an escape sequence (ESC retitles the window or clears the screen).
//
// The control characters are C0 (below 0x20), DEL (0x7F) and, in UTF-16
// text, C1 (U+0080 to U+009F). Bytes from 0x80 of 8-bit text are left
// alone: in the desktop's windows-1252 they are printable characters, and in
// UTF-8 they are parts of characters. One rule serves the log writer, the
// database adapter's reports and the console client.
#ifndef TELVAR_COMMON_PRINTABLE_TEXT_H
#define TELVAR_COMMON_PRINTABLE_TEXT_H

#include <string>
#include <string_view>

namespace text {

// The character that stands in for a control character.
inline constexpr char kControlStandIn = '?';

template <typename Char>
inline bool isControlCharacter(Char c) {
  const auto unit = static_cast<std::make_unsigned_t<Char>>(c);
  if (unit < 0x20 || unit == 0x7F) return true;
  return sizeof(Char) > 1 && unit >= 0x80 && unit <= 0x9F;
}

// Whether the text holds a line end at `at`: "\n", or "\r\n" from its '\r'.
template <typename Char>
inline bool isLineEndAt(std::basic_string_view<Char> s, size_t at) {
  return s[at] == '\n' || (s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n');
}

// The text with each control character replaced by '?'. With keepLineEnds,
// the line ends "\n" and "\r\n" stay (for a text of several lines, such as
// the log file); a CR on its own is still replaced.
template <typename Char>
inline std::basic_string<Char> printable(std::basic_string_view<Char> s, bool keepLineEnds = false) {
  std::basic_string<Char> shown(s);
  for (size_t at = 0; at < shown.size(); ++at) {
    if (!isControlCharacter(shown[at])) continue;
    if (keepLineEnds && isLineEndAt(s, at)) continue;
    shown[at] = static_cast<Char>(kControlStandIn);
  }
  return shown;
}

}  // namespace text

#endif
