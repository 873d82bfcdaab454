// The adapter's set-up through the recording fake of the engine: the SQL
// texts it sends for the "MISC1" records of its entry, with the attributes
// in effect, the store's statuses afterwards, the resume record, and what
// the listener hears. Built for the desktop build (loaded as "fenwar.dll",
// which behaves as the EPOC build) and the Windows CE build.
#include <cstdlib>
#include <map>

#include "platform/kvoe/fake/kvoe_fake.h"
#include "tests/fenwar/fenwar_fixture.h"

namespace {

using namespace fenwartest;

// A two-byte tchar marks the Windows CE build, which changes the name of the connect call the fake
// records and the default data source the adapter connects to.
constexpr bool kCe = sizeof(tchar) == 2;

// The expected text lists compare texts exactly, so a case that runs a table's definition must
// give this same string both in its record and in its expected texts.
const std::string kCreate = "create table T1 (k integer not null primary key)";

// One scripted engine answer, keyed by the start of the texts it answers; rows greater than 0 make
// it a result set of that many change-marked rows.
struct Scripted {
  std::string prefix;
  SQLRETURN result;
  std::string sqlState;
  int rows = 0;
  std::string message = "engine message";
};

// One table-driven set-up: the "MISC1" records, the scripted answers, the resume mode and state,
// and everything expected of the run.
struct SetupCase {
  const char* name;
  int16_t mode, state;
  std::vector<MiscRow> records;
  std::vector<Scripted> answers;
  // 0 or -1, as vostInitialize returns it; a report with code 1 still ends in 0, while the cases
  // whose reports carry -1 or -2 end in -1.
  int result;
  std::vector<std::string> sql;       // every text run, the reorganisation at close included
  std::vector<std::string> statuses;  // the store afterwards
  // The resume state after the run; where it differs from the one given, the test also expects the
  // message number to be reset to 1.
  int16_t stateAfter;
  std::vector<std::string> errors;    // reports with flag 1
};

// The failing drop of a new table ends the set-up with code -1, while the same failing drop of a
// 'D' table is reported with code 1 and the set-up goes on.
const std::string kDropFailed = "-1 KRTC419E: Error in executing a SQL statement: engine message sqlstate=58004";

// Mode 1 is a synchronize and 2 a refresh. 'N' and 'U' records are dropped, created and stored as
// 'O', 'O' ones run nothing, and a dropped 'D' record leaves the store. A 'U' table and a resumed
// pull are first checked with the change select; a resumed push restarts without it. A skipped
// record keeps its status, and a newline in a reported name shows as '?'. A plain-identifier test
// lets "T_1$#@" through but not "1T" or "$dirty". Six tables are each reorganised in record order.
const SetupCase kCases[] = {
    {"NewTableIsDroppedAndCreated", 1, 0, {{"E1", "T1", "table", 'N', "", kCreate}}, {}, 0,
     {"drop table T1", kCreate, "reorg table T1 50 6000"}, {"T1:O"}, 0, {}},
    {"UpdatedTableIsDroppedAndCreated", 1, 0, {{"E1", "T1", "table", 'U', "1", kCreate}}, {}, 0,
     {"select $dirty from T1 where $dirty>0", "drop table T1", kCreate, "reorg table T1 50 6000"}, {"T1:O"}, 0, {}},
    {"CurrentTableRunsNothing", 1, 0, {{"E1", "T1", "table", 'O', "", kCreate}}, {}, 0,
     {"reorg table T1 50 6000"}, {"T1:O"}, 0, {}},
    {"MissingTableIsCreatedWithoutError", 1, 0, {{"E1", "T1", "table", 'N', "", kCreate}},
     {{"drop table", SQL_ERROR, "42704"}}, 0, {"drop table T1", kCreate, "reorg table T1 50 6000"}, {"T1:O"}, 0, {}},
    {"RefreshRecreatesAllButDroppedTables", 2, 0,
     {{"E1", "T1", "table", 'O', "", kCreate},
      {"E1", "T2", "table", 'D', "", "create table T2 (k integer)"},
      {"E1", "KRTIXT1", "index", 'O', "", "create index KRTIXT1 on T1 ($dirty)"}},
     {}, 0, {"drop table T1", kCreate, "drop table T2", "create index KRTIXT1 on T1 ($dirty)", "reorg table T1 50 6000"},
     {"T1:O", "KRTIXT1:O"}, 0, {}},
    // Dropping a table drops its indexes: those of a recreated table are
    // created again whatever their status, after it; other tables' are not.
    {"UpdatedTableGetsItsIndexesBack", 1, 0,
     {{"E1", "T1", "table", 'U', "", kCreate},
      {"E1", "KRTIXT1", "index", 'O', "", "create index KRTIXT1 on T1 ($dirty)"},
      {"E1", "T2", "table", 'O', "", ""},
      {"E1", "IXT2", "index", 'O', "", "create index IXT2 on T2 (k)"}},
     {}, 0,
     {"select $dirty from T1 where $dirty>0", "drop table T1", kCreate, "create index KRTIXT1 on T1 ($dirty)",
      "reorg table T1 50 6000", "reorg table T2 50 6000"},
     {"T1:O", "KRTIXT1:O", "T2:O", "IXT2:O"}, 0, {}},
    {"IndexRecordBeforeItsTableIsCreatedAfterIt", 1, 0,
     {{"E1", "IXT1", "index", 'N', "", "create unique index IXT1\nON \"t1\"(k)"},
      {"E1", "T1", "table", 'N', "", kCreate}},
     {}, 0, {"drop table T1", kCreate, "create unique index IXT1\nON \"t1\"(k)", "reorg table T1 50 6000"},
     {"IXT1:O", "T1:O"}, 0, {}},
    {"FailedDropOfDroppedTableIsCountedAndStepped", 1, 0,
     {{"E1", "T2", "table", 'D', "", ""}, {"E1", "T1", "table", 'O', "", kCreate}},
     {{"drop table", SQL_ERROR, "58004"}}, 0, {"drop table T2", "reorg table T1 50 6000"}, {"T1:O"}, 0,
     {"1 KRTC419E: Error in executing a SQL statement: engine message sqlstate=58004"}},
    {"FailedDropOfNewTableFails", 1, 0, {{"E1", "T1", "table", 'N', "", kCreate}}, {{"drop table", SQL_ERROR, "58004"}},
     -1, {"drop table T1"}, {"T1:N"}, 0, {kDropFailed}},
    {"FailedCreateFails", 1, 0, {{"E1", "T1", "table", 'N', "", kCreate}}, {{"create", SQL_ERROR, "42601"}}, -1,
     {"drop table T1", kCreate}, {"T1:N"}, 0,
     {"-1 KRTC419E: Error in executing a SQL statement: engine message sqlstate=42601"}},
    {"ExistingChangeMarkerIndexIsSilent", 1, 0,
     {{"E1", "T1", "table", 'O', "", kCreate}, {"E1", "krtixT1", "index", 'N', "", "create index krtixT1 on T1 (k, $DIRTY)"}},
     {{"create index", SQL_ERROR, "42710"}}, 0, {"create index krtixT1 on T1 (k, $DIRTY)", "reorg table T1 50 6000"},
     {"T1:O", "krtixT1:O"}, 0, {}},
    {"ExistingOtherIndexFails", 1, 0,
     {{"E1", "T1", "table", 'O', "", kCreate}, {"E1", "IXT1", "index", 'N', "", "create index IXT1 on T1 ($dirty)"}},
     {{"create index", SQL_ERROR, "42710"}}, -1, {"create index IXT1 on T1 ($dirty)", "reorg table T1 50 6000"},
     {"T1:O", "IXT1:N"}, 0, {"-1 KRTC419E: Error in executing a SQL statement: engine message sqlstate=42710"}},
    {"ResumedSynchronizeWithoutChangesKeepsItsState", 1, SUBS_PULL, {{"E1", "T1", "table", 'O', "", kCreate}}, {}, 0,
     {"select $dirty from T1 where $dirty>0", "reorg table T1 50 6000"}, {"T1:O"}, SUBS_PULL, {}},
    {"ResumedSynchronizeWithAChangeStartsAgain", 1, SUBS_PULL,
     {{"E1", "T1", "table", 'O', "", kCreate}, {"E1", "T2", "table", 'O', "", ""}},
     {{"select $dirty from T2", SQL_SUCCESS, "", 1}}, 0,
     {"select $dirty from T1 where $dirty>0", "select $dirty from T2 where $dirty>0", "reorg table T1 50 6000",
      "reorg table T2 50 6000"},
     {"T1:O", "T2:O"}, SUBS_NEW, {}},
    {"InterruptedUploadStartsAgain", 1, SUBS_PUSH, {{"E1", "T1", "table", 'O', "", kCreate}}, {}, 0,
     {"reorg table T1 50 6000"}, {"T1:O"}, SUBS_NEW, {}},
    {"OtherEntriesAndTypesAreSkipped", 1, 0,
     {{"E2", "T9", "table", 'N', "", "create table T9 (k integer)"}, {"E1", "V1", "view", 'N', "", "create view"},
      {"e1", "T8", "table", 'N', "", "create table T8 (k integer)"}, {"E1", "T1", "table", 'O', "", kCreate}},
     {}, 0, {"reorg table T1 50 6000"}, {"T9:N", "V1:N", "T8:N", "T1:O"}, 0, {}},
    {"NoTablesFails", 1, 0, {{"E2", "T1", "table", 'O', "", kCreate}}, {}, -1, {}, {"T1:O"}, 0,
     {"-2 KRTC403E: No tables specified"}},
    {"HostileNamesAreCountedAndSkipped", 1, 0,
     {{"E1", "T1;drop table X", "table", 'N', "", "create table X (k integer)"},
      {"E1", "1T", "table", 'N', "", ""},
      {"E1", "T 1", "table", 'D', "", ""},
      {"E1", "T\nKRTC999E", "table", 'U', "", ""},
      {"E1", "$dirty", "table", 'N', "", ""},
      {"E1", "", "table", 'N', "", ""},
      {"E1", "T_1$#@", "table", 'O', "", ""}},
     {}, 0, {"reorg table T_1$#@ 50 6000"},
     {"T1;drop table X:N", "1T:N", "T 1:D", "T\nKRTC999E:U", "$dirty:N", ":N", "T_1$#@:O"}, 0,
     {"1 Table skipped, its name is not a plain identifier: T1;drop table X",
      "1 Table skipped, its name is not a plain identifier: 1T",
      "1 Table skipped, its name is not a plain identifier: T 1",
      "1 Table skipped, its name is not a plain identifier: T?KRTC999E",
      "1 Table skipped, its name is not a plain identifier: $dirty",
      "1 Table skipped, its name is not a plain identifier: "}},
    // A definition from the server runs only as the CREATE of its own
    // record: its own table, or an index on a table of the subscription.
    // Anything else is counted and skipped, the drop before it neither run.
    {"ForeignDefinitionsAreRefusedAndRunNothing", 1, 0,
     {{"E1", "T1", "table", 'N', "", "DELETE FROM KEEP"},
      {"E1", "T2", "table", 'N', "", "create table KEEP (k integer)"},
      {"E1", "T3", "table", 'N', "", "create table T3 (k integer); drop table KEEP"},
      {"E1", "T4", "table", 'N', "", "create table T4 (k integer) -- own"},
      {"E1", "T5", "table", 'N', "", "create table \"t5\" (k integer)"},
      {"E1", "T6", "table", 'N', "", "CREATE  TABLE\tt6 (k integer);"},
      {"E1", "T7", "table", 'N', "", "create table \"T7\" (k integer) ; "},
      {"E1", "T8", "table", 'N', "", "create table T8 (k integer) /* ; drop table KEEP */"},
      {"E1", "IX1", "index", 'N', "", "DROP TABLE VICTIM"},
      {"E1", "IX2", "index", 'N', "", "create index IX2 on VICTIM (k)"},
      {"E1", "IX3", "index", 'N', "", "create unique index IX3 on \"T6\" (k);"},
      {"E1", "IX4", "index", 'N', "", "create index IX4 on T1 (k)"},
      {"E1", "IX5", "index", 'N', "", "create index IX5 on T7 (k);drop table VICTIM"}},
     {}, 0,
     {"drop table T6", "CREATE  TABLE\tt6 (k integer);", "drop table T7", "create table \"T7\" (k integer) ; ",
      "create unique index IX3 on \"T6\" (k);", "reorg table T6 50 6000", "reorg table T7 50 6000"},
     {"T1:N", "T2:N", "T3:N", "T4:N", "T5:N", "T6:O", "T7:O", "T8:N", "IX1:N", "IX2:N", "IX3:O", "IX4:N", "IX5:N"}, 0,
     {"1 Definition refused, it is not the CREATE of its own table or index: T1",
      "1 Definition refused, it is not the CREATE of its own table or index: T2",
      "1 Definition refused, it is not the CREATE of its own table or index: T3",
      "1 Definition refused, it is not the CREATE of its own table or index: T4",
      "1 Definition refused, it is not the CREATE of its own table or index: T5",
      "1 Definition refused, it is not the CREATE of its own table or index: T8",
      "1 Definition refused, it is not the CREATE of its own table or index: IX1",
      "1 Definition refused, it is not the CREATE of its own table or index: IX2",
      "1 Definition refused, it is not the CREATE of its own table or index: IX4",
      "1 Definition refused, it is not the CREATE of its own table or index: IX5"}},
    {"SixthTableGrowsTheList", 1, 0,
     {{"E1", "T1", "table", 'O', "", ""}, {"E1", "T2", "table", 'O', "", ""}, {"E1", "T3", "table", 'O', "", ""},
      {"E1", "T4", "table", 'O', "", ""}, {"E1", "T5", "table", 'O', "", ""}, {"E1", "T6", "table", 'O', "", ""}},
     {}, 0,
     {"reorg table T1 50 6000", "reorg table T2 50 6000", "reorg table T3 50 6000", "reorg table T4 50 6000",
      "reorg table T5 50 6000", "reorg table T6 50 6000"},
     {"T1:O", "T2:O", "T3:O", "T4:O", "T5:O", "T6:O"}, 0, {}},
};

// Runs the adapter against the recording fake engine, which is emptied before each test so that
// its lists of texts and calls hold only this test's.
class FakeEngineTest : public FenwarFixture {
 protected:
  void SetUp() override {
    FenwarFixture::SetUp();
    kvoefake::reset();
    plugin_ = loadByName("fenwar.dll");
    ASSERT_NE(plugin_.initialize, nullptr) << loader::lastError();
  }
  // Turns each scripted answer into a fake answer for its prefix; with rows, the answer is one
  // nullable integer "$dirty" column whose every row holds "2", so a "where $dirty>0" check counts
  // it as a change.
  static void script(const std::vector<Scripted>& answers) {
    for (const Scripted& a : answers) {
      kvoefake::Answer answer{a.result, a.sqlState, a.message, {}, {}, false};
      if (a.rows > 0) answer.columns = {{"$dirty", SQL_INTEGER, 10, 0, SQL_NULLABLE}};
      for (int i = 0; i < a.rows; ++i) answer.rows.push_back({std::string("2")});
      kvoefake::answer(a.prefix, answer);
    }
  }
};

class SetupCases : public FakeEngineTest, public ::testing::WithParamInterface<SetupCase> {};

// The message number starts at 4 so that a restart, which resets it to 1, can be told from a kept
// state. The adapter is closed before the checks because the reorganisation texts are run at
// close.
TEST_P(SetupCases, RecordsGiveTextsStatusesAndReports) {
  const SetupCase& c = GetParam();
  addRecords(c.records);
  script(c.answers);
  ResumeRecord resume = resumeRecord(c.mode, c.state, 4);
  EXPECT_EQ(initialize(resume), c.result);
  closeAdapter();
  EXPECT_EQ(kvoefake::executedSql(), c.sql);
  EXPECT_EQ(storedStatuses(), c.statuses);
  EXPECT_EQ(resume.state, c.stateAfter);
  EXPECT_EQ(resume.message, c.stateAfter == c.state ? 4 : 1);
  EXPECT_EQ(listener_.errors(), c.errors);
}

// Each case is named after its name field, so a failure points at one case.
INSTANTIATE_TEST_SUITE_P(Misc, SetupCases, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The set-up's drop and create carry only the cursor hint, while the change check also reads
// deleted rows, so a row deleted locally still counts as a change. The reorganisation at close
// sets the hint to 0.
TEST_F(FakeEngineTest, StatementsCarryTheirAttributes) {
  addRecords({{"E1", "T1", "table", 'N', "", kCreate}});
  ResumeRecord resume = resumeRecord(1, SUBS_PULL);
  ASSERT_EQ(initialize(resume), 0);
  closeAdapter();
  using Attributes = std::map<SQLINTEGER, intptr_t>;
  std::vector<std::pair<std::string, Attributes>> seen;
  for (const kvoefake::Execution& e : kvoefake::executions()) seen.push_back({e.sql, e.attributes});
  const Attributes setup{{SQL_ATTR_CURSOR_HINT, 32}};
  const Attributes check{{SQL_ATTR_CURSOR_HINT, 32}, {SQL_ATTR_READ_MODE, SQL_READ_INCLUDE_DELETED}};
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Attributes>>{
                      {"drop table T1", setup},
                      {kCreate, setup},
                      {"select $dirty from T1 where $dirty>0", check},
                      {"reorg table T1 50 6000", {{SQL_ATTR_CURSOR_HINT, 0}}}}));
  // Every statement the set-up and the close allocated was freed.
  int allocated = 0, freed = 0;
  // Four texts run but only two statements are allocated, so statements are reused across texts;
  // the counts take every call whose name starts the recorded line.
  for (const std::string& call : kvoefake::calls()) {
    allocated += call.rfind("SQLAllocStmtVer", 0) == 0;
    freed += call.rfind("SQLFreeStmt", 0) == 0;
  }
  // Equal counts show that no statement is left allocated after the set-up and the close.
  EXPECT_EQ(allocated, 2);
  EXPECT_EQ(freed, 2);
}

struct InitTextCase {
  const char* initText;
  std::vector<std::string> sql;
};

class InitTexts : public FakeEngineTest, public ::testing::WithParamInterface<InitTextCase> {};

// Only the records whose entry equals the chosen id are set up. The key is accepted as "ID" and
// after a space, a later id replaces an earlier one, an id after a segment without '=' is not
// taken, and "abcd" matches no entry, so nothing runs. The result is not checked, since only the
// texts are compared.
TEST_P(InitTexts, IdChoosesTheEntry) {
  addRecords({{"abc", "TA", "table", 'O', "", ""}, {"zzz", "TZ", "table", 'O', "", ""}});
  ResumeRecord resume = resumeRecord(1, 0);
  initialize(resume, GetParam().initText);
  closeAdapter();
  EXPECT_EQ(kvoefake::executedSql(), GetParam().sql);
}

INSTANTIATE_TEST_SUITE_P(Keys, InitTexts,
                         ::testing::Values(InitTextCase{"id=abc; subs=S1;st=x;op=1", {"reorg table TA 50 6000"}},
                                           InitTextCase{"ID=abc;subs=S1", {"reorg table TA 50 6000"}},
                                           InitTextCase{"id=zzz;id=abc", {"reorg table TA 50 6000"}},
                                           InitTextCase{"id=abc;no pair;id=zzz", {"reorg table TA 50 6000"}},
                                           InitTextCase{"id=abcd", {}}));

// closeCalls names, in order, the engine calls that vostClose makes after the given step failed.
struct ConnectionCase {
  const char* failingCall;
  const char* message;
  std::vector<std::string> closeCalls;  // what vostClose releases
};

class ConnectionFailures : public FakeEngineTest, public ::testing::WithParamInterface<ConnectionCase> {};

// A failing connection step is reported with code -2 and fails the set-up; vostClose then frees
// exactly what was made before it, and no text runs, so the record stays 'N'.
TEST_P(ConnectionFailures, ReportAndCloseWhatWasMade) {
  const ConnectionCase& c = GetParam();
  addRecords({{"E1", "T1", "table", 'N', "", kCreate}});
  kvoefake::failCall(c.failingCall, SQL_ERROR, "08001");
  ResumeRecord resume = resumeRecord(1, 0);
  EXPECT_EQ(initialize(resume), -1);
  EXPECT_EQ(listener_.errors(), std::vector<std::string>{std::string("-2 ") + c.message});
  size_t before = kvoefake::calls().size();
  closeAdapter();
  std::vector<std::string> closing;
  for (size_t i = before; i < kvoefake::calls().size(); ++i) {
    const std::string& call = kvoefake::calls()[i];
    // Keeps only the call name, the part before the first space of the recorded line.
    closing.push_back(call.substr(0, call.find(' ')));
  }
  EXPECT_EQ(closing, c.closeCalls);
  EXPECT_TRUE(kvoefake::executedSql().empty());
  EXPECT_EQ(storedStatuses(), std::vector<std::string>{"T1:N"});
}

// A failed environment leaves nothing to free, a failed connection frees the environment, and a
// failed connect is still followed by a disconnect.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConnectionFailures,
    ::testing::Values(
        ConnectionCase{"SQLAllocEnvVer", "KRTC400E: Failed to allocate a SQL environment for Kelvo Anyroam", {}},
        ConnectionCase{"SQLAllocConnectVer", "KRTC401E: Failed to allocate a connection to Kelvo Anyroam",
                       {"SQLFreeEnv"}},
        ConnectionCase{kCe ? "SQLConnectWInt" : "SQLConnect", "KRTC402E: Failed to connect to Kelvo Anyroam",
                       {"SQLDisconnect", "SQLFreeConnect", "SQLFreeEnv"}}));

// Neither closing an adapter whose set-up never ran nor closing a null adapter makes any engine
// call.
TEST_F(FakeEngineTest, CloseOfAnAdapterThatNeverConnectedCallsNothing) {
  void* adapter = plugin_.open();
  ASSERT_NE(adapter, nullptr);
  plugin_.close(adapter);
  plugin_.close(nullptr);
  EXPECT_TRUE(kvoefake::calls().empty());
}

// The listener's answer of 1 cancels the set-up at its first report, before any engine call is
// made.
TEST_F(FakeEngineTest, CancelBeforeTheFirstStepConnectsNothing) {
  addRecords({{"E1", "T1", "table", 'N', "", kCreate}});
  listener_.answer = 1;
  ResumeRecord resume = resumeRecord(1, 0);
  EXPECT_EQ(initialize(resume), -1);
  EXPECT_TRUE(kvoefake::calls().empty());
}

// The environment settings are read at each set-up: the second run adds a data source that
// replaces the build's default. They are removed afterwards, since they belong to the whole
// process and would reach later tests.
TEST_F(FakeEngineTest, SettingsReachTheEngineButNeverTheListener) {
  addRecords({{"E1", "T1", "table", 'O', "", ""}});
  ::setenv("FENWAR_USER_ID", "alice-user", 1);
  ::setenv("FENWAR_PASSWORD", "s3cret-password-long", 1);
  ResumeRecord resume = resumeRecord(1, 0);
  EXPECT_EQ(initialize(resume), 0);
  closeAdapter();
  ::setenv("FENWAR_DATA_SOURCE", "server", 1);
  EXPECT_EQ(initialize(resume), 0);
  closeAdapter();
  ::unsetenv("FENWAR_USER_ID");
  ::unsetenv("FENWAR_PASSWORD");
  ::unsetenv("FENWAR_DATA_SOURCE");
  std::vector<std::string> connects;
  for (const std::string& call : kvoefake::calls()) {
    if (call.rfind("SQLConnect", 0) == 0) connects.push_back(call);
  }
  // The password field holds 12 characters.
  std::string verb = kCe ? "SQLConnectWInt " : "SQLConnect ";
  std::string defaultSource = kCe ? "\\" : "c:\\System\\Data\\Telvar\\";
  // The user id reaches the connect call whole, while the password is cut to the field's size.
  EXPECT_EQ(connects, (std::vector<std::string>{verb + defaultSource + " alice-user s3cret-passw",
                                                verb + "server alice-user s3cret-passw"}));
  // Neither setting may appear in any text the listener is given.
  EXPECT_EQ(listener_.allTexts().find("alice"), std::string::npos);
  EXPECT_EQ(listener_.allTexts().find("s3cret"), std::string::npos);
}

// One case of how the reported text of a failing engine statement is built from its message and
// its state.
struct DiagnosticCase {
  const char* name;
  std::string sqlState;
  size_t messageLength;
  std::string expected;  // after "-1 "
};

// This prefix is 46 characters long, which leaves 53 of the 99 for the engine's message.
const std::string kPrefix = "KRTC419E: Error in executing a SQL statement: ";

// Gives n letters cycling a to z, so the point where a message is cut shows in the text.
std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

class SqlErrorTexts : public FakeEngineTest, public ::testing::WithParamInterface<DiagnosticCase> {};

// A failing drop of a new table makes the set-up fail with exactly one report, whose text is
// checked after its "-1 " code.
TEST_P(SqlErrorTexts, CutToNinetyNineCharacters) {
  const DiagnosticCase& c = GetParam();
  addRecords({{"E1", "T1", "table", 'N', "", kCreate}});
  script({{"drop table", SQL_ERROR, c.sqlState, 0, letters(c.messageLength)}});
  ResumeRecord resume = resumeRecord(1, 0);
  EXPECT_EQ(initialize(resume), -1);
  EXPECT_EQ(listener_.errors(), std::vector<std::string>{"-1 " + c.expected});
}

// A 10-letter message fits with its state: 46 + 10 + 15 = 71 characters. An 85-letter message is
// cut to 53 letters and the state is left out. A 150-letter message gives 46 + 53 + 15 = 114
// characters cut to 99, the same text as the 85-letter case. Without a state, a fixed text
// replaces the whole message.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SqlErrorTexts,
    ::testing::Values(DiagnosticCase{"Short", "58004", 10, kPrefix + letters(10) + " sqlstate=58004"},
                      DiagnosticCase{"LongMessageLeavesStateOut", "58004", 85, kPrefix + letters(53)},
                      DiagnosticCase{"VeryLongMessageIsCut", "58004", 150,
                                     (kPrefix + letters(53) + " sqlstate=58004").substr(0, 99)},
                      DiagnosticCase{"NoDiagnostic", "", 10, "Error checking failed!"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
