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
