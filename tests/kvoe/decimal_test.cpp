// DECIMAL values through the engine: every value within a column's
// precision (up to 31 digits) and scale, in whatever usual text form it is
// bound, is stored exactly and read back in the engine's text form, which
// fits a buffer of longestDecimalText + 1; a value outside the column is
// refused, never cut. Wide columns (above 18 digits) order and compare as
// numbers.
#include <string>
#include <vector>

#include "platform/kvoe/sql_types.h"
#include "tests/kvoe/kvoe_fixture.h"

namespace {

struct DecimalCase {
  std::string type;   // the column's type
  std::string bound;  // the text bound
  std::string read;   // the text read back; empty when refused
  std::string state;  // the SQLSTATE of the refusal
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << c.type << " " << c.bound; }

const std::string kNines31(31, '9');

const DecimalCase kDecimalCases[] = {
    {"DECIMAL(2,2)", "-0.99", "-0.99", ""},
    {"DECIMAL(2,2)", "-.05", "-0.05", ""},
    {"DECIMAL(2,2)", "0.5", "0.50", ""},
    {"DECIMAL(2,2)", ".5", "0.50", ""},
    {"DECIMAL(2,2)", "-0.00", "0.00", ""},
    {"DECIMAL(2,2)", "0.990", "0.99", ""},
    {"DECIMAL(6,2)", "+0000012.34", "12.34", ""},
    {"DECIMAL(6,2)", " -9999.99 ", "-9999.99", ""},
    {"DECIMAL(6,2)", "12.", "12.00", ""},
    {"DECIMAL(6,0)", "-000999999", "-999999", ""},
    {"DECIMAL(18,4)", "-99999999999999.9999", "-99999999999999.9999", ""},
    {"DECIMAL(19,0)", "-9223372036854775809", "-9223372036854775809", ""},
    {"DECIMAL(31,0)", kNines31, kNines31, ""},
    {"DECIMAL(31,0)", "-" + kNines31, "-" + kNines31, ""},
    {"DECIMAL(31,31)", "-." + kNines31, "-0." + kNines31, ""},
    {"DECIMAL(31,2)", "+0001234567890123456789012345678.90", "1234567890123456789012345678.90", ""},
    // Outside the column: refused, never cut.
    {"DECIMAL(2,2)", "1.00", "", "22003"},
    {"DECIMAL(2,2)", "-0.999", "", "22003"},
    {"DECIMAL(6,2)", "12.345", "", "22003"},
    {"DECIMAL(6,2)", "10000", "", "22003"},
    {"DECIMAL(31,0)", "1" + kNines31, "", "22003"},
    {"DECIMAL(31,1)", kNines31 + ".9", "", "22003"},
    {"DECIMAL(31,2)", "1" + std::string(40, '0'), "", "22003"},
    {"DECIMAL(6,2)", "1e5", "", "22018"},
    {"DECIMAL(6,2)", "+", "", "22018"},
    {"DECIMAL(6,2)", "1.2.3", "", "22018"},
    {"INTEGER", "12.0", "12", ""},
    {"INTEGER", "12.5", "", "22003"},
};

class DecimalValues : public KvoeTest, public ::testing::WithParamInterface<DecimalCase> {};

TEST_P(DecimalValues, StoredExactlyOrRefused) {
  const DecimalCase& c = GetParam();
  mustRun("create table T (d " + c.type + ")");
  SQLHSTMT stmt = statement();
  char sql[] = "insert into T values(?)";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  std::string bound = c.bound;
  SQLINTEGER length = static_cast<SQLINTEGER>(bound.size());
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 0, 0, bound.data(), 0, &length);
  SQLRETURN rc = SQLExecute(stmt);
  std::string refusal = rc == SQL_SUCCESS ? "" : state(stmt);
  SQLFreeStmt(stmt, SQL_DROP);
  EXPECT_EQ(refusal, c.state);
  if (!c.state.empty()) {
    EXPECT_TRUE(rows("select d from T").empty());
    return;
  }
  ASSERT_EQ(rc, SQL_SUCCESS);

  // Read back into a buffer of the longest text the column can have and its
  // terminator: whole, never cut.
  stmt = statement();
  char select[] = "select d from T";
  ASSERT_EQ(SQLExecDirect(stmt, select, SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLUINTEGER size = 0;
  SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable);
  std::vector<char> buffer(type == SQL_DECIMAL ? kvoe::longestDecimalText(size, digits) + 1 : 12);
  SQLINTEGER indicator = 0;
  SQLBindCol(stmt, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLINTEGER>(buffer.size()), &indicator);
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state(stmt);
  EXPECT_EQ(std::string(buffer.data()), c.read);
  SQLFreeStmt(stmt, SQL_DROP);

  // Its shortest form fits that buffer too and is the same number.
  if (type == SQL_DECIMAL) {
    std::string compact = kvoe::compactDecimalText<char>(bound);
    EXPECT_LE(compact.size(), kvoe::longestDecimalText(size, digits)) << compact;
    mustRun("delete from T");
    mustRun("insert into T values(" + compact + ")");
    EXPECT_EQ(rows("select d from T"), (Rows{{c.read}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DecimalValues, ::testing::ValuesIn(kDecimalCases));

// Values of more than 18 digits order and compare as numbers, also with a
// number that has more digits than the scale, and make unique keys.
TEST_F(KvoeTest, WideDecimalsOrderAndCompareAsNumbers) {
  mustRun("create table T (d decimal(31,2) not null primary key)");
  const std::string big = "12345678901234567890123456789.01";
  for (const std::string& v : std::vector<std::string>{"1.25", "-1.26", big, "-1.25", "0", "1.26", "-" + big}) {
    mustRun("insert into T values(" + v + ")");
  }
  EXPECT_EQ(rows("select d from T order by d"),
            (Rows{{"-" + big}, {"-1.26"}, {"-1.25"}, {"0.00"}, {"1.25"}, {"1.26"}, {big}}));
  EXPECT_EQ(rows("select d from T where d > -1.255 and d < 1.255 order by d desc"),
            (Rows{{"1.25"}, {"0.00"}, {"-1.25"}}));
  EXPECT_EQ(rows("select d from T where d = 1.250 or d = 1.255 or d = -" + big + " order by d"),
            (Rows{{"-" + big}, {"1.25"}}));
  EXPECT_EQ(run("insert into T values(+01.2500)"), SQL_ERROR);
  EXPECT_EQ(lastState_, "23505");

  // Read as an integer: whole values only.
  SQLHSTMT stmt = statement();
  char sql[] = "select d from T where d = 0";
  ASSERT_EQ(SQLExecDirect(stmt, sql, SQL_NTS), SQL_SUCCESS);
  SQLINTEGER integer = -1, indicator = 0;
  SQLBindCol(stmt, 1, SQL_C_LONG, &integer, sizeof integer, &indicator);
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(integer, 0);
  SQLFreeStmt(stmt, SQL_DROP);
}

}  // namespace

// Comparisons of a number with a numeric column are exact, whatever the
// column's precision and whatever the number: digits beyond the scale, more
// digits than 64 bits or 128 bits hold, the number on either side, as a
// literal and as a bound parameter.
struct ComparisonCase {
  std::string column;
  std::string op;
  std::string number;
  bool numberFirst;  // "number op column"
  std::vector<std::string> keys;
};

void PrintTo(const ComparisonCase& c, std::ostream* os) {
  *os << (c.numberFirst ? c.number + " " + c.op + " " + c.column : c.column + " " + c.op + " " + c.number);
}

const std::string kBeyond64 = "100000000000000000000";
const std::string kBeyond128 = "1" + std::string(50, '0');
const std::string kWideTop = "99999999999999999999999999999.99";
const std::vector<std::string> kAll{"1", "2", "3", "4", "5"};

const ComparisonCase kComparisonCases[] = {
    // DECIMAL(18,0): neighbours a double cannot tell apart.
    {"N18", ">", "999999999999999998.5", false, {"1"}},
    {"N18", ">=", "999999999999999998.5", false, {"1"}},
    {"N18", "<", "999999999999999998.5", false, {"2", "3", "4", "5"}},
    {"N18", "<=", "999999999999999998.5", false, {"2", "3", "4", "5"}},
    {"N18", "=", "999999999999999998.5", false, {}},
    {"N18", "<>", "999999999999999998.5", false, kAll},
    {"N18", "=", "999999999999999998.000", false, {"2"}},
    {"N18", "<", "-999999999999999998.5", false, {"5"}},
    {"N18", "<=", "-999999999999999998.5", false, {"5"}},
    {"N18", ">", "-999999999999999998.5", false, {"1", "2", "3", "4"}},
    {"N18", ">=", "-999999999999999998.5", false, {"1", "2", "3", "4"}},
    {"N18", "<", "999999999999999998.5", true, {"1"}},
    {"N18", ">=", "-999999999999999998.5", true, {"5"}},
    {"N18", "<", kBeyond64, false, kAll},
    {"N18", ">=", kBeyond64, false, {}},
    {"N18", "=", kBeyond64, false, {}},
    {"N18", "<>", kBeyond64, false, kAll},
    {"N18", ">", "-" + kBeyond64, false, kAll},
    {"N18", "<=", "-" + kBeyond64, false, {}},
    // DECIMAL(5,2): more digits than the scale, numbers far outside.
    {"N5", ">", "1.249", false, {"1", "2"}},
    {"N5", ">=", "1.251", false, {"1"}},
    {"N5", "<", "-1.249", false, {"4", "5"}},
    {"N5", "<=", "-1.251", false, {"5"}},
    {"N5", "=", "1.250000", false, {"2"}},
    {"N5", "=", "-1.2500001", false, {}},
    {"N5", "<>", "-1.2500001", false, kAll},
    {"N5", "<", kBeyond64, false, kAll},
    {"N5", ">", kBeyond64, true, kAll},
    {"N5", ">", kBeyond128, false, {}},
    {"N5", ">", "-" + kBeyond128, false, kAll},
    {"N5", "=", "-" + kBeyond128, false, {}},
    // DECIMAL(31,2), kept as 16 bytes.
    {"W", ">", "99999999999999999999999999999.985", false, {"1"}},
    {"W", "<", "-99999999999999999999999999999.985", false, {"5"}},
    {"W", ">", "-1.255", false, {"1", "2", "3", "4"}},
    {"W", "=", "1.255", false, {}},
    {"W", "<", kBeyond64, false, {"2", "3", "4", "5"}},
    {"W", "<", kBeyond128, false, kAll},
    {"W", ">=", "-" + kBeyond128, false, kAll},
    {"W", "<>", kBeyond128, false, kAll},
    // INTEGER.
    {"I", ">", "2147483646.5", false, {"1"}},
    {"I", "<", "-2147483647.5", false, {"5"}},
    {"I", "=", "1.5", false, {}},
    {"I", "<>", "1.5", false, kAll},
    {"I", "<", kBeyond64, false, kAll},
    {"I", ">", kBeyond128, false, {}},
};

class NumberComparisons : public KvoeTest, public ::testing::WithParamInterface<ComparisonCase> {
 protected:
  void SetUp() override {
    KvoeTest::SetUp();
    mustRun("create table T (k integer not null primary key, N18 decimal(18,0), N5 decimal(5,2),"
            " W decimal(31,2), I integer)");
    mustRun("insert into T values(1, 999999999999999999, 999.99, " + kWideTop + ", 2147483647)");
    mustRun("insert into T values(2, 999999999999999998, 1.25, 1.25, 1)");
    mustRun("insert into T values(3, 0, 0, 0, 0)");
    mustRun("insert into T values(4, -999999999999999998, -1.25, -1.25, -1)");
    mustRun("insert into T values(5, -999999999999999999, -999.99, -" + kWideTop + ", -2147483648)");
  }

  static std::string conditionWith(const ComparisonCase& c, const std::string& number) {
    return c.numberFirst ? number + " " + c.op + " " + c.column : c.column + " " + c.op + " " + number;
  }
};

TEST_P(NumberComparisons, AreExact) {
  const ComparisonCase& c = GetParam();
  Rows expected;
  for (const std::string& k : c.keys) expected.push_back({k});
  EXPECT_EQ(rows("select k from T where " + conditionWith(c, c.number) + " order by k"), expected) << "literal";

  SQLHSTMT stmt = statement();
  std::string sql = "select k from T where " + conditionWith(c, "?") + " order by k";
  ASSERT_EQ(SQLPrepare(stmt, sql.data(), SQL_NTS), SQL_SUCCESS);
  std::string bound = c.number;
  SQLINTEGER length = static_cast<SQLINTEGER>(bound.size());
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 0, 0, bound.data(), 0, &length);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state(stmt);
  Rows found;
  SQLINTEGER key = 0, indicator = 0;
  SQLBindCol(stmt, 1, SQL_C_LONG, &key, sizeof key, &indicator);
  while (SQLFetch(stmt) == SQL_SUCCESS) found.push_back({std::to_string(key)});
  SQLFreeStmt(stmt, SQL_DROP);
  EXPECT_EQ(found, expected) << "bound parameter";
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberComparisons, ::testing::ValuesIn(kComparisonCases));

// Two numeric columns compare as the numbers they hold, whatever each
// column's storage (64-bit integers or wide bytes) and scale: with every
// operator, each column on either side, NULL matching nothing.
struct ColumnPairCase {
  std::string leftType, leftValue;
  std::string rightType, rightValue;
  int order;  // left against right: -1, 0 or 1; 2 when a value is NULL
};

void PrintTo(const ColumnPairCase& c, std::ostream* os) {
  *os << c.leftType << " " << c.leftValue << " vs " << c.rightType << " " << c.rightValue;
}

const ColumnPairCase kColumnPairCases[] = {
    // Integers against scaled integers of 64 bits.
    {"DECIMAL(5,2)", "0.50", "INTEGER", "1", -1},
    {"DECIMAL(5,2)", "1.00", "INTEGER", "1", 0},
    {"DECIMAL(5,2)", "-1.00", "SMALLINT", "-1", 0},
    {"DECIMAL(5,2)", "-0.01", "INTEGER", "0", -1},
    {"DECIMAL(5,2)", "-0.50", "SMALLINT", "-1", 1},
    {"DECIMAL(5,2)", "NULL", "INTEGER", "1", 2},
    // Alike storage and scale, compared directly.
    {"SMALLINT", "5", "INTEGER", "5", 0},
    {"INTEGER", "2147483647", "DECIMAL(18,0)", "2147483648", -1},
    {"DECIMAL(5,2)", "-5.00", "DECIMAL(18,2)", "3.00", -1},
    {"DECIMAL(31,2)", "-5.00", "DECIMAL(19,2)", "3.00", -1},
    // Scales that differ.
    {"DECIMAL(5,2)", "2.50", "DECIMAL(7,3)", "2.500", 0},
    {"DECIMAL(5,2)", "2.51", "DECIMAL(7,3)", "2.509", 1},
    {"DECIMAL(5,2)", "-2.51", "DECIMAL(7,3)", "-2.509", -1},
    {"DECIMAL(7,3)", "-0.001", "DECIMAL(5,2)", "0.00", -1},
    // At the limits of 64 bits: rescaled, these would overflow.
    {"DECIMAL(18,0)", "999999999999999999", "DECIMAL(18,2)", "9999999999999999.99", 1},
    {"DECIMAL(18,0)", "-999999999999999999", "DECIMAL(18,2)", "-9999999999999999.99", -1},
    {"DECIMAL(18,18)", "0.999999999999999999", "DECIMAL(18,0)", "1", -1},
    {"DECIMAL(18,0)", "-999999999999999999", "DECIMAL(18,18)", "-0.999999999999999999", -1},
    {"DECIMAL(18,1)", "9999999999999999.9", "DECIMAL(18,0)", "99999999999999999", -1},
    // 64-bit integers against wide bytes.
    {"INTEGER", "1", "DECIMAL(31,2)", "1.00", 0},
    {"INTEGER", "-2147483648", "DECIMAL(31,0)", "-2147483649", 1},
    {"SMALLINT", "-32768", "DECIMAL(31,31)", "-0.0000000000000000000000000000001", -1},
    {"SMALLINT", "32767", "DECIMAL(31,31)", "0.9999999999999999999999999999999", 1},
    {"DECIMAL(18,2)", "9999999999999999.99", "DECIMAL(31,2)", "9999999999999999.99", 0},
    {"DECIMAL(18,0)", "-999999999999999999", "DECIMAL(31,0)", "-1000000000000000000", 1},
    {"DECIMAL(18,0)", "0", "DECIMAL(19,0)", "-9223372036854775809", 1},
    {"DECIMAL(18,0)", "999999999999999999", "DECIMAL(19,0)", "9223372036854775808", -1},
    {"DECIMAL(18,0)", "-999999999999999999", "DECIMAL(19,0)", "-9223372036854775808", 1},
    {"DECIMAL(18,18)", "-0.999999999999999999", "DECIMAL(31,30)", "-0.999999999999999999000000000001", 1},
    {"DECIMAL(31,2)", "NULL", "INTEGER", "1", 2},
    // Wide against wide with other scales.
    {"DECIMAL(31,0)", "9999999999999999999999999999999", "DECIMAL(31,31)", "0.9999999999999999999999999999999", 1},
    {"DECIMAL(31,0)", "-9999999999999999999999999999999", "DECIMAL(31,31)", "-0.9999999999999999999999999999999", -1},
    {"DECIMAL(31,31)", "-0.0000000000000000000000000000001", "DECIMAL(31,0)", "0", -1},
    {"DECIMAL(31,31)", "0.5", "DECIMAL(31,1)", "0.5", 0},
    {"DECIMAL(31,2)", "1234567890123456789012345678.90", "DECIMAL(31,3)", "1234567890123456789012345678.900", 0},
    {"DECIMAL(31,2)", "-1234567890123456789012345678.90", "DECIMAL(31,3)", "-1234567890123456789012345678.901", 1},
};

class ColumnComparisons : public KvoeTest, public ::testing::WithParamInterface<ColumnPairCase> {};

TEST_P(ColumnComparisons, AreExact) {
  const ColumnPairCase& c = GetParam();
  mustRun("create table T (k integer, L " + c.leftType + ", R " + c.rightType + ")");
  mustRun("insert into T values(1, " + c.leftValue + ", " + c.rightValue + ")");
  struct Operator {
    std::string text, mirrored;
    bool holds[3];  // for the order -1, 0, 1
  };
  const Operator operators[] = {
      {"=", "=", {false, true, false}},   {"<>", "<>", {true, false, true}}, {"<", ">", {true, false, false}},
      {"<=", ">=", {true, true, false}}, {">", "<", {false, false, true}},  {">=", "<=", {false, true, true}},
  };
  for (const Operator& op : operators) {
    bool holds = c.order != 2 && op.holds[c.order + 1];
    Rows expected = holds ? Rows{{"1"}} : Rows{};
    EXPECT_EQ(rows("select k from T where L " + op.text + " R"), expected) << "L " << op.text << " R";
    // The change walk reads its condition in a statement of its own.
    EXPECT_EQ(rows("select k from T where R " + op.mirrored + " L order by \"$dirty\""), expected)
        << "R " << op.mirrored << " L";
    Rows negated = c.order == 2 || holds ? Rows{} : Rows{{"1"}};
    EXPECT_EQ(rows("select k from T where not L " + op.text + " R"), negated) << "not L " << op.text << " R";
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, ColumnComparisons, ::testing::ValuesIn(kColumnPairCases));

// A numeric column is not compared with a column of text, dates, times or
// bytes: the statement is refused when it is prepared. Columns of text and
// dates still compare with each other.
TEST_F(KvoeTest, NumericColumnsAreNotComparedWithOtherColumns) {
  mustRun("create table T (k integer, s smallint, n decimal(5,2), w decimal(31,2), c char(10), v varchar(10),"
          " d date, t time, ts timestamp, b blob(10))");
  mustRun("insert into T values(1, 1, 1.00, 1.00, '1', '1.00', '2020-01-01', '10:00:00', "
          "'2020-01-01-10.00.00.000000', '1')");
  for (const char* condition : {"k = c", "n = v", "v = n", "w < d", "s > ts", "k <> t", "n = b",
                                "\"$dirty\" = c", "not (k = 1 and n >= v)"}) {
    EXPECT_EQ(run(std::string("select k from T where ") + condition), SQL_ERROR) << condition;
    EXPECT_EQ(lastState_, "42818") << condition;
    EXPECT_EQ(run(std::string("delete from T where ") + condition), SQL_ERROR) << condition;
    EXPECT_EQ(lastState_, "42818") << condition;
  }
  SQLHSTMT stmt = statement();
  char sql[] = "update T set k = ? where n < c";
  EXPECT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(stmt), "42818");
  SQLFreeStmt(stmt, SQL_DROP);
  EXPECT_EQ(rows("select k from T where c < v and d = d and ts > d"), (Rows{{"1"}}));
}
