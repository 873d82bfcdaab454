// Column types as the engine keeps them, and the conversions of values
// between the callers' forms, the stored form and the text forms.
//
// Stored forms (in SQLite): CHAR and GRAPHIC as text padded with blanks to
// the column length; VARCHAR and VARGRAPHIC as text; INTEGER and SMALLINT as
// integers; DECIMAL as an integer scaled by 10^scale (exact, and ordered as
// numbers): a 64-bit integer up to precision 18, above it (up to 31 digits)
// 16 bytes that compare as the numbers do (wideDecimalBytes); DATE, TIME and
// TIMESTAMP as their canonical texts "YYYY-MM-DD", "HH:MM:SS" and
// "YYYY-MM-DD-HH.MM.SS.ffffff", which order as the values do; BLOB as bytes.
// Text is UTF-8 inside; lengths are counted in UTF-16 units.
//
// A value is stored exactly or refused: a number with more integer digits
// than its column's precision less its scale, or with digits other than 0
// beyond its scale, is out of range (22003), never cut.
#ifndef TELVAR_PLATFORM_KVOE_COLUMN_TYPE_H
#define TELVAR_PLATFORM_KVOE_COLUMN_TYPE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvoe {

enum class TypeKind { Char, Varchar, Graphic, Vargraphic, Decimal, Integer, Smallint, Date, Time, Timestamp, Blob };

struct ColumnType {
  TypeKind kind = TypeKind::Integer;
  uint32_t length = 0;  // CHAR, VARCHAR, GRAPHIC, VARGRAPHIC, BLOB: maximum length; DECIMAL: precision
  int16_t scale = 0;    // DECIMAL only
};

// One column of a table.
struct Column {
  std::string name;
  ColumnType type;
  bool nullable = true;
  int keySequence = 0;  // place in the primary key from 1, 0 when not a key
};

// The most digits of a DECIMAL, and the most whose scaled value a 64-bit
// integer holds (above it a column stores its values as wide bytes).
constexpr uint32_t kMostDecimalDigits = 31;
constexpr uint32_t kMostInt64DecimalDigits = 18;

// A DECIMAL value scaled by 10^scale: up to 31 digits, wider than 64 bits.
__extension__ typedef __int128 ScaledDecimal;

// The SQL type number, described size and described digits of a type.
int16_t sqlTypeNumber(const ColumnType& type);
uint32_t describedSize(const ColumnType& type);
int16_t describedDigits(const ColumnType& type);
// "CHAR(10)", "DECIMAL(8,2)", "INTEGER", ...
std::string typeName(const ColumnType& type);
// The type of a SQL type number with its length and scale (catalog rows);
// nullopt for an unknown number.
std::optional<ColumnType> typeFromNumber(int sqlType, uint32_t length, int scale);
// Bytes a value of the type takes at most in the engine's storage, for the catalog.
uint32_t storageBytes(const ColumnType& type);

bool isTextKind(TypeKind kind);     // CHAR, VARCHAR, GRAPHIC, VARGRAPHIC, DATE, TIME, TIMESTAMP
bool isIntegerKind(TypeKind kind);  // INTEGER, SMALLINT, DECIMAL (stored as integers)

// A value as a caller passes it: NULL, text (UTF-8), an integer or bytes.
struct InputValue {
  enum class Form { Null, Text, Integer, Bytes } form = Form::Null;
  std::string text;  // Text (UTF-8) and Bytes
  int64_t integer = 0;
};

// A value in its stored form. Real only stands in comparisons with a
// column stored as integers, for a number that equals none of them (0.5)
// or lies beyond all of them (1e300, -1e300).
struct StoredValue {
  enum class Form { Null, Text, Integer, Bytes, Real } form = Form::Null;
  std::string text;  // Text (UTF-8) and Bytes
  int64_t integer = 0;
  double real = 0;
};

// How a value is to be converted: to be written into a column (lengths are
// checked, 22001), or to be compared with a column (no length check; CHAR
// values are still padded so that trimmed keys match).
enum class Purpose { Store, Compare };

// Converts a caller's value to the stored form of the column type. Throws
// KvoeError: 22001 too long, 22003 out of range, 22007 bad date or time,
// 22018 not a number. A number compared with a column of numbers is
// converted by toCompared, not here.
StoredValue toStored(const ColumnType& type, const InputValue& value, Purpose purpose,
                     std::string_view columnName);

// A comparison as seen from the column: "column < value".
enum class Comparison { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
// The comparison of an operator text ("=", "<>", "<", "<=", ">", ">=").
Comparison comparisonOf(std::string_view op);
// The same comparison with its sides swapped: "5 < X" is "X > 5".
Comparison mirrored(Comparison comparison);

// Converts a value compared with a column into what the column's stored
// values are compared with, with `comparison` (the column on the left).
// Numbers compare exactly with numeric columns of every precision: a
// number with digits beyond the scale, or beyond the column's range (also
// beyond 64 or 128 bits), answers each comparison as the numbers would,
// never fails for its size and is never rounded. Other values as toStored
// with Purpose::Compare. Throws KvoeError 22018 for text that is no number
// (numeric columns), and as toStored.
StoredValue toCompared(const ColumnType& type, const InputValue& value, Comparison comparison,
                       std::string_view columnName);

// The text form of a stored value: CHAR as padded, DECIMAL at its scale,
// integers in decimal, dates and times in their canonical forms. BLOB bytes
// are returned as they are.
std::string textOf(const ColumnType& type, const StoredValue& value);

// Decimal text of a value scaled by 10^scale ("-12.50", "-0.99").
std::string formatScaled(ScaledDecimal scaled, int scale);

// Whether a DECIMAL column stores its values as wide bytes (precision above
// 18), and the 16 bytes of such a value: two's complement, big-endian, the
// sign bit flipped, so that bytewise order is numeric order.
bool isWideDecimal(const ColumnType& type);
std::string wideDecimalBytes(ScaledDecimal scaled);
// The value of the stored bytes of a wide DECIMAL value, and its text.
// Throw KvoeError 58004 when they are not 16 bytes.
ScaledDecimal wideDecimalValue(std::string_view bytes);
std::string wideDecimalText(std::string_view bytes, int scale);

// The scale of a numeric column's stored values (0 for INTEGER and
// SMALLINT).
int storedScale(const ColumnType& type);
// Whether the stored values of two numeric columns compare as they are:
// both 64-bit integers or both wide bytes, at the same scale.
bool storedAlike(const ColumnType& a, const ColumnType& b);
// Compares a value scaled by 10^scaleA with one scaled by 10^scaleB
// exactly, without rescaling either whole: -1, 0 or 1. REQUIRES: scales
// 0 to kMostDecimalDigits, values of at most 38 digits.
int compareScaled(ScaledDecimal a, int scaleA, ScaledDecimal b, int scaleB);

// The integer value of decimal text (a DECIMAL read into an integer
// buffer). Throws KvoeError 22018 for text that is no number, 22003 for a
// number outside 64 bits or with digits other than 0 after the point.
int64_t integerOfText(std::string_view text, std::string_view columnName);

// Number of UTF-16 units of UTF-8 text.
size_t utf16Length(std::string_view utf8);

}  // namespace kvoe

#endif
