// The "$dirty" conformance matrix: each statement kind, under the
// attributes 200, 201 and 202, on a row with each prior mark, gives the mark
// and visibility the adapters rely on.
#include "tests/kvoe/kvoe_fixture.h"

namespace {

constexpr int kNoRow = -1;  // prior: no row; after: the row is gone

struct TrackingCase {
  const char* name;
  int prior;  // mark of row k=1 before the statement, or kNoRow
  const char* sql;
  std::vector<std::pair<int, int>> attributes;
  SQLRETURN result;
  const char* sqlState;
  int markAfter;  // or kNoRow
};

const std::pair<int, int> kPhysical{SQL_ATTR_DELETE_MODE, 1};
const std::pair<int, int> kShowDeleted{SQL_ATTR_READ_MODE, 2};
const std::pair<int, int> kNoMark{SQL_ATTR_DIRTY_MODE, 4};

const TrackingCase kCases[] = {
    {"LocalInsertMarksInserted", kNoRow, "insert into T values(1,'x')", {}, 0, "", 2},
    {"ServerInsertMarksNothing", kNoRow, "insert into T values(1,'x')", {kNoMark}, 0, "", 0},
    {"LocalInsertOverDeletedRowIsAnUpdate", 1, "insert into T values(1,'x')", {}, 0, "", 3},
    {"ServerInsertOverDeletedRowIsDuplicate", 1, "insert into T values(1,'x')", {kNoMark}, -1, "23505", 1},
    // ... and the update an applier falls back on does not see that row either:
    // the local delete stays pending and goes to the server next time.
    {"ServerUpdateOfDeletedRowFindsNoRow", 1, "update T set v='x' where k=1", {kNoMark}, 100, "02000", 1},
    {"InsertOverVisibleRowIsDuplicate", 0, "insert into T values(1,'x')", {}, -1, "23505", 0},
    {"LocalUpdateOfUnchangedMarksUpdated", 0, "update T set v='x' where k=1", {}, 0, "", 3},
    {"LocalUpdateKeepsInserted", 2, "update T set v='x' where k=1", {}, 0, "", 2},
    {"LocalUpdateKeepsUpdated", 3, "update T set v='x' where k=1", {}, 0, "", 3},
    {"UpdateDoesNotSeeDeletedRow", 1, "update T set v='x' where k=1", {}, 100, "02000", 1},
    {"UpdateOfShownDeletedRowKeepsDeleted", 1, "update T set v='x' where k=1", {kShowDeleted}, 0, "", 1},
    {"ServerUpdateKeepsUnchanged", 0, "update T set v='x' where k=1", {kNoMark}, 0, "", 0},
    {"ServerUpdateKeepsLocalMark", 3, "update T set v='x' where k=1", {kNoMark}, 0, "", 3},
    {"ExplicitMarkIsWrittenAsGiven", 3, "update T set $dirty=0 where $dirty>0", {kNoMark}, 0, "", 0},
    {"ExplicitMarkOnDeletedRow", 1, "update T set $dirty=0  where $dirty>0", {kNoMark, kShowDeleted}, 0, "", 0},
    {"DeniedRowMarkedAgain", 0, "update T set $dirty=3 where $dirty=0 and k=1", {kNoMark}, 0, "", 3},
    {"LocalDeleteMarksDeleted", 0, "delete from T where k=1", {}, 0, "", 1},
    {"LocalDeleteOfInsertedMarksDeleted", 2, "delete from T where k=1", {}, 0, "", 1},
    {"LocalDeleteOfUpdatedMarksDeleted", 3, "delete from T where k=1", {}, 0, "", 1},
    {"DeleteDoesNotSeeDeletedRow", 1, "delete from T where k=1", {}, 100, "02000", 1},
    {"PhysicalDeleteRemoves", 0, "delete from T where k=1", {kPhysical}, 0, "", kNoRow},
    {"PhysicalDeleteOfShownDeletedRow", 1, "delete from T where $dirty=1", {kShowDeleted, kPhysical}, 0, "", kNoRow},
    {"PhysicalDeleteDoesNotSeeHiddenRow", 1, "delete from T where k=1", {kPhysical}, 100, "02000", 1},
    {"UnmarkedDeleteRemoves", 3, "delete from T where k=1", {kNoMark}, 0, "", kNoRow},
    {"DeleteOfNoRowAnswersNoData", kNoRow, "delete from T where k=1", {}, 100, "02000", kNoRow},
};

class ChangeTracking : public KvoeTest, public ::testing::WithParamInterface<TrackingCase> {};

TEST_P(ChangeTracking, MarkAndVisibilityAfterStatement) {
  const TrackingCase& c = GetParam();
  mustRun("create table T (k integer not null primary key, v varchar(10))");
  if (c.prior != kNoRow) {
    mustRun("insert into T values(1,'a')", {kNoMark});
    mustRun("update T set $dirty=" + std::to_string(c.prior) + " where k=1", {kNoMark});
  }
  EXPECT_EQ(run(c.sql, c.attributes), c.result);
  EXPECT_EQ(lastState_, c.sqlState);

  Rows all = rows("select $dirty from T where k=1", {kShowDeleted});
  Rows visible = rows("select k from T where k=1");
  if (c.markAfter == kNoRow) {
    EXPECT_TRUE(all.empty());
  } else {
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][0], std::to_string(c.markAfter));
    EXPECT_EQ(visible.size(), c.markAfter == 1 ? 0u : 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, ChangeTracking, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(KvoeTest, SelectStarLeavesOutDirtyColumnAndAttributesStayOnStatement) {
  mustRun("create table T (k integer not null primary key, v varchar(10))");
  mustRun("insert into T values(1,'a')");
  mustRun("insert into T values(2,'b')");
  mustRun("delete from T where k=2");
  EXPECT_EQ(rows("select * from T"), (Rows{{"1", "a"}}));
  EXPECT_EQ(rows("select k, $dirty from T order by k", {kShowDeleted}), (Rows{{"1", "2"}, {"2", "1"}}));

  // One statement, two executes: the attribute set in between applies to the second.
  SQLHSTMT stmt = statement();
  char sql[] = "select k from T";
  ASSERT_EQ(SQLPrepare(stmt, sql, SQL_NTS), SQL_SUCCESS);
  int count[2] = {};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    while (SQLFetch(stmt) == SQL_SUCCESS) ++count[round];
    SQLSetStmtAttr(stmt, SQL_ATTR_READ_MODE, reinterpret_cast<SQLPOINTER>(2), 0);
  }
  EXPECT_EQ(count[0], 1);
  EXPECT_EQ(count[1], 2);
  SQLFreeStmt(stmt, SQL_DROP);
}

}  // namespace

namespace {

// A query ordered by the mark gives the rows of each mark in the table's
// order (here the key's: the rows were inserted in falling key order),
// marks ascending, whatever the WHERE; it runs again as often as it
// is executed, and one whose rows are all filtered out ends at once.
TEST_F(KvoeTest, RowsOrderedByTheMarkComeMarkByMarkInTableOrder) {
  mustRun("create table Stock (item integer not null primary key, qty integer)");
  const int marks[] = {3, 2, 1, 7, 3, 0, 2, -4, 1, 2};
  for (int i = 0; i < 10; ++i) {
    mustRun("insert into Stock (item, qty, $dirty) values(" + std::to_string(100 - i) + ", " + std::to_string(i) + ", " +
                std::to_string(marks[i]) + ")",
            {{SQL_ATTR_DIRTY_MODE, 4}});
  }
  struct Case {
    const char* sql;
    int readMode;
    Rows rows;
  } cases[] = {
      {"select qty, $dirty from Stock where $dirty>0 order by $dirty", 2,
       {{"8", "1"}, {"2", "1"}, {"9", "2"}, {"6", "2"}, {"1", "2"}, {"4", "3"}, {"0", "3"}, {"3", "7"}}},
      {"select qty from Stock order by $dirty", 0, {{"7"}, {"5"}, {"9"}, {"6"}, {"1"}, {"4"}, {"0"}, {"3"}}},
      {"select qty from Stock where qty>3 or $dirty=2 order by $dirty", 0, {{"7"}, {"5"}, {"9"}, {"6"}, {"1"}, {"4"}}},
      {"select qty from Stock where qty>100 order by $dirty", 2, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rows(c.sql, {{SQL_ATTR_READ_MODE, c.readMode}}), c.rows) << c.sql;
  }

  SQLHSTMT stmt = statement();
  char sql[] = "select qty from Stock where $dirty>? order by $dirty";
  ASSERT_EQ(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(sql), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER floor = 2, four = 4, qty = 0, indicator = 0;
  SQLBindParameter(stmt, 1, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &floor, 4, &four);
  SQLBindCol(stmt, 1, SQL_C_LONG, &qty, 4, &indicator);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
    std::vector<int> got;
    while (SQLFetch(stmt) == SQL_SUCCESS) got.push_back(qty);
    EXPECT_EQ(got, (std::vector<int>{4, 0, 3})) << run;
  }
  SQLFreeStmt(stmt, SQL_DROP);
}

}  // namespace
