// The transactions of an apply through the recording fake of the engine, in
// the Windows CE and the desktop builds alike: autocommit off, a refresh
// committed every 512 rows and at the end of the message, a synchronize
// message committed once at its end, autocommit on again.
#include <memory>
#include <string>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/codepages.h"
#include "platform/kvoe/fake/kvoe_fake.h"
#include "tests/fenwar/fenwar_fixture.h"

namespace {

using namespace fenwartest;

// Each test starts from a cleared fake engine and a freshly loaded plugin; SetUp stops the test
// when the plugin has no applyMessage, and the loader's last error is shown.
class ApplyCommits : public FenwarFixture {
 protected:
  void SetUp() override {
    FenwarFixture::SetUp();
    kvoefake::reset();
    plugin_ = loadByName("fenwar.dll");
    ASSERT_NE(plugin_.applyMessage, nullptr) << loader::lastError();
  }
};

// The transaction calls in order, each commit with the rows executed before it.
std::vector<std::string> transactionEvents(size_t firstCall) {
  std::vector<std::string> events;
  // Counts SQLExecute calls from firstCall on, so each commit entry records how many rows ran
  // before it.
  int rows = 0;
  const std::vector<std::string>& calls = kvoefake::calls();
  for (size_t i = firstCall; i < calls.size(); ++i) {
    const std::string& call = calls[i];
    if (call.rfind("SQLExecute ", 0) == 0) ++rows;
    if (call.rfind("SQLEndTran", 0) == 0) events.push_back(call + " after " + std::to_string(rows));
    // Keeps the text after the second space, e.g. "SQLSetConnectAttr h 102 0" gives "102 0".
    if (call.rfind("SQLSetConnectAttr", 0) == 0) events.push_back(call.substr(call.find(' ', call.find(' ') + 1) + 1));
  }
  // The total closes the list, so a missing commit still shows how many rows ran.
  events.push_back(std::to_string(rows) + " rows");
  return events;
}

// A refresh of 1100 rows commits after 512, 1024 and 1100 rows; a synchronize commits once, after
// 1100.
TEST_F(ApplyCommits, RefreshCommitsEvery512RowsAndSynchronizeOnceAtTheEnd) {
  struct Case {
    int mode;
    int replyTag;
    std::vector<std::string> events;
  } cases[] = {
      {2, TAG_REFRESH_RESULT,
       {"102 0", "SQLEndTran 2 0 after 512", "SQLEndTran 2 0 after 1024", "SQLEndTran 2 0 after 1100", "102 1",
        "1100 rows"}},
      {1, TAG_SYNCHRONIZE, {"102 0", "SQLEndTran 2 0 after 1100", "102 1", "1100 rows"}},
  };
  addRecords({{"E1", "T1", "table", 'O', "", "create table T1 (k integer not null primary key, v varchar(20))"}});
  kvoefake::answer("select * from T1",
                   {SQL_SUCCESS, "", "", {{"k", SQL_INTEGER, 10, 0, SQL_NO_NULLS}, {"v", SQL_VARCHAR, 20}}, {}, false});
  // The catalog answer gives K a keyseq of 1 and V a keyseq of 0.
  kvoefake::Answer catalog{SQL_SUCCESS, "", "", {{"cname", SQL_VARCHAR, 30}, {"keyseq", SQL_INTEGER, 10}}, {}, false};
  catalog.rows = {{"K", "1"}, {"V", "0"}};
  kvoefake::answer("select cname", catalog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each case opens the adapter in its own mode: 2 for the refresh case, 1 for the synchronize
    // case.
    ResumeRecord resume = resumeRecord(c.mode, 0);
    ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();

    rowblock::Block rows;
    // 1100 rows are two full batches of 512 plus 76, so a refresh commits twice within the block
    // and once more at the message's end.
    for (int k = 1; k <= 1100; ++k) {
      rowblock::appendInteger<tchar>(rows, k);
      rowblock::appendText<tchar>(rows, rowblock::SqlType::Varchar, tstr("row"));
    }
    // The unique_ptr frees the whole node tree with nodeDestroy when each case's iteration ends.
    std::unique_ptr<Node, decltype(&nodeDestroy)> document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
    Node* message = nodeCreate(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
    nodeAppendChild(document.get(), message);
    nodeSetAttributeSZ(message, ATTR_MESSAGE_ID, T("1"));
    Node* reply = nodeCreate(message, NODE_ELEMENT, c.replyTag);
    nodeAppendChild(message, reply);
    Node* block = nodeCreate(reply, NODE_ELEMENT, TAG_RELATION_DATA_BLOCK);
    nodeAppendChild(reply, block);
    nodeSetAttributeSZ(block, ATTR_NAME, T("T1"));
    nodeSetAttributeSZ(block, ATTR_VERB, T("insert"));
    Node* data = nodeCreate(block, NODE_BINARY, 0);
    nodeAppendChild(block, data);
    nodeSetBinaryData(data, rows.data(), static_cast<int>(rows.size()));

    // Calls recorded before this point, including those of initialize, are left out of the events.
    size_t before = kvoefake::calls().size();
    EXPECT_EQ(plugin_.applyMessage(adapter_, message), 0) << listener_.allTexts();
    EXPECT_EQ(transactionEvents(before), c.events);
    EXPECT_TRUE(listener_.errors().empty()) << listener_.allTexts();
  }
}

}  // namespace
