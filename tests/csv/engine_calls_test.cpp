// The library's calls into the engine, through the recording fake: values
// longer than their first buffer, a fetch that answers "success with
// information", the handles a connecting call replaces, and the import's
// commits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kvoe/fake/kvoe_fake.h"
#include "tests/support/scratch_folder.h"
#include "tools/yelmar/yelmar.h"

namespace {

class EngineCallsTest : public ::testing::Test {
 protected:
  EngineCallsTest() { kvoefake::reset(); }

  int exportT() {
    char folder[YELMAR_EXPORT_PATH_SIZE] = "";
    ::testing::internal::CaptureStdout();
    int result = Yelmar_Nuvek(folder, "T");
    output = ::testing::internal::GetCapturedStdout();
    return result;
  }

  static std::string readFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The calls made, without their handle numbers and arguments.
  static std::vector<std::string> callNames() {
    std::vector<std::string> names;
    for (const std::string& call : kvoefake::calls()) names.push_back(call.substr(0, call.find(' ')));
    return names;
  }

  std::string output;
  ScratchFolder scratch;
};

// An engine value longer than the buffer a column's size calls for is read
// again whole and written whole.
TEST_F(EngineCallsTest, ValueLongerThanItsBufferIsWrittenWhole) {
  std::string longDecimal(60, '9');
  std::string longText = std::string(50, 'x') + "\"";
  kvoefake::answer("SELECT * FROM T",
                   {SQL_SUCCESS, "", "", {{"D", SQL_DECIMAL, 5, 2}, {"V", SQL_VARCHAR, 3}}, {{longDecimal, longText}}});
  EXPECT_EQ(0, exportT());
  EXPECT_EQ(longDecimal + ",\"" + std::string(50, 'x') + "\"\"\"\r\n", readFile("T.csv"));
}

// A fetch that answers 1 ends the rows: the result is 1, the file of an
// earlier export stays, and no count is printed, since no file of rows was
// put in place.
TEST_F(EngineCallsTest, FetchWithInformationEndsTheExport) {
  std::ofstream("T.csv") << "earlier";
  kvoefake::answer("SELECT * FROM T", {SQL_SUCCESS, "", "", {{"I", SQL_INTEGER, 10, 0}}, {{"1"}}});
  kvoefake::failCall("SQLFetch", SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(SQL_SUCCESS_WITH_INFO, exportT());
  EXPECT_EQ("", output);
  EXPECT_EQ("earlier", readFile("T.csv"));
}

// Init leaves its connection open; the export that follows disconnects and
// frees it before it connects, and releases its own when it ends.
TEST_F(EngineCallsTest, ConnectingCallReleasesTheHandlesItReplaces) {
  EXPECT_EQ(0, Yelmar_Init("text"));
  EXPECT_EQ(0, Yelmar_Init("text"));
  exportT();
  std::vector<std::string> expected = {
      "SQLAllocEnvVer", "SQLAllocConnectVer", "SQLConnect",                         // Init
      "SQLDisconnect",  "SQLFreeConnect",     "SQLFreeEnv",                         // replaced by Init
      "SQLAllocEnvVer", "SQLAllocConnectVer", "SQLConnect",                         // Init
      "SQLDisconnect",  "SQLFreeConnect",     "SQLFreeEnv",                         // replaced by the export
      "SQLAllocEnvVer", "SQLAllocConnectVer", "SQLConnect",   "SQLAllocStmtVer",    // the export
      "SQLExecDirect",  "SQLNumResultCols",   "SQLFreeStmt",  "SQLDisconnect", "SQLFreeConnect", "SQLFreeEnv",
  };
  EXPECT_EQ(expected, callNames());
}

// The import turns autocommit off and commits every 8192 rows and once at
// the end.
TEST_F(EngineCallsTest, ImportCommitsInBatches) {
  std::ofstream("T.sch") << "CREATE TABLE T (I INTEGER)";
  std::string csv;
  for (int i = 0; i < 9000; ++i) csv += std::to_string(i) + "\n";
  std::ofstream("T.csv") << csv;
  kvoefake::Answer catalog{SQL_SUCCESS, "", "", {}, {{"T", "I", "1", "4", "10", "0", "1", "0", "4", "INTEGER"}}};
  for (int i = 1; i <= 10; ++i) {
    SQLSMALLINT type = i <= 2 || i == 10 ? SQL_VARCHAR : SQL_INTEGER;
    catalog.columns.push_back({"c" + std::to_string(i), type, 30, 0});
  }
  kvoefake::answer("select * from \"KvoeSYSCOLUMNS\"", catalog);
  kvoefake::answer("SELECT * FROM T", {SQL_SUCCESS, "", "", {{"I", SQL_INTEGER, 10, 0}}, {}});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Yelmar_Prisk("", "T"));
  EXPECT_EQ("9000 row(s) imported.\n", ::testing::internal::GetCapturedStdout());
  std::vector<std::string> names = callNames();
  EXPECT_EQ(9000, std::count(names.begin(), names.end(), "SQLExecute") - 1);  // and the catalog query
  EXPECT_EQ(2, std::count(names.begin(), names.end(), "SQLEndTran"));
  const std::vector<std::string>& calls = kvoefake::calls();
  EXPECT_NE(calls.end(), std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
              return call.starts_with("SQLSetConnectAttr") && call.ends_with(" 102 0");
            }));
}

}  // namespace
