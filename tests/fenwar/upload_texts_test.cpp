// The upload through the recording fake of the engine: the texts of the
// change cursor and of the clearing of marks, with the statement attributes
// in effect when each ran, the blocks' verbs, the read-only reports, the
// trace of marks discarded with op "1", and the refresh request. Built for
// the desktop build ("fenwar.dll") and the Windows CE build.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/codepages.h"
#include "platform/kvoe/fake/kvoe_fake.h"
#include "tests/fenwar/fenwar_fixture.h"

namespace {

using namespace fenwartest;

using Attributes = std::map<SQLINTEGER, intptr_t>;

const Attributes kPlain{{SQL_ATTR_CURSOR_HINT, 32}};
const Attributes kShowDeleted{{SQL_ATTR_CURSOR_HINT, 32}, {SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED}};
const Attributes kDeleteForGood{{SQL_ATTR_CURSOR_HINT, 32},
                                {SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED},
                                {SQL_ATTR_DELETE_MODE, SQL_DELETE_PHYSICAL}};
const Attributes kUnmarked{{SQL_ATTR_CURSOR_HINT, 32}, {SQL_ATTR_DIRTY_MODE, SQL_DIRTY_NOT_MARKED}};

// One statement as it ran: text, attributes, parameter values.
struct Ran {
  std::string sql;
  Attributes attributes;
  std::vector<std::string> parameters;
  bool operator==(const Ran&) const = default;
};

void PrintTo(const Ran& r, std::ostream* os) {
  *os << "\"" << r.sql << "\" {";
  for (auto [attribute, value] : r.attributes) *os << attribute << "=" << value << " ";
  *os << "} (";
  for (const std::string& p : r.parameters) *os << p << " ";
  *os << ")";
}

const std::string kCursor = "select k,v,$dirty from T1 where $dirty>0 order by $dirty";
const std::string kCursorInsertsOnly = "select k,v,$dirty from T1 where $dirty=2 order by $dirty";
const Ran kCount{"select $dirty from T1 where $dirty>0", kShowDeleted, {}};
const Ran kDescribe{"select * from T1", kPlain, {}};
const Ran kCatalog{"select cname, keyseq from \"KvoeSYSCOLUMNS\" where tname='T1'", kPlain, {}};
const Ran kDeleteAll{"delete from T1 where $dirty=1", kDeleteForGood, {}};
const Ran kUnmarkAll{"update T1 set $dirty=0  where $dirty>0", kUnmarked, {}};

struct UploadTextCase {
  const char* name;
  std::string attributes;  // of the table record: "1" is a read-only table
  std::string op;
  std::vector<int> sent;   // "$dirty" of the cursor's rows, keys 1, 2, ...
  std::vector<int> marks;  // "$dirty" of the marked rows when the marks are counted
  std::string cursor;
  std::vector<std::string> verbs;  // of the blocks sent
  std::vector<Ran> clearing;       // after the count of marks
  std::vector<std::string> reports;  // "code text" of every report but polls and traces
  std::string trace;               // a trace that must be among them, when not empty
};

const UploadTextCase kCases[] = {
    {"EveryVerbThenBlanketClearing", "", "0", {1, 2, 3}, {1, 2, 3}, kCursor, {"remove", "insert", "update"},
     {kDeleteAll, kUnmarkAll}, {}, ""},
    {"InsertsOnlyLeaveDeletedRowsAlone", "", "0", {2, 2}, {2, 2}, kCursor, {"insert"}, {kUnmarkAll}, {}, ""},
    {"RemovesOnlyLeaveOtherMarksAlone", "", "0", {1}, {1}, kCursor, {"remove"}, {kDeleteAll}, {}, ""},
    {"OpOneSendsInsertsAndDiscardsTheRest", "", "1", {2}, {1, 2, 3, 3}, kCursorInsertsOnly, {"insert"},
     {kDeleteAll, kUnmarkAll}, {}, "3 local updates and deletes discarded (op=1) in table T1"},
    {"OpOneWithoutInsertsStillRemovesDeletedRows", "", "1", {}, {1, 3}, kCursorInsertsOnly, {}, {kDeleteAll}, {},
     "1 local updates and deletes discarded (op=1) in table T1"},
    {"RowChangedMeanwhileIsClearedByKey", "", "0", {1, 2}, {1, 2, 2}, kCursor, {"remove", "insert"},
     {kDeleteAll, kDescribe, kCatalog,
      {"update T1 set $dirty=0  where $dirty>0 and k=?", kUnmarked, {"2"}}},
     {}, ""},
    {"RowDeletedMeanwhileIsClearedByKey", "", "0", {1, 3}, {1, 1, 3}, kCursor, {"remove", "update"},
     {kDescribe, kCatalog, {"delete from T1 where $dirty=1 and k=?", kDeleteForGood, {"1"}}, kUnmarkAll}, {}, ""},
    {"ReadOnlyTableReportsAndSendsNothing", "1", "0", {1, 3}, {1, 3}, kCursor, {}, {kDeleteAll, kUnmarkAll},
     {"1 KRTC420E: Attempt to modify read only table:T1", "2 Rejected record info:", "2 \nk: 1\nv: row1",
      "1 KRTC420E: Attempt to modify read only table:T1", "2 Rejected record info:", "2 \nk: 2\nv: row2"},
     ""},
};

void PrintTo(const UploadTextCase& c, std::ostream* os) { *os << c.name; }

std::string attribute(Node* node, int code) {
  const tchar* value = nodeGetAttribute(node, code);
  return value != nullptr ? text::toNarrow(text::tstring_view(value)) : "(none)";
}

class UploadTexts : public FenwarFixture {
 protected:
  void SetUp() override {
    FenwarFixture::SetUp();
    kvoefake::reset();
    plugin_ = loadByName("fenwar.dll");
    ASSERT_NE(plugin_.prepareMessage, nullptr) << loader::lastError();
  }

  // Table T1 (k integer key, v varchar(20)) with the cursor's rows and the
  // marks counted after the upload.
  static void scriptTable(const std::vector<int>& sent, const std::vector<int>& marks) {
    const kvoefake::ResultColumn k{"k", SQL_INTEGER, 10, 0, SQL_NO_NULLS}, v{"v", SQL_VARCHAR, 20, 0, SQL_NULLABLE},
        dirty{"$dirty", SQL_INTEGER, 10, 0, SQL_NO_NULLS};
    kvoefake::answer("select * from T1", {SQL_SUCCESS, "", "", {k, v}, {}, false});
    kvoefake::Answer catalog{SQL_SUCCESS, "", "", {{"cname", SQL_VARCHAR, 30}, {"keyseq", SQL_INTEGER, 10}}, {}, false};
    catalog.rows = {{"K", "1"}, {"V", "0"}};
    kvoefake::answer("select cname", catalog);
    kvoefake::Answer cursor{SQL_SUCCESS, "", "", {k, v, dirty}, {}, false};
    for (size_t i = 0; i < sent.size(); ++i) {
      cursor.rows.push_back({std::to_string(i + 1), "row" + std::to_string(i + 1), std::to_string(sent[i])});
    }
    kvoefake::answer("select k,v,$dirty", cursor);
    kvoefake::Answer count{SQL_SUCCESS, "", "", {dirty}, {}, false};
    for (int mark : marks) count.rows.push_back({std::to_string(mark)});
    kvoefake::answer("select $dirty from T1", count);
  }

  // One vostPrepareMessage into a fresh message; its result and the request
  // element's tag, id, target and block verbs.
  int prepare(std::string& request, std::vector<std::string>& verbs) {
    std::unique_ptr<Node, decltype(&nodeDestroy)> document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
    Node* message = nodeCreate(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
    nodeAppendChild(document.get(), message);
    int rc = plugin_.prepareMessage(adapter_, message, 131072);
    if (Node* element = nodeFirstChild(message)) {
      request = std::to_string(nodeTag(element)) + " " + attribute(element, ATTR_ID) + " " +
                attribute(element, ATTR_TARGET);
      for (Node* block = nodeFirstChild(element); block != nullptr; block = nodeNextSibling(block)) {
        EXPECT_EQ(attribute(block, ATTR_NAME), "T1");
        verbs.push_back(attribute(block, ATTR_VERB));
      }
    }
    return rc;
  }

  static std::vector<Ran> ranFrom(size_t first) {
    std::vector<Ran> out;
    const auto& all = kvoefake::executions();
    for (size_t i = first; i < all.size(); ++i) {
      Ran r{all[i].sql, all[i].attributes, {}};
      for (const kvoefake::ParameterValue& p : all[i].parameters) r.parameters.push_back(p.value);
      out.push_back(r);
    }
    return out;
  }
};

class UploadTextCases : public UploadTexts, public ::testing::WithParamInterface<UploadTextCase> {};

TEST_P(UploadTextCases, CursorAndClearingTexts) {
  const UploadTextCase& c = GetParam();
  addRecords({{"E1", "T1", "table", 'O', c.attributes, ""}});
  scriptTable(c.sent, c.marks);
  ResumeRecord resume = resumeRecord(1, 0);
  ASSERT_EQ(initialize(resume, "id=E1;subs=S;op=" + c.op), 0) << listener_.allTexts();
  ASSERT_TRUE(kvoefake::executions().empty());
  std::string request;
  std::vector<std::string> verbs;
  EXPECT_EQ(prepare(request, verbs), 1) << listener_.allTexts();
  EXPECT_EQ(request, std::to_string(TAG_SYNCHRONIZE) + " 1 S");
  EXPECT_EQ(verbs, c.verbs);
  EXPECT_EQ(ranFrom(0), (std::vector<Ran>{kDescribe, kCatalog, {c.cursor, kShowDeleted, {}}}));
  // An accepted message that is not the last clears nothing.
  size_t uploaded = kvoefake::executions().size();
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 1, 0x100), 0);
  EXPECT_EQ(kvoefake::executions().size(), uploaded);
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 1, 1), 0);
  std::vector<Ran> clearing{kCount};
  clearing.insert(clearing.end(), c.clearing.begin(), c.clearing.end());
  EXPECT_EQ(ranFrom(uploaded), clearing);
  std::vector<std::string> reports, traces;
  for (const Report& r : listener_.reports) {
    if (r.code == 0 && r.text == "(none)") continue;
    (r.code == 1 && r.flags == 0 ? traces : reports).push_back(std::to_string(r.code) + " " + r.text);
  }
  EXPECT_EQ(reports, c.reports);
  // The cursor's text is traced; the count and the clearing texts are not.
  EXPECT_NE(std::find(traces.begin(), traces.end(), "1 " + c.cursor), traces.end());
  for (const Ran& r : clearing) {
    if (r.sql != kDescribe.sql && r.sql != kCatalog.sql) {
      EXPECT_EQ(std::find(traces.begin(), traces.end(), "1 " + r.sql), traces.end()) << r.sql;
    }
  }
  if (!c.trace.empty()) {
    EXPECT_NE(std::find(traces.begin(), traces.end(), "1 " + c.trace), traces.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Upload, UploadTextCases, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A refresh asks for the server's data with one request and runs nothing;
// its accepted message clears nothing.
TEST_F(UploadTexts, RefreshIsOneRequest) {
  addRecords({{"E1", "T1", "table", 'O', "", ""}});
  ResumeRecord resume = resumeRecord(2, 0);
  ASSERT_EQ(initialize(resume, "id=E1;subs=Sub9"), 0) << listener_.allTexts();
  size_t before = kvoefake::executions().size();
  std::string request;
  std::vector<std::string> verbs;
  EXPECT_EQ(prepare(request, verbs), 1);
  EXPECT_EQ(request, std::to_string(TAG_REFRESH) + " 1 Sub9");
  EXPECT_TRUE(verbs.empty());
  EXPECT_EQ(plugin_.onMessageSent(adapter_, 1, 1), 0);
  EXPECT_EQ(kvoefake::executions().size(), before);
}

}  // namespace
