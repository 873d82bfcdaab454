// The apply of the server's rows on the real engine, where the rows must
// land whole: every verb, the fallbacks of inserts and updates on each
// other, NULLs and every column type, denied and conflict blocks, hostile
// blocks and a keyless table. Built for the desktop build and the Windows
// CE build (UTF-16 values).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/codepages.h"
#include "platform/kvoe/kvoe.h"
#include "tests/fenwar/fenwar_fixture.h"

namespace {

using namespace fenwartest;

constexpr bool kCe = sizeof(tchar) == 2;

// Table T1: key k, every column type, a long VARCHAR lv (values bound from
// the block in place) and a BLOB b.
const MiscRow kT1{"E1", "T1", "table", 'N', "",
                  "create table T1 (k integer not null primary key, s smallint, c char(10), v varchar(20), "
                  "d decimal(8,2), dt date, tm time, ts timestamp, b blob(8), lv varchar(300))"};
const MiscRow kT2{"E1", "T2", "table", 'N', "", "create table T2 (v varchar(10), n integer)"};
constexpr size_t kBlobColumn = 8;
const std::string kSelectT1 = "select k,s,c,v,d,dt,tm,ts,b,lv from T1 order by k";

typedef std::vector<std::optional<std::string>> Row;

// A row block of rows in table order: the BLOB column's bytes as they are,
// every other value as text of the build (integers too: their text is their
// coding); nullopt is NULL.
rowblock::Block encode(const std::vector<Row>& rows, size_t blobColumn = kBlobColumn) {
  rowblock::Block block;
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (!row[i]) {
        rowblock::appendNull(block);
      } else if (i == blobColumn) {
        rowblock::appendBytes(block, {reinterpret_cast<const uint8_t*>(row[i]->data()), row[i]->size()});
      } else {
        rowblock::appendText<tchar>(block, rowblock::SqlType::Varchar, tstr(*row[i]));
      }
    }
  }
  return block;
}

// One RELATION_DATA_BLOCK of a received message.
struct SentBlock {
  std::string table, verb, error;  // error empty: no "error" attribute
  rowblock::Block data;
};

class ApplyTest : public FenwarFixture {
 protected:
  void SetUp() override {
    FenwarFixture::SetUp();
    plugin_ = loadByName("fenwar.dll");
    ASSERT_NE(plugin_.applyMessage, nullptr) << loader::lastError();
  }

  // Runs a text on the adapter's data source; a select gives its rows, values
  // joined by '|', NULL as '-' (rows marked deleted shown with readMode 2).
  std::vector<std::string> run(const std::string& sql, intptr_t readMode = 0) {
    SQLRETURN rc;
    SQLHSTMT stmt = dataSource_.execute(sql, rc, SQL_ATTR_READ_MODE, readMode);
    EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_NO_DATA) << sql;
    std::vector<std::string> out;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    while (columns > 0 && SQLFetch(stmt) == SQL_SUCCESS) {
      std::string row;
      for (SQLUSMALLINT i = 1; i <= columns; ++i) {
        char value[400] = {};
        SQLINTEGER length = 0;
        SQLGetData(stmt, i, SQL_C_CHAR, value, sizeof(value), &length);
        row += (i > 1 ? "|" : "") + (length == SQL_NULL_DATA ? std::string("-") : std::string(value));
      }
      out.push_back(row);
    }
    SQLFreeStmt(stmt, SQL_DROP);
    return out;
  }

  // Sets up the tables and opens the adapter for a synchronize (mode 1) or a
  // refresh (mode 2), after the SQL texts (local rows) have run.
  void start(const std::vector<MiscRow>& tables, const std::vector<std::string>& local = {}, int16_t mode = 1) {
    addRecords(tables);
    ResumeRecord resume = resumeRecord(1, 0);
    ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
    closeAdapter();
    for (const std::string& sql : local) run(sql);
    resume = resumeRecord(mode, 0);
    ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
    listener_.reports.clear();
  }

  // vostApplyMessage of one message whose reply (SYNCHRONIZE or
  // REFRESH_RESULT) holds the blocks, after an ERROR_LIST of the error codes.
  int apply(const std::vector<SentBlock>& blocks, int replyTag = TAG_SYNCHRONIZE, const char* messageId = nullptr,
            const std::vector<std::string>& errors = {}) {
    std::unique_ptr<Node, decltype(&nodeDestroy)> document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
    Node* message = append(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
    if (messageId != nullptr) nodeSetAttributeSZ(message, ATTR_MESSAGE_ID, tstr(messageId).c_str());
    Node* reply = append(message, NODE_ELEMENT, replyTag);
    if (!errors.empty()) {
      Node* list = append(reply, NODE_ELEMENT, TAG_ERROR_LIST);
      for (const std::string& code : errors) {
        nodeSetAttributeSZ(append(list, NODE_ELEMENT, TAG_ERROR), ATTR_ERROR, tstr(code).c_str());
      }
    }
    for (const SentBlock& b : blocks) {
      Node* block = append(reply, NODE_ELEMENT, TAG_RELATION_DATA_BLOCK);
      nodeSetAttributeSZ(block, ATTR_NAME, tstr(b.table).c_str());
      nodeSetAttributeSZ(block, ATTR_VERB, tstr(b.verb).c_str());
      if (!b.error.empty()) nodeSetAttributeSZ(block, ATTR_ERROR, tstr(b.error).c_str());
      nodeSetBinaryData(append(block, NODE_BINARY, 0), b.data.data(), static_cast<int>(b.data.size()));
    }
    return plugin_.applyMessage(adapter_, message);
  }
  static Node* append(Node* parent, int type, int tag) {
    Node* node = nodeCreate(parent, type, tag);
    nodeAppendChild(parent, node);
    return node;
  }

  // "code text" of every report but the cancel polls and the traces.
  std::vector<std::string> reports() const {
    std::vector<std::string> out;
    for (const Report& r : listener_.reports) {
      if (r.code == 0 || (r.code == 1 && r.flags == 0)) continue;
      out.push_back(std::to_string(r.code) + " " + r.text);
    }
    return out;
  }

  AdapterDataSource dataSource_;
};

const std::string kLong(250, 'L');
const Row kRow1{"1", "-7", "ab", "vee", "12.50", "2024-02-29", "23:59:58", "2024-02-29-23.59.58.123456", "\x01\x02",
                kLong};
const std::string kRow1Stored =
    "1|-7|ab        |vee|12.50|2024-02-29|23:59:58|2024-02-29-23.59.58.123456|0102|" + kLong;
const Row kNulls{"2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt, std::nullopt, std::nullopt};
const std::string kLocal1 = "insert into T1 (k,v,lv) values(1,'local','old')";

// One message of blocks over local rows: the table after it (rows marked
// deleted shown) with its marks, and the reports.
struct ApplyCase {
  const char* name;
  std::vector<std::string> local;  // SQL run before; then every mark is cleared but those of `marks`
  std::string marks;               // SQL run after the clearing
  std::vector<SentBlock> blocks;
  std::vector<std::string> table;  // kSelectT1 then ",$dirty"
  std::vector<std::string> reports;
  int result = 0;  // of vostApplyMessage
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

const ApplyCase kCases[] = {
    {"InsertEveryTypeAndNulls", {}, "", {{"T1", "insert", "", encode({kRow1, kNulls})}},
     {kRow1Stored + "|0", "2|-|-|-|-|-|-|-|-|-|0"}, {}},
    // The duplicate key becomes an update that binds every column, the long one included.
    {"InsertOverExistingKeyUpdates", {kLocal1}, "", {{"T1", "insert", "", encode({kRow1})}},
     {kRow1Stored + "|0"}, {}},
    {"UpdateOfExistingRow", {kLocal1}, "", {{"T1", "update", "", encode({kRow1})}}, {kRow1Stored + "|0"}, {}},
    {"UpdateOfMissingRowInserts", {}, "", {{"T1", "update", "", encode({kRow1})}}, {kRow1Stored + "|0"}, {}},
    {"UpdateToNulls", {"insert into T1 (k,v) values(2,'x')"}, "", {{"T1", "update", "", encode({kNulls})}},
     {"2|-|-|-|-|-|-|-|-|-|0"}, {}},
    // A missing row is no error; the rows after it are still removed.
    {"RemoveByKey", {kLocal1, "insert into T1 (k) values(2)", "insert into T1 (k) values(3)"}, "",
     {{"T1", "remove", "", encode({{"1"}, {"9"}, {"3"}})}}, {"2|-|-|-|-|-|-|-|-|-|0"}, {}},
    {"DeniedUpdateMarksTheRowAgain", {kLocal1, "insert into T1 (k) values(2)"}, "",
     {{"T1", "update", "denied", encode({{"1"}})}}, {"1|-|-|local|-|-|-|-|-|old|3", "2|-|-|-|-|-|-|-|-|-|0"}, {}},
    {"DeniedInsertMarksTheRowAgain", {kLocal1}, "", {{"T1", "insert", "denied", encode({{"1"}})}},
     {"1|-|-|local|-|-|-|-|-|old|2"}, {}},
    // A row removed locally keeps its own mark: nothing happens.
    {"DeniedRemoveOfRowRemovedLocally", {kLocal1}, "delete from T1 where k=1",
     {{"T1", "remove", "denied", encode({{"1"}})}}, {"1|-|-|local|-|-|-|-|-|old|1"}, {}},
    {"ConflictBlockIsReported", {kLocal1}, "",
     {{"T1", "update", "conflict",
       encode({{"x", "y", "1", "-7", "ab", "vee", "12.50", "2024-02-29", "23:59:58", "2024-02-29-23.59.58",
                "\x01", "line\nKRTC000I: forged"},
               {"x", std::nullopt, "2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
              kBlobColumn + 2)}},
     {"1|-|-|local|-|-|-|-|-|old|0"},
     {"2 KRTC418E: Records rejected by server:T1 - update", "2 Rejected record info:", "2 k: 1", "2 s: -7",
      "2 c: ab", "2 v: vee", "2 d: 12.50", "2 dt: 2024-02-29", "2 tm: 23:59:58", "2 ts: 2024-02-29-23.59.58",
      "2 (binary)", "2 lv: line?KRTC000I: forged", "2 Rejected record info:", "2 k: 2", "2 (null)", "2 (null)",
      "2 (null)", "2 (null)", "2 (null)", "2 (null)", "2 (null)", "2 (null)", "2 (null)"}},
    // Hostile blocks change nothing: no partial row is applied.
    {"ValuePastTheEnd", {kLocal1}, "", {{"T1", "insert", "", {0x01, '5', 0x05, 'a'}}},
     {"1|-|-|local|-|-|-|-|-|old|0"}, {"-2 KRTC414E: Unexpected end of block data"}, -1},
    {"LengthOfTwoToThe32MinusOne", {kLocal1}, "", {{"T1", "remove", "", {0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'x'}}},
     {"1|-|-|local|-|-|-|-|-|old|0"}, {"-2 KRTC414E: Unexpected end of block data"}, -1},
    // 2^32 + 1 is no length: never read as 1, which would remove row 1.
    {"LengthOfTwoToThe32PlusOne", {kLocal1}, "",
     {{"T1", "remove", "", kCe ? rowblock::Block{0x90, 0x80, 0x80, 0x80, 0x02, '1', 0}
                                : rowblock::Block{0x90, 0x80, 0x80, 0x80, 0x01, '1'}}},
     {"1|-|-|local|-|-|-|-|-|old|0"}, {"-2 KRTC414E: Unexpected end of block data"}, -1},
    {"IntegerBeyondSmallint", {kLocal1}, "",
     {{"T1", "update", "", encode({{"1", "70000", "c", "v", "1", "2024-01-01", "01:02:03", "2024-01-01-01.02.03",
                                    "", "x"}})}},
     {"1|-|-|local|-|-|-|-|-|old|0"},
     {"-2 Value out of range for an integer column: s", "2 KRTC418E: Records rejected by server:T1 - update",
      "2 Rejected record info:", "2 k: 1", "2 s: 70000", "2 c: c", "2 v: v", "2 d: 1", "2 dt: 2024-01-01",
      "2 tm: 01:02:03", "2 ts: 2024-01-01-01.02.03", "2 (binary)", "2 lv: x"}},
    {"IntegerBeyondInteger", {kLocal1}, "", {{"T1", "remove", "", encode({{"4294967297"}})}},
     {"1|-|-|local|-|-|-|-|-|old|0"},
     {"-2 Value out of range for an integer column: k", "2 KRTC418E: Records rejected by server:T1 - delete",
      "2 Rejected record info:", "2 (Only primary key shown)", "2 k: 4294967297"}},
    // A DECIMAL no number within its column could be written as refuses its
    // row (counted); the block goes on.
    {"DecimalOutsideItsColumn", {}, "",
     {{"T1", "insert", "", encode({{"3", "1", "c", "v", "123456789012.25", "2024-01-01", "01:02:03",
                                    "2024-01-01-01.02.03", "", "x"},
                                   {"4", "1", "c", "v", "-000123456.78", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt}})}},
     {"4|1|c         |v|-123456.78|-|-|-|-|-|0"},
     {"1 Value outside its DECIMAL column, row refused: d"}},
    // The engine's refusal quotes the server's value: its line end cannot forge a log line.
    {"RefusedRowIsCountedAndSkipped", {}, "",
     {{"T1", "insert", "", encode({{"5", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "x\nKRTC0I",
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                   {"6", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt}})}},
     {"6|-|-|-|-|-|-|-|-|-|0"},
     {"1 KRTC419E: Error in executing a SQL statement: Invalid date value 'x?KRTC0I' sqlstate=22007"}},
    // Text is cut to its column and counted, as before.
    {"TextTooLongIsCut", {}, "", {{"T1", "insert", "", encode({{"4", "1", "abcdefghijklm", "v", "1.00",
                                                                std::nullopt, std::nullopt, std::nullopt,
                                                                std::nullopt, std::nullopt}})}},
     {"4|1|abcdefghij|v|1.00|-|-|-|-|-|0"}, {"2 KRTC415W: Truncating - data too long for database field"}},
};

class ApplyCases : public ApplyTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyCases, TableAfterTheMessage) {
  const ApplyCase& c = GetParam();
  std::vector<std::string> local = c.local;
  local.push_back("update T1 set $dirty=0");
  if (!c.marks.empty()) local.push_back(c.marks);
  start({kT1}, local);
  EXPECT_EQ(apply(c.blocks), c.result);
  std::vector<std::string> table = run("select k,s,c,v,d,dt,tm,ts,b,lv,$dirty from T1 order by k",
                                       SQL_READ_INCLUDE_DELETED);
  EXPECT_EQ(table, c.table);
  EXPECT_EQ(reports(), c.reports);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ApplyCases, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Table T3: DECIMAL columns of the narrowest and the widest kinds.
const MiscRow kT3{"E1", "T3", "table", 'N', "",
                  "create table T3 (k decimal(2,2) not null primary key, b decimal(6,2), w decimal(31,2), "
                  "f decimal(31,31))"};

// DECIMAL values in every usual text form land exactly, in a synchronize and
// in a refresh; a value outside its column refuses its row, reported and
// counted, never cut, and the block goes on.
class DecimalApply : public ApplyTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(DecimalApply, EveryFormLandsExactlyOrItsRowIsRefused) {
  const int16_t mode = GetParam();
  start({kT3}, {"insert into T3 values(0.07, 1, 1, 0.1)", "update T3 set $dirty=0"}, mode);
  const std::string nines(29, '9'), fraction(31, '9'), tiny = "0." + std::string(30, '0') + "1";
  rowblock::Block rows = encode(
      {{"-0.99", "-9999.99", "-" + nines + ".99", "-0." + fraction},
       {"-.05", "+0000012.34", "+000" + nines + ".9", "-." + fraction},
       {"0.5", " 12.3 ", "0", ".5"},
       {"+.2", "-0012.", "-1234567890123456789012345678.9", tiny},
       {"0.11", "123.456", "1", "0"},                   // a digit beyond the scale: the engine refuses
       {"0.12", "1", "1" + nines + "0.5", "0"},         // 31 integer digits for 29: the engine refuses
       {"0.13", "+00000000000000012.340", "1", "0"},    // long, but within the column once compacted
       {"0.14", "1", "1", "-0." + fraction + "0001"}},  // no number within f however written
      99);
  std::vector<SentBlock> blocks{{"T3", "insert", "", rows}};
  EXPECT_EQ(mode == 2 ? apply(blocks, TAG_REFRESH_RESULT, "1") : apply(blocks), 0);
  std::vector<std::string> expected{"-0.99|-9999.99|-" + nines + ".99|-0." + fraction,
                                    "-0.05|12.34|" + nines + ".90|-0." + fraction,
                                    "0.13|12.34|1.00|0." + std::string(31, '0'),
                                    "0.20|-12.00|-1234567890123456789012345678.90|" + tiny,
                                    "0.50|12.30|0.00|0.5" + std::string(30, '0')};
  if (mode == 1) expected.insert(expected.begin() + 2, "0.07|1.00|1.00|0.1" + std::string(30, '0'));
  EXPECT_EQ(run("select k,b,w,f from T3 order by k"), expected);
  EXPECT_EQ(reports(),
            (std::vector<std::string>{
                "1 KRTC419E: Error in executing a SQL statement: Too many decimal places for column b "
                "sqlstate=22003",
                "1 KRTC419E: Error in executing a SQL statement: Numeric value out of range for column w "
                "sqlstate=2200",
                "1 Value outside its DECIMAL column, row refused: f"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, DecimalApply, ::testing::Values(int16_t{1}, int16_t{2}),
                         [](const auto& mode) { return std::string(mode.param == 1 ? "Synchronize" : "Refresh"); });

// A table without a key column takes inserts; removes, updates and denied
// marks would name every row: each block is refused and the message goes on.
TEST_F(ApplyTest, KeylessTableRefusesRemovesUpdatesAndDeniedMarks) {
  start({kT2}, {"insert into T2 values('a',1)", "update T2 set $dirty=0"});
  rowblock::Block row = encode({{"a", "1"}}, 9);
  EXPECT_EQ(apply({{"T2", "remove", "", row},
                   {"T2", "update", "", row},
                   {"T2", "update", "denied", row},
                   {"T2", "insert", "", encode({{"b", "2"}}, 9)}}),
            0);
  EXPECT_EQ(run("select v,n,$dirty from T2 order by n", SQL_READ_INCLUDE_DELETED),
            (std::vector<std::string>{"a|1|0", "b|2|0"}));
  std::vector<std::string> refused(3, "1 Block refused, the table has no key columns: T2");
  EXPECT_EQ(reports(), refused);
}

// A refresh empties every listed table with its first message only; the
// server's error is reported (control characters replaced) and the blocks
// are applied all the same; a block with an "error" attribute fails it.
TEST_F(ApplyTest, RefreshEmptiesTablesWithItsFirstMessage) {
  start({kT1, kT2}, {}, 2);
  run(kLocal1);
  run("insert into T2 values('a',1)");
  run("delete from T2 where n=1");  // marked deleted: removed for good by the refresh
  EXPECT_EQ(apply({{"T1", "insert", "", encode({kNulls})}},
                  TAG_REFRESH_RESULT, "1", {"zant.odd\r\nKRTC000I: forged"}),
            0);
  EXPECT_EQ(run("select k from T1", SQL_READ_INCLUDE_DELETED), std::vector<std::string>{"2"});
  EXPECT_TRUE(run("select v from T2", SQL_READ_INCLUDE_DELETED).empty());
  EXPECT_EQ(reports(), std::vector<std::string>{"-2 zant.odd??KRTC000I: forged"});
  EXPECT_EQ(apply({{"T1", "insert", "", encode({kRow1})}}, TAG_REFRESH_RESULT, "2"), 0);
  EXPECT_EQ(run("select k from T1").size(), 2u);
  listener_.reports.clear();
  EXPECT_EQ(apply({{"T1", "insert", "conflict", encode({kRow1})}}, TAG_REFRESH_RESULT, "3"), -1);
  EXPECT_EQ(reports(), std::vector<std::string>{"-2 KRTC412E: Unexpected message format"});
}

// The server's login errors by their texts; only the first is reported.
TEST_F(ApplyTest, ServerErrorsAndFormatErrors) {
  start({kT1});
  EXPECT_EQ(apply({}, TAG_SYNCHRONIZE, nullptr, {"zant.invalid_user/password", "zant.no_permission_to_sync"}), 0);
  EXPECT_EQ(apply({}, TAG_SYNCHRONIZE, nullptr, {"zant.no_permission_to_sync"}), 0);
  EXPECT_EQ(apply({{"T9", "insert", "", encode({kRow1})}}), -1);
  EXPECT_EQ(apply({{"T1", "insert", "odd", encode({kRow1})}}), -1);
  // An unknown verb is ignored.
  EXPECT_EQ(apply({{"T1", "merge", "", encode({kRow1})}}), 0);
  EXPECT_EQ(reports(), (std::vector<std::string>{"-2 KRTC416E: Server reported invalid user or password",
                                                 "-2 KRTC417E: Server reported user or device not enabled",
                                                 "-2 KRTC413E: No matching local table",
                                                 "-2 KRTC412E: Unexpected message format"}));
  EXPECT_TRUE(run("select k from T1").empty());
}

}  // namespace
