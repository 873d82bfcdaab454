// Column types and value conversions: see column_type.h.
#include "platform/kvoe/column_type.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/kvoe/kvoe.h"
#include "platform/kvoe/kvoe_error.h"

namespace kvoe {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads exactly `count` digits at `pos`; -1 when they are not all digits.
int readDigits(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!isDigit(s[pos + i])) return -1;
    value = value * 10 + (s[pos + i] - '0');
  }
  return value;
}

bool validDate(int year, int month, int day) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  if (day > kDays[month - 1]) return false;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

bool validTime(int hour, int minute, int second) {
  if (hour == 24) return minute == 0 && second == 0;
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// The number's last `width` decimal digits, zero-padded. REQUIRES: v >= 0,
// width 1 to 4.
void appendDigits(std::string& out, int v, int width) {
  char digits[4];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(digits, static_cast<size_t>(width));
}

std::string twoDigits(int v) {
  std::string text;
  appendDigits(text, v, 2);
  return text;
}

[[noreturn]] void badDateTime(std::string_view kind, std::string_view value) {
  fail("22007", "Invalid " + std::string(kind) + " value '" + std::string(value) + "'");
}

// "YYYY-MM-DD" or "MM/DD/YYYY" -> "YYYY-MM-DD".
std::string canonicalDate(std::string_view raw) {
  std::string_view s = trimBlanks(raw);
  int year = -1, month = -1, day = -1;
  if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
    year = readDigits(s, 0, 4);
    month = readDigits(s, 5, 2);
    day = readDigits(s, 8, 2);
  } else if (s.size() == 10 && s[2] == '/' && s[5] == '/') {
    month = readDigits(s, 0, 2);
    day = readDigits(s, 3, 2);
    year = readDigits(s, 6, 4);
  }
  if (!validDate(year, month, day)) badDateTime("date", raw);
  std::string date;
  date.reserve(10);
  appendDigits(date, year, 4);
  date += '-';
  appendDigits(date, month, 2);
  date += '-';
  appendDigits(date, day, 2);
  return date;
}

// "HH:MM:SS" or "HH.MM.SS" -> "HH:MM:SS".
std::string canonicalTime(std::string_view raw) {
  std::string_view s = trimBlanks(raw);
  int hour = -1, minute = -1, second = -1;
  if (s.size() == 8 && (s[2] == ':' || s[2] == '.') && s[5] == s[2]) {
    hour = readDigits(s, 0, 2);
    minute = readDigits(s, 3, 2);
    second = readDigits(s, 6, 2);
  }
  if (!validTime(hour, minute, second)) badDateTime("time", raw);
  return twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
}

// "YYYY-MM-DD-HH.MM.SS[.f...]" or "YYYY-MM-DD HH:MM:SS[.f...]" ->
// "YYYY-MM-DD-HH.MM.SS.ffffff" (the fraction padded to six digits; digits
// beyond the sixth may only be zeros: the value is kept exactly or refused).
std::string canonicalTimestamp(std::string_view raw) {
  std::string_view s = trimBlanks(raw);
  if (s.size() < 19 || (s[10] != '-' && s[10] != ' ')) badDateTime("timestamp", raw);
  std::string date = canonicalDate(s.substr(0, 10));
  char separator = s[10] == '-' ? '.' : ':';
  if (s[13] != separator || s[16] != separator) badDateTime("timestamp", raw);
  int hour = readDigits(s, 11, 2), minute = readDigits(s, 14, 2), second = readDigits(s, 17, 2);
  if (!validTime(hour, minute, second)) badDateTime("timestamp", raw);
  std::string fraction;
  if (s.size() > 19) {
    if (s[19] != '.' || s.size() == 20 || s.size() > 32) badDateTime("timestamp", raw);
    for (size_t i = 20; i < s.size(); ++i) {
      if (!isDigit(s[i])) badDateTime("timestamp", raw);
    }
    fraction = std::string(s.substr(20));
    if (fraction.size() > 6 && fraction.find_first_not_of('0', 6) != std::string::npos) {
      badDateTime("timestamp", raw);
    }
  }
  fraction.resize(6, '0');
  return date + "-" + twoDigits(hour) + "." + twoDigits(minute) + "." + twoDigits(second) + "." +
         fraction;
}

[[noreturn]] void outOfRange(std::string_view columnName) {
  fail("22003", "Numeric value out of range for column " + std::string(columnName));
}

[[noreturn]] void notANumber(std::string_view raw, std::string_view columnName) {
  fail("22018", "Invalid numeric value '" + std::string(raw) + "' for column " + std::string(columnName));
}

// Scaled values are gathered as unsigned magnitudes: no step can overflow.
__extension__ typedef unsigned __int128 Magnitude;

// The most digits of a scaled value in any conversion: 10^38 - 1 still fits
// a ScaledDecimal.
constexpr size_t kMostScaledDigits = 38;

// A number read from decimal text and scaled by 10^scale, cut toward zero.
struct ScaledNumber {
  ScaledDecimal value = 0;
  bool negative = false;
  size_t wholeDigits = 0;     // integer digits, leading zeros not counted
  bool digitsBeyond = false;  // digits other than 0 beyond the scale were cut
};

// Reads decimal text: blanks at both ends, an optional sign, digits with at
// most one point and a digit on one side of it at least. Throws 22018 for
// other text. A scaled value of more than 38 digits is held as 10^38 - 1
// (or its negative) with its wholeDigits: more than any column holds, so
// that storing refuses it and comparing finds it beyond every value.
ScaledNumber readScaled(std::string_view raw, int scale, std::string_view columnName) {
  std::string_view s = trimBlanks(raw);
  ScaledNumber out;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    out.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (whole.empty() && fraction.empty()) notANumber(raw, columnName);
  for (char c : whole) {
    if (!isDigit(c)) notANumber(raw, columnName);
  }
  for (char c : fraction) {
    if (!isDigit(c)) notANumber(raw, columnName);
  }
  while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
  size_t kept = static_cast<size_t>(scale > 0 ? scale : 0);
  out.wholeDigits = whole.size();
  Magnitude magnitude = 0;
  auto push = [&magnitude](char digit) { magnitude = magnitude * 10 + static_cast<unsigned>(digit - '0'); };
  if (whole.size() + kept > kMostScaledDigits) {
    for (size_t i = 0; i < kMostScaledDigits; ++i) push('9');
  } else {
    for (char c : whole) push(c);
    for (size_t i = 0; i < kept; ++i) push(i < fraction.size() ? fraction[i] : '0');
    for (size_t i = kept; i < fraction.size(); ++i) out.digitsBeyond = out.digitsBeyond || fraction[i] != '0';
  }
  out.value = static_cast<ScaledDecimal>(out.negative ? Magnitude(0) - magnitude : magnitude);
  return out;
}

// Refuses a number that its column cannot hold exactly (22003): more
// integer digits than `wholeDigits`, or digits beyond the scale.
void checkStored(const ScaledNumber& n, size_t wholeDigits, std::string_view columnName) {
  if (n.wholeDigits > wholeDigits) outOfRange(columnName);
  if (n.digitsBeyond) {
    fail("22003", "Too many decimal places for column " + std::string(columnName));
  }
}

bool fitsInt64(ScaledDecimal v) {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// What integers scaled like `n` are compared with, with `comparison`, in
// place of n itself, so that each comparison answers exactly as with n: a
// number with digits beyond the scale lies strictly between two integers,
// so "< n" is "< the one above" and "<= n" is "<= the one below"; it
// equals none (0.5 equals no integer either). A number outside 64 bits is
// beyond every integer: 1e300 or -1e300 compare as it does.
StoredValue integerBound(const ScaledNumber& n, Comparison comparison) {
  ScaledDecimal below = n.value, above = n.value;  // n.value is cut toward zero
  if (n.digitsBeyond && n.negative) below -= 1;
  if (n.digitsBeyond && !n.negative) above += 1;
  StoredValue out;
  ScaledDecimal bound = n.value;
  switch (comparison) {
    case Comparison::Less:
    case Comparison::GreaterEqual: bound = above; break;
    case Comparison::LessEqual:
    case Comparison::Greater: bound = below; break;
    case Comparison::Equal:
    case Comparison::NotEqual:
      if (n.digitsBeyond) {
        out.form = StoredValue::Form::Real;
        out.real = 0.5;
        return out;
      }
      break;
  }
  if (fitsInt64(bound)) {
    out.form = StoredValue::Form::Integer;
    out.integer = static_cast<int64_t>(bound);
  } else {
    out.form = StoredValue::Form::Real;
    out.real = bound < 0 ? -1e300 : 1e300;
  }
  return out;
}

std::string_view kindName(TypeKind kind) {
  switch (kind) {
    case TypeKind::Char: return "CHAR";
    case TypeKind::Varchar: return "VARCHAR";
    case TypeKind::Graphic: return "GRAPHIC";
    case TypeKind::Vargraphic: return "VARGRAPHIC";
    case TypeKind::Decimal: return "DECIMAL";
    case TypeKind::Integer: return "INTEGER";
    case TypeKind::Smallint: return "SMALLINT";
    case TypeKind::Date: return "DATE";
    case TypeKind::Time: return "TIME";
    case TypeKind::Timestamp: return "TIMESTAMP";
    case TypeKind::Blob: return "BLOB";
  }
  return "?";
}

// Fits text into a character column: blanks beyond the length are dropped,
// anything else beyond it is refused (22001) when storing.
std::string fitText(const ColumnType& type, std::string text, Purpose purpose, std::string_view columnName) {
  size_t units = utf16Length(text);
  if (units > type.length && purpose == Purpose::Store) {
    size_t keep = text.size();
    while (keep > 0 && text[keep - 1] == ' ' && units > type.length) {
      --keep;
      --units;
    }
    if (units > type.length) {
      fail("22001", "Value too long for column " + std::string(columnName) + " (" +
                        std::to_string(type.length) + ")");
    }
    text.resize(keep);
  }
  bool padded = type.kind == TypeKind::Char || type.kind == TypeKind::Graphic;
  if (padded && units < type.length) text.append(type.length - units, ' ');
  return text;
}

}  // namespace

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++units;  // a lead byte or ASCII
    if ((c & 0xF8) == 0xF0) ++units;  // four-byte sequences are surrogate pairs
  }
  return units;
}

bool isTextKind(TypeKind kind) {
  return kind == TypeKind::Char || kind == TypeKind::Varchar || kind == TypeKind::Graphic ||
         kind == TypeKind::Vargraphic || kind == TypeKind::Date || kind == TypeKind::Time ||
         kind == TypeKind::Timestamp;
}

bool isIntegerKind(TypeKind kind) {
  return kind == TypeKind::Integer || kind == TypeKind::Smallint || kind == TypeKind::Decimal;
}

int16_t sqlTypeNumber(const ColumnType& type) {
  switch (type.kind) {
    case TypeKind::Char: return SQL_CHAR;
    case TypeKind::Varchar: return SQL_VARCHAR;
    case TypeKind::Graphic: return SQL_GRAPHIC;
    case TypeKind::Vargraphic: return SQL_VARGRAPHIC;
    case TypeKind::Decimal: return SQL_DECIMAL;
    case TypeKind::Integer: return SQL_INTEGER;
    case TypeKind::Smallint: return SQL_SMALLINT;
    case TypeKind::Date: return SQL_TYPE_DATE;
    case TypeKind::Time: return SQL_TYPE_TIME;
    case TypeKind::Timestamp: return SQL_TYPE_TIMESTAMP;
    case TypeKind::Blob: return SQL_BLOB;
  }
  return 0;
}

std::optional<ColumnType> typeFromNumber(int sqlType, uint32_t length, int scale) {
  ColumnType type;
  type.length = length;
  switch (sqlType) {
    case SQL_CHAR: type.kind = TypeKind::Char; break;
    case SQL_VARCHAR: type.kind = TypeKind::Varchar; break;
    case SQL_GRAPHIC: type.kind = TypeKind::Graphic; break;
    case SQL_VARGRAPHIC: type.kind = TypeKind::Vargraphic; break;
    case SQL_DECIMAL: type.kind = TypeKind::Decimal; type.scale = static_cast<int16_t>(scale); break;
    case SQL_INTEGER: type.kind = TypeKind::Integer; type.length = 0; break;
    case SQL_SMALLINT: type.kind = TypeKind::Smallint; type.length = 0; break;
    case SQL_TYPE_DATE: type.kind = TypeKind::Date; type.length = 0; break;
    case SQL_TYPE_TIME: type.kind = TypeKind::Time; type.length = 0; break;
    case SQL_TYPE_TIMESTAMP: type.kind = TypeKind::Timestamp; type.length = 0; break;
    case SQL_BLOB: type.kind = TypeKind::Blob; break;
    default: return std::nullopt;
  }
  return type;
}

uint32_t describedSize(const ColumnType& type) {
  switch (type.kind) {
    case TypeKind::Integer: return 10;
    case TypeKind::Smallint: return 5;
    case TypeKind::Date: return 10;
    case TypeKind::Time: return 8;
    case TypeKind::Timestamp: return 26;
    default: return type.length;
  }
}

int16_t describedDigits(const ColumnType& type) {
  if (type.kind == TypeKind::Decimal) return type.scale;
  if (type.kind == TypeKind::Timestamp) return 6;
  return 0;
}

uint32_t storageBytes(const ColumnType& type) {
  switch (type.kind) {
    case TypeKind::Integer: return 4;
    case TypeKind::Smallint: return 2;
    case TypeKind::Decimal: return type.length / 2 + 1;
    case TypeKind::Date: return 4;
    case TypeKind::Time: return 3;
    case TypeKind::Timestamp: return 10;
    case TypeKind::Graphic:
    case TypeKind::Vargraphic: return type.length * 2;
    default: return type.length;
  }
}

std::string typeName(const ColumnType& type) {
  std::string name(kindName(type.kind));
  switch (type.kind) {
    case TypeKind::Decimal:
      return name + "(" + std::to_string(type.length) + "," + std::to_string(type.scale) + ")";
    case TypeKind::Char:
    case TypeKind::Varchar:
    case TypeKind::Graphic:
    case TypeKind::Vargraphic:
    case TypeKind::Blob:
      return name + "(" + std::to_string(type.length) + ")";
    default:
      return name;
  }
}

std::string formatScaled(ScaledDecimal scaled, int scale) {
  bool negative = scaled < 0;
  Magnitude magnitude = negative ? Magnitude(0) - static_cast<Magnitude>(scaled) : static_cast<Magnitude>(scaled);
  char buffer[40];  // the 39 digits of the largest magnitude
  char* first = buffer + sizeof buffer;
  // Digits beyond 64 bits in 128-bit steps, the rest (every value of up to
  // 18 digits) in 64-bit ones.
  for (; magnitude > std::numeric_limits<uint64_t>::max(); magnitude /= 10) {
    *--first = static_cast<char>('0' + static_cast<int>(magnitude % 10));
  }
  uint64_t low = static_cast<uint64_t>(magnitude);
  do {
    *--first = static_cast<char>('0' + static_cast<int>(low % 10));
    low /= 10;
  } while (low != 0);
  std::string_view digits(first, static_cast<size_t>(buffer + sizeof buffer - first));
  size_t fraction = static_cast<size_t>(scale > 0 ? scale : 0);
  // The digits before the point ("0" when there are none), the point, then
  // the fraction's digits, zeros first when the digits are fewer: the text
  // is made of zeros at its full length, and the rest written over them.
  size_t whole = digits.size() > fraction ? digits.size() - fraction : 0;
  size_t length = (negative ? 1 : 0) + (whole > 0 ? whole : 1) + (fraction > 0 ? 1 + fraction : 0);
  std::string out(length, '0');
  char* at = out.data();
  if (negative) *at++ = '-';
  if (whole > 0) std::memcpy(at, digits.data(), whole);
  at += whole > 0 ? whole : 1;
  if (fraction > 0) {
    *at++ = '.';
    std::memcpy(at + (fraction - (digits.size() - whole)), digits.data() + whole, digits.size() - whole);
  }
  return out;
}

bool isWideDecimal(const ColumnType& type) {
  return type.kind == TypeKind::Decimal && type.length > kMostInt64DecimalDigits;
}

namespace {
constexpr size_t kWideDecimalBytes = 16;
constexpr Magnitude kSignBit = Magnitude(1) << 127;
}  // namespace

std::string wideDecimalBytes(ScaledDecimal scaled) {
  Magnitude bits = static_cast<Magnitude>(scaled) ^ kSignBit;
  std::string bytes(kWideDecimalBytes, '\0');
  for (size_t i = kWideDecimalBytes; i-- > 0; bits >>= 8) bytes[i] = static_cast<char>(static_cast<uint8_t>(bits & 0xFF));
  return bytes;
}

ScaledDecimal wideDecimalValue(std::string_view bytes) {
  if (bytes.size() != kWideDecimalBytes) fail("58004", "A stored DECIMAL value is damaged");
  Magnitude bits = 0;
  for (char c : bytes) bits = (bits << 8) | static_cast<uint8_t>(c);
  return static_cast<ScaledDecimal>(bits ^ kSignBit);
}

std::string wideDecimalText(std::string_view bytes, int scale) {
  return formatScaled(wideDecimalValue(bytes), scale);
}

int storedScale(const ColumnType& type) { return type.kind == TypeKind::Decimal ? type.scale : 0; }

bool storedAlike(const ColumnType& a, const ColumnType& b) {
  return isWideDecimal(a) == isWideDecimal(b) && storedScale(a) == storedScale(b);
}

int compareScaled(ScaledDecimal a, int scaleA, ScaledDecimal b, int scaleB) {
  auto powerOfTen = [](int exponent) {
    ScaledDecimal power = 1;
    for (int i = 0; i < exponent; ++i) power *= 10;
    return power;
  };
  // Whole parts first (cut toward zero, a differing whole part decides),
  // then the fractions, both brought to the larger scale: neither step
  // goes beyond 31 digits.
  const ScaledDecimal unitA = powerOfTen(scaleA), unitB = powerOfTen(scaleB);
  const ScaledDecimal wholeA = a / unitA, wholeB = b / unitB;
  if (wholeA != wholeB) return wholeA < wholeB ? -1 : 1;
  const int scale = scaleA > scaleB ? scaleA : scaleB;
  const ScaledDecimal fractionA = a % unitA * powerOfTen(scale - scaleA);
  const ScaledDecimal fractionB = b % unitB * powerOfTen(scale - scaleB);
  return fractionA < fractionB ? -1 : fractionA > fractionB ? 1 : 0;
}

int64_t integerOfText(std::string_view text, std::string_view columnName) {
  ScaledNumber n = readScaled(text, 0, columnName);
  if (n.digitsBeyond || !fitsInt64(n.value)) {
    fail("22003", "The value of " + std::string(columnName) + " does not fit an integer");
  }
  return static_cast<int64_t>(n.value);
}

StoredValue toStored(const ColumnType& type, const InputValue& value, Purpose purpose,
                     std::string_view columnName) {
  StoredValue out;
  if (value.form == InputValue::Form::Null) return out;
  // Integers given for non-integer columns travel as their decimal text;
  // bytes given for text columns as 8-bit text. Text given is read where it
  // is, not copied first.
  const std::string integerText = value.form == InputValue::Form::Integer ? std::to_string(value.integer) : std::string();
  const std::string& textForm = value.form == InputValue::Form::Integer ? integerText : value.text;
  switch (type.kind) {
    case TypeKind::Char:
    case TypeKind::Varchar:
    case TypeKind::Graphic:
    case TypeKind::Vargraphic:
      out.form = StoredValue::Form::Text;
      out.text = fitText(type, textForm, purpose, columnName);
      return out;
    case TypeKind::Date:
    case TypeKind::Time:
    case TypeKind::Timestamp:
      if (value.form == InputValue::Form::Integer) badDateTime(kindName(type.kind), textForm);
      out.form = StoredValue::Form::Text;
      out.text = type.kind == TypeKind::Date   ? canonicalDate(textForm)
                 : type.kind == TypeKind::Time ? canonicalTime(textForm)
                                               : canonicalTimestamp(textForm);
      return out;
    case TypeKind::Integer:
    case TypeKind::Smallint: {
      if (purpose == Purpose::Compare) return toCompared(type, value, Comparison::Equal, columnName);
      int64_t v = value.integer;
      if (value.form != InputValue::Form::Integer) {
        ScaledNumber n = readScaled(textForm, 0, columnName);
        checkStored(n, kMostScaledDigits, columnName);
        if (!fitsInt64(n.value)) outOfRange(columnName);
        v = static_cast<int64_t>(n.value);
      }
      int64_t low = type.kind == TypeKind::Smallint ? -32768 : std::numeric_limits<int32_t>::min();
      int64_t high = type.kind == TypeKind::Smallint ? 32767 : std::numeric_limits<int32_t>::max();
      if (v < low || v > high) outOfRange(columnName);
      out.form = StoredValue::Form::Integer;
      out.integer = v;
      return out;
    }
    case TypeKind::Decimal: {
      if (purpose == Purpose::Compare) return toCompared(type, value, Comparison::Equal, columnName);
      ScaledNumber n = readScaled(textForm, type.scale, columnName);
      checkStored(n, type.length - static_cast<uint32_t>(type.scale), columnName);
      if (isWideDecimal(type)) {
        out.form = StoredValue::Form::Bytes;
        out.text = wideDecimalBytes(n.value);
        return out;
      }
      if (!fitsInt64(n.value)) outOfRange(columnName);
      out.form = StoredValue::Form::Integer;
      out.integer = static_cast<int64_t>(n.value);
      return out;
    }
    case TypeKind::Blob:
      if (purpose == Purpose::Store && textForm.size() > type.length) {
        fail("22001", "Value too long for column " + std::string(columnName) + " (" +
                          std::to_string(type.length) + ")");
      }
      out.form = StoredValue::Form::Bytes;
      out.text = textForm;
      return out;
  }
  return out;
}

Comparison comparisonOf(std::string_view op) {
  if (op == "<>") return Comparison::NotEqual;
  if (op == "<") return Comparison::Less;
  if (op == "<=") return Comparison::LessEqual;
  if (op == ">") return Comparison::Greater;
  if (op == ">=") return Comparison::GreaterEqual;
  return Comparison::Equal;
}

Comparison mirrored(Comparison comparison) {
  switch (comparison) {
    case Comparison::Less: return Comparison::Greater;
    case Comparison::LessEqual: return Comparison::GreaterEqual;
    case Comparison::Greater: return Comparison::Less;
    case Comparison::GreaterEqual: return Comparison::LessEqual;
    default: return comparison;
  }
}

StoredValue toCompared(const ColumnType& type, const InputValue& value, Comparison comparison,
                       std::string_view columnName) {
  if (!isIntegerKind(type.kind) || value.form == InputValue::Form::Null) {
    return toStored(type, value, Purpose::Compare, columnName);
  }
  StoredValue out;
  if (value.form == InputValue::Form::Integer && type.kind != TypeKind::Decimal) {
    out.form = StoredValue::Form::Integer;
    out.integer = value.integer;
    return out;
  }
  const std::string integerText = value.form == InputValue::Form::Integer ? std::to_string(value.integer) : std::string();
  const std::string& textForm = value.form == InputValue::Form::Integer ? integerText : value.text;
  ScaledNumber n = readScaled(textForm, type.kind == TypeKind::Decimal ? type.scale : 0, columnName);
  if (!isWideDecimal(type)) return integerBound(n, comparison);
  // Wide values compare as bytes: a number with digits beyond the scale as
  // the bytes of the scaled value below it and one more byte, between that
  // value and the next. A number beyond 38 digits, held as 10^38 - 1, lies
  // beyond every value of 31 digits all the same.
  ScaledDecimal below = n.value;
  if (n.digitsBeyond && n.negative) below = static_cast<ScaledDecimal>(static_cast<Magnitude>(below) - 1);
  out.form = StoredValue::Form::Bytes;
  out.text = wideDecimalBytes(below);
  if (n.digitsBeyond) out.text.push_back('\x01');
  return out;
}

std::string textOf(const ColumnType& type, const StoredValue& value) {
  switch (value.form) {
    case StoredValue::Form::Null: return std::string();
    case StoredValue::Form::Integer:
      return type.kind == TypeKind::Decimal ? formatScaled(value.integer, type.scale) : std::to_string(value.integer);
    case StoredValue::Form::Bytes:
      return type.kind == TypeKind::Decimal ? wideDecimalText(value.text, type.scale) : value.text;
    default: return value.text;
  }
}

}  // namespace kvoe
