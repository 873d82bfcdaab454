// What a caller of the engine needs to know about its SQL type numbers
// (as SQLDescribeCol gives them), the text of its values and the SQLSTATEs
// it answers, kept beside the interface so that every caller judges a
// column or a failure the same way.
#ifndef TELVAR_PLATFORM_KVOE_SQL_TYPES_H
#define TELVAR_PLATFORM_KVOE_SQL_TYPES_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kvoe/kvoe.h"

namespace kvoe {

// True for the SQLSTATEs of a DROP TABLE that found no table to drop: no
// such table (42704), or a name the engine cannot take as one (42601).
inline bool isMissingTableState(std::string_view sqlState) { return sqlState == "42704" || sqlState == "42601"; }

// The most characters the engine's text of a DECIMAL(precision, scale) value
// takes: a '-', the integer digits (a single 0 when the scale leaves none,
// as in "-0.99"), and the point and scale digits when the scale is not 0.
// A caller's buffer for such a value needs one more for its terminator.
constexpr uint64_t longestDecimalText(uint64_t precision, int scale) {
  uint64_t fraction = scale > 0 ? static_cast<uint64_t>(scale) : 0;
  uint64_t whole = precision > fraction ? precision - fraction : 1;
  return 1 + whole + (fraction > 0 ? 1 + fraction : 0);
}

// A decimal number's text in its shortest usual form: blanks at both ends,
// a '+', leading zeros and zeros at the end of the fraction dropped, a 0
// kept before the point, no sign on zero ("+0012.50" -> "12.5", "-.99" ->
// "-0.99", "-0.00" -> "0"). The value is unchanged, so that a number within
// DECIMAL(p,s) takes at most longestDecimalText(p, s) characters however it
// was written. Text that is no number ([sign] digits [. digits], a digit on
// either side of the point) comes back as it is, for the engine to refuse.
template <typename Char>
std::basic_string<Char> compactDecimalText(std::basic_string_view<Char> text) {
  auto isBlank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
  auto isDigit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
  std::basic_string_view<Char> s = text;
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  bool negative = !s.empty() && s.front() == Char('-');
  if (!s.empty() && (s.front() == Char('-') || s.front() == Char('+'))) s.remove_prefix(1);
  size_t point = s.find(Char('.'));
  std::basic_string_view<Char> whole = s.substr(0, point);
  std::basic_string_view<Char> fraction = point == std::basic_string_view<Char>::npos ? std::basic_string_view<Char>()
                                                                                      : s.substr(point + 1);
  bool number = !(whole.empty() && fraction.empty());
  for (Char c : whole) number = number && isDigit(c);
  for (Char c : fraction) number = number && isDigit(c);
  if (!number) return std::basic_string<Char>(text);
  while (!whole.empty() && whole.front() == Char('0')) whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == Char('0')) fraction.remove_suffix(1);
  std::basic_string<Char> out;
  if (negative && !(whole.empty() && fraction.empty())) out.push_back(Char('-'));
  if (whole.empty()) out.push_back(Char('0'));
  out.append(whole);
  if (!fraction.empty()) {
    out.push_back(Char('.'));
    out.append(fraction);
  }
  return out;
}

// Whether the column's values are read and written as character text
// (SQL_C_CHAR): CHAR, VARCHAR, DECIMAL, DATE, TIME and TIMESTAMP. INTEGER and
// SMALLINT go as integers, BLOB as bytes; other types are not exchanged.
inline bool isTextValueType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_DECIMAL:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

}  // namespace kvoe

#endif
