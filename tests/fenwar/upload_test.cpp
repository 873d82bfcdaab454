// The upload on the real engine, where the rows must arrive whole and the
// marks survive until the last message: every block is decoded with the
// row-block coding and its rows checked. Built for the desktop build, the
// Windows CE build (UTF-16 values) and, in the desktop flavour, the EPOC
// build through its ordinals.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/codepages.h"
#include "platform/kvoe/kvoe.h"
#include "tests/fenwar/fenwar_fixture.h"

namespace {

using namespace fenwartest;

constexpr bool kCe = sizeof(tchar) == 2;

// One decoded block: table, verb and its rows, values as text ("NULL" for NULL).
struct Block {
  std::string table, verb;
  std::vector<std::vector<std::string>> rows;
};

std::string attribute(Node* node, int code) {
  const tchar* value = nodeGetAttribute(node, code);
  return value != nullptr ? text::toNarrow(text::tstring_view(value)) : "";
}

class UploadTest : public FenwarFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FenwarFixture::SetUp();
    epoc_ = GetParam();
    plugin_ = epoc_ ? loadEpoc() : loadByName("fenwar.dll");
    ASSERT_NE(plugin_.prepareMessage, nullptr) << loader::lastError();
  }

  // Runs a text on the adapter's data source; a select gives its first column of every row.
  std::vector<std::string> run(const std::string& sql, intptr_t readMode = 0) {
    SQLRETURN rc;
    SQLHSTMT stmt = dataSource_.execute(sql, rc, SQL_ATTR_READ_MODE, readMode);
    EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_NO_DATA) << sql;
    std::vector<std::string> out;
    char value[64];
    SQLINTEGER length = 0;
    while (sql.rfind("select", 0) == 0 && SQLFetch(stmt) == SQL_SUCCESS) {
      SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof(value), &length);
      out.push_back(value);
    }
    SQLFreeStmt(stmt, SQL_DROP);
    return out;
  }
  std::vector<std::string> marks(const std::string& table) {
    return run("select $dirty from " + table + " where $dirty>0 order by $dirty", SQL_READ_INCLUDE_DELETED);
  }

  void setUpTables(const std::vector<MiscRow>& rows, const std::string& initText = "id=E1;subs=S;op=0") {
    addRecords(rows);
    ResumeRecord resume = resumeRecord(1, 0);
    ASSERT_EQ(initialize(resume, initText), 0) << listener_.allTexts();
    closeAdapter();
  }
  int start(const std::string& initText = "id=E1;subs=S;op=0", int16_t state = 0) {
    ResumeRecord resume = resumeRecord(1, state);
    return initialize(resume, initText);
  }

  // One vostPrepareMessage: its result, and the blocks it carried decoded
  // with the column counts of their tables (remove blocks: key counts).
  int prepare(int budget, std::vector<Block>& blocks) {
    std::unique_ptr<Node, decltype(&nodeDestroy)> document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
    Node* message = nodeCreate(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
    nodeAppendChild(document.get(), message);
    int rc = plugin_.prepareMessage(adapter_, message, budget);
    Node* sync = nodeFirstChild(message);
    if (rc < 0 || sync == nullptr) return rc;
    EXPECT_EQ(nodeTag(sync), TAG_SYNCHRONIZE);
    EXPECT_EQ(attribute(sync, ATTR_TARGET), "S");
    for (Node* b = nodeFirstChild(sync); b != nullptr; b = nodeNextSibling(b)) {
      Block block{attribute(b, ATTR_NAME), attribute(b, ATTR_VERB), {}};
      Node* data = nodeFirstChild(b);
      rowblock::Reader reader({nodeBinaryData(data), size_t(nodeBinaryDataLength(data))});
      size_t width = block.verb == "remove" ? keys_[block.table] : columns_[block.table];
      while (!reader.atEnd()) {
        std::vector<std::string> row;
        for (size_t i = 0; i < width; ++i) {
          rowblock::Value v = reader.next();
          EXPECT_NE(v.kind, rowblock::Value::Kind::PastEnd);
          if (v.kind != rowblock::Value::Kind::Bytes) {
            row.push_back("NULL");
            continue;
          }
          auto text = rowblock::textFromValue<tchar>(v.bytes);
          row.push_back(text ? text::toNarrow(text::tstring_view(*text)) : "?");
          if (text) byteLengths_[row.back()] = v.bytes.size();
        }
        block.rows.push_back(row);
      }
      blocks.push_back(block);
    }
    return rc;
  }
  // Messages until the last; the number of messages.
  int uploadAll(int budget, std::vector<Block>& blocks) {
    int messages = 0;
    for (int rc = 0; rc == 0; ++messages) {
      rc = prepare(budget, blocks);
      EXPECT_GE(rc, 0) << listener_.allTexts();
      if (rc < 0 || messages > 50) break;
    }
    return messages;
  }

  bool epoc_ = false;
  std::map<std::string, size_t> columns_{{"T1", 3}, {"T2", 1}}, keys_{{"T1", 1}, {"T2", 0}};
  std::map<std::string, size_t> byteLengths_;  // bytes of each value seen, by its text
  AdapterDataSource dataSource_;
};

const MiscRow kT1{"E1", "T1", "table", 'N', "", "create table T1 (k integer not null primary key, c char(10), v varchar(20))"};
const MiscRow kT2{"E1", "T2", "table", 'N', "", "create table T2 (v varchar(10))"};

// Removes, inserts and updates over one message per row; marks stay until
// the last message was accepted.
TEST_P(UploadTest, RowsGoOverSeveralMessagesAndMarksClearAfterTheLast) {
  setUpTables({kT1});
  for (const char* sql : {"insert into T1 values(1,'one','x')", "insert into T1 values(2,'two',NULL)",
                          "insert into T1 values(3,'ab','z')"}) {
    run(sql);
  }
  run("update T1 set $dirty=0 where k<3");  // 1 and 2 unchanged: then 1 deleted, 2 updated
  run("delete from T1 where k=1");
  run("update T1 set v='y' where k=2");
  run("insert into T1 values(-5,'  ','')");
  ASSERT_EQ(start(), 0);
  std::vector<Block> blocks;
  // One row a message; the last row filled its message, so an empty one ends the upload.
  EXPECT_EQ(uploadAll(1, blocks), 5);
  std::vector<std::string> seen;
  for (const Block& b : blocks) {
    ASSERT_EQ(b.rows.size(), 1u);
    std::string line = b.table + " " + b.verb;
    for (const std::string& v : b.rows[0]) line += " " + v;
    seen.push_back(line);
  }
  // Cursor order: removes, inserts, updates; CHAR without its trailing blanks.
  EXPECT_EQ(seen, (std::vector<std::string>{"T1 remove 1", "T1 insert -5  ", "T1 insert 3 ab z", "T1 update 2 two y"}));
  EXPECT_EQ(byteLengths_["ab"], 2 * sizeof(tchar));  // of a CHAR(10): two UTF-16 units in the CE build
  EXPECT_EQ(marks("T1"), (std::vector<std::string>{"1", "2", "2", "3"}));
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 4, 0), 0);
  EXPECT_EQ(marks("T1").size(), 4u);
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 5, 1), 0);
  EXPECT_TRUE(marks("T1").empty());
  EXPECT_EQ(run("select k from T1 order by k", SQL_READ_INCLUDE_DELETED), (std::vector<std::string>{"-5", "2", "3"}));
  EXPECT_TRUE(listener_.errors().empty()) << listener_.allTexts();
}

// A budget of nothing or less still takes one row a message.
TEST_P(UploadTest, ABudgetOfNothingTakesOneRowAMessage) {
  setUpTables({kT1});
  run("insert into T1 values(1,'a','x')");
  run("insert into T1 values(2,'b','y')");
  for (int budget : {0, -1}) {
    ASSERT_EQ(start(), 0);
    std::vector<Block> blocks;
    EXPECT_EQ(uploadAll(budget, blocks), 3) << budget;
    ASSERT_EQ(blocks.size(), 2u) << budget;
    EXPECT_EQ(blocks[1].rows, (std::vector<std::vector<std::string>>{{"2", "b", "y"}}));
    closeAdapter();
  }
}

TEST_P(UploadTest, InterruptedUploadStartsAgainFromItsFirstMessage) {
  setUpTables({kT1});
  run("insert into T1 values(1,'a','x')");
  run("insert into T1 values(2,'b','y')");
  ASSERT_EQ(start(), 0);
  std::vector<Block> first;
  EXPECT_EQ(prepare(1, first), 0);
  closeAdapter();  // the connection broke after the first message
  EXPECT_EQ(marks("T1").size(), 2u);
  ASSERT_EQ(start("id=E1;subs=S;op=0", SUBS_PUSH), 0);
  std::vector<Block> again;
  EXPECT_EQ(uploadAll(1, again), 3);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].rows, first[0].rows);
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 3, 1), 0);
  EXPECT_TRUE(marks("T1").empty());
}

// A row inserted and one deleted after their table was read keep their marks.
TEST_P(UploadTest, RowChangedDuringTheUploadKeepsItsMark) {
  setUpTables({kT1});
  run("insert into T1 values(1,'a','x')");
  run("insert into T1 values(2,'b','y')");
  run("update T1 set $dirty=0 where k=2");
  ASSERT_EQ(start(), 0);
  std::vector<Block> blocks;
  EXPECT_EQ(uploadAll(1000, blocks), 1);
  run("insert into T1 values(3,'c','z')");
  run("delete from T1 where k=2");
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 1, 1), 0);
  EXPECT_EQ(marks("T1"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(run("select k from T1 where $dirty>0 order by k", SQL_READ_INCLUDE_DELETED),
            (std::vector<std::string>{"2", "3"}));
}

// A keyless table: its inserts go, its removes are refused and keep their marks.
TEST_P(UploadTest, KeylessTableSendsNoRemoves) {
  setUpTables({kT2});
  run("insert into T2 values('a')");
  run("insert into T2 values('b')");
  run("update T2 set $dirty=0 where v='b'");
  run("delete from T2 where v='b'");
  ASSERT_EQ(start(), 0);
  std::vector<Block> blocks;
  EXPECT_EQ(uploadAll(1000, blocks), 1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].verb, "insert");
  EXPECT_EQ(listener_.errors(),
            std::vector<std::string>{"1 Removed rows not sent, the table has no key columns: T2"});
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 1, 1), 0);
  EXPECT_EQ(marks("T2"), std::vector<std::string>{"1"});
}

// Names of the engine's full 30 characters, and a long value read in two steps.
TEST_P(UploadTest, LongNamesAndLongValuesArriveWhole) {
  const std::string key(30, 'K'), note = "note_column_of_thirty_chars_xx";
  columns_["T3"] = 2;
  keys_["T3"] = 1;
  setUpTables({{"E1", "T3", "table", 'N', "",
                "create table T3 (" + key + " integer not null primary key, " + note + " varchar(3000))"}});
  std::string longValue;
  for (int i = 0; i < 2500; ++i) longValue.push_back(static_cast<char>('a' + i % 26));
  run("insert into T3 values(7,'" + longValue + "')");
  ASSERT_EQ(start(), 0);
  std::vector<Block> blocks;
  EXPECT_EQ(uploadAll(100000, blocks), 1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].rows, (std::vector<std::vector<std::string>>{{"7", longValue}}));
  std::string traces = listener_.allTexts();
  EXPECT_NE(traces.find("select " + key + "," + note + ",$dirty from T3 where $dirty>0 order by $dirty"),
            std::string::npos);
  // The marks are cleared by key when a row changed: the long key name is bound whole.
  run("insert into T3 values(8,'x')");
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 1, 1), 0);
  EXPECT_EQ(marks("T3"), std::vector<std::string>{"2"});
}

// Every DECIMAL value within its column is sent whole in the engine's text
// form, the longest ones ("-0.99" in DECIMAL(2,2), 31 digits) included, and
// the marks are cleared after the last message.
TEST_P(UploadTest, DecimalValuesArriveWhole) {
  columns_["T4"] = 4;
  keys_["T4"] = 1;
  setUpTables({{"E1", "T4", "table", 'N', "",
                "create table T4 (k decimal(2,2) not null primary key, b decimal(6,2), w decimal(31,2), "
                "f decimal(31,31))"}});
  const std::string nines(29, '9'), fraction(31, '9');
  const std::vector<std::vector<std::string>> rows{
      {"-0.99", "-9999.99", "-" + nines + ".99", "-0." + fraction},
      {"-0.05", "12.34", "1234567890123456789012345678.90", "0." + std::string(30, '0') + "1"},
      {"0.50", "0.00", nines + ".99", "0." + fraction}};
  for (const auto& row : rows) {
    run("insert into T4 values(" + row[0] + "," + row[1] + "," + row[2] + "," + row[3] + ")");
  }
  ASSERT_EQ(start(), 0);
  std::vector<Block> blocks;
  EXPECT_EQ(uploadAll(100000, blocks), 1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].verb, "insert");
  EXPECT_EQ(blocks[0].rows, rows);
  EXPECT_EQ(listener_.errors(), std::vector<std::string>{});
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 1, 1), 0);
  EXPECT_TRUE(marks("T4").empty());
}

// An upload whose sent keys fill more than one chunk of the key record:
// when a row changed meanwhile, clearing by key reaches every row sent,
// those of the last chunk included, and only those.
TEST_P(UploadTest, ClearingByKeyReachesEveryRowOfALargeUpload) {
  columns_["T5"] = 2;
  keys_["T5"] = 1;
  setUpTables({{"E1", "T5", "table", 'N', "", "create table T5 (k varchar(60) not null primary key, n integer)"}});
  constexpr int kRows = 1500;  // keys of 60 characters: more than 64 KiB of them in the CE build and this one
  for (int i = 0; i < kRows; ++i) {
    std::string number = std::to_string(100000 + i);
    run("insert into T5 values('" + std::string(54, 'k') + number + "'," + number + ")");
  }
  ASSERT_EQ(start(), 0);
  std::vector<Block> blocks;
  int messages = uploadAll(8192, blocks);
  size_t sent = 0;
  for (const Block& b : blocks) sent += b.rows.size();
  EXPECT_EQ(sent, size_t(kRows));
  run("insert into T5 values('late',1)");
  EXPECT_EQ(plugin_.onMessageSent(adapter_, messages, 1), 0);
  EXPECT_EQ(run("select k from T5 where $dirty>0", SQL_READ_INCLUDE_DELETED), std::vector<std::string>{"late"});
  EXPECT_TRUE(listener_.errors().empty()) << listener_.allTexts();
}

// A table whose record and create text spell its name in different cases
// is one table: the server's updates and removes apply to it, and its local
// updates and deletes go up with their keys. The server names the blocks as
// the record does, or as the create text does.
TEST_P(UploadTest, ATableNamedInAnotherCaseThanItsRecordSyncsAsOneTable) {
  struct Case {
    std::string record, created, server;
  };
  const std::vector<Case> cases = {{"ITEMS", "items", "ITEMS"}, {"orders", "ORDERS", "ORDERS"}, {"Parts", "Parts", "Parts"}};
  std::vector<MiscRow> records;
  for (const Case& c : cases) {
    records.push_back({"E1", c.record, "table", 'N', "",
                       "create table " + c.created + " (k integer not null primary key, v varchar(10))"});
    columns_[c.record] = 2;
    keys_[c.record] = 1;
  }
  setUpTables(records);
  for (const Case& c : cases) {
    for (const char* row : {"1,'one'", "2,'two'", "3,'three'", "4,'four'"}) {
      run("insert into " + c.created + " values(" + row + ")");
    }
    run("update " + c.created + " set $dirty=0");
    run("update " + c.created + " set v='uno' where k=1");
    run("delete from " + c.created + " where k=2");
  }
  ASSERT_EQ(start(), 0);
  std::vector<Block> blocks;
  EXPECT_EQ(uploadAll(100000, blocks), 1);
  std::vector<std::string> sent;
  for (const Block& b : blocks) {
    for (const auto& row : b.rows) {
      std::string line = b.table + " " + b.verb;
      for (const std::string& v : row) line += " " + v;
      sent.push_back(line);
    }
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"ITEMS remove 2", "ITEMS update 1 uno", "orders remove 2",
                                            "orders update 1 uno", "Parts remove 2", "Parts update 1 uno"}));
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 1, 1), 0);

  // The server's reply: row 3 updated, row 4 removed, in every table.
  std::unique_ptr<Node, decltype(&nodeDestroy)> document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
  Node* message = nodeCreate(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
  nodeAppendChild(document.get(), message);
  Node* reply = nodeCreate(message, NODE_ELEMENT, TAG_SYNCHRONIZE);
  nodeAppendChild(message, reply);
  for (const Case& c : cases) {
    for (const auto& [verb, values] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"update", {"3", "tres"}}, {"remove", {"4"}}}) {
      rowblock::Block data;
      for (const std::string& v : values) rowblock::appendText<tchar>(data, rowblock::SqlType::Varchar, tstr(v));
      Node* block = nodeCreate(reply, NODE_ELEMENT, TAG_RELATION_DATA_BLOCK);
      nodeAppendChild(reply, block);
      nodeSetAttributeSZ(block, ATTR_NAME, tstr(c.server).c_str());
      nodeSetAttributeSZ(block, ATTR_VERB, tstr(verb).c_str());
      Node* binary = nodeCreate(block, NODE_BINARY, 0);
      nodeAppendChild(block, binary);
      nodeSetBinaryData(binary, data.data(), static_cast<int>(data.size()));
    }
  }
  EXPECT_EQ(plugin_.applyMessage(adapter_, message), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(run("select v from " + c.record + " order by k", SQL_READ_INCLUDE_DELETED),
              (std::vector<std::string>{"uno", "tres"}))
        << c.record;
    EXPECT_TRUE(marks(c.created).empty()) << c.created;
  }
  EXPECT_TRUE(listener_.errors().empty()) << listener_.allTexts();
}

// The EPOC build is 8-bit: it runs beside the desktop build only.
INSTANTIATE_TEST_SUITE_P(Builds, UploadTest, ::testing::ValuesIn(kCe ? std::vector<bool>{false} : std::vector<bool>{false, true}),
                         [](const auto& build) { return std::string(build.param ? "Epoc" : "Named"); });

}  // namespace
