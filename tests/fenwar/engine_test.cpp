// The adapter's set-up on the real engine, where data must survive or go:
// a synchronize keeps a table's rows, a refresh recreates the table, a
// resumed synchronize finds a change not yet sent, and an existing
// change-marker index is no error. Built for the desktop build ("fenwar.dll")
// and the Windows CE build; both connect to their default data source under
// the device root.
#include <string>
#include <vector>

#include "platform/kvoe/kvoe.h"
#include "platform/kvoe/table_lock.h"
#include "tests/fenwar/fenwar_fixture.h"

namespace {

using namespace fenwartest;

constexpr bool kCeBuild = sizeof(tchar) == 2;

class RealEngineTest : public FenwarFixture {
 protected:
  void SetUp() override {
    FenwarFixture::SetUp();
    plugin_ = loadByName("fenwar.dll");
    ASSERT_NE(plugin_.initialize, nullptr) << loader::lastError();
    addRecords({{"E1", "T1", "table", 'N', "", "create table T1 (k integer not null primary key, v varchar(10))"},
                {"E1", "KRTIXT1", "index", 'N', "", "create index KRTIXT1 on T1 ($dirty)"}});
    ResumeRecord resume = resumeRecord(1, 0);
    ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
    closeAdapter();
  }

  // Runs a text on the adapter's data source: the build's default.
  SQLRETURN run(const std::string& sql, intptr_t dirtyMode = 0) {
    SQLRETURN rc;
    SQLHSTMT stmt = dataSource_.execute(sql, rc, SQL_ATTR_DIRTY_MODE, dirtyMode);
    if (rc == SQL_SUCCESS && sql.rfind("select", 0) == 0) rc = SQLFetch(stmt);
    SQLFreeStmt(stmt, SQL_DROP);
    return rc;
  }

  AdapterDataSource dataSource_;
};

TEST_F(RealEngineTest, SynchronizeKeepsRowsAndRefreshRecreatesTheTable) {
  ASSERT_EQ(run("insert into T1 values(1,'a')"), SQL_SUCCESS);
  ResumeRecord resume = resumeRecord(1, 0);
  ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
  closeAdapter();
  EXPECT_EQ(run("select k from T1"), SQL_SUCCESS);

  resume = resumeRecord(2, 0);  // the change-marker index is created again: silent
  ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
  closeAdapter();
  EXPECT_EQ(run("select k from T1"), SQL_NO_DATA);
  EXPECT_EQ(storedStatuses(), (std::vector<std::string>{"T1:O", "KRTIXT1:O"}));
}

// A table recreated for a changed definition ('U') gets its index back.
TEST_F(RealEngineTest, RecreatedTableGetsItsIndexBack) {
  {
    StoreHandle store(confOpenDB(MISC_STORE_NAME));
    ASSERT_TRUE(store);
    std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
    RID cursor = confGetHeadRID(store.get());
    RID first = cursor;
    ASSERT_GT(confGetNext(store.get(), bytes.data(), MISC_RECORD_SIZE, &cursor), 0);
    MiscRecord record{};
    decodeMiscRecord(bytes.data(), record);
    record.status = 'U';
    encodeMiscRecord(record, bytes.data());
    ASSERT_EQ(confUpdateAt(store.get(), bytes.data(), MISC_RECORD_SIZE, first), 0);
  }
  ResumeRecord resume = resumeRecord(1, 0);
  ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
  closeAdapter();
  EXPECT_EQ(storedStatuses(), (std::vector<std::string>{"T1:O", "KRTIXT1:O"}));
  EXPECT_EQ(run("select iname from \"KvoeSYSRELS\" where tname='T1'"), SQL_SUCCESS);
}

TEST_F(RealEngineTest, ResumedSynchronizeStartsAgainOnlyForAChangeNotSent) {
  ASSERT_EQ(run("insert into T1 values(1,'a')", SQL_DIRTY_NOT_MARKED), SQL_SUCCESS);
  ResumeRecord resume = resumeRecord(1, SUBS_PULL, 3);
  ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
  closeAdapter();
  EXPECT_EQ(resume.state, SUBS_PULL);

  ASSERT_EQ(run("delete from T1 where k=1"), SQL_SUCCESS);  // a local delete: marked, hidden
  ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
  closeAdapter();
  EXPECT_EQ(resume.state, SUBS_NEW);
  EXPECT_EQ(resume.message, 1);
}

// A table another program is writing (its writer lock held, here by a
// second session of this process, under another spelling of its name)
// fails the set-up after the lock's bounded wait, with the table and the
// records as they were; every build takes the lock (the desktop test also
// runs the EPOC build, whose default data source is the desktop build's).
TEST_F(RealEngineTest, ASetUpBesideAnotherWriterOfItsTableFailsAndChangesNothing) {
  ASSERT_EQ(run("insert into T1 values(1,'a')"), SQL_SUCCESS);
  kvoe::TableWriterLock other;
  ASSERT_EQ(other.takeInDataSource(kCeBuild ? "\\" : "c:\\System\\Data\\Telvar\\", "t1"), FolderLock::Outcome::Taken);
  std::vector<Plugin> builds{plugin_};
  if (!kCeBuild) builds.push_back(loadEpoc());
  for (const Plugin& build : builds) {
    plugin_ = build;
    listener_.reports.clear();
    ResumeRecord resume = resumeRecord(2, 0);  // a refresh: the set-up would drop T1
    EXPECT_EQ(initialize(resume), -1);
    EXPECT_EQ(listener_.errors(),
              std::vector<std::string>{"-2 Another program is writing table T1: try again when it has ended"});
    closeAdapter();
    EXPECT_EQ(run("select k from T1"), SQL_SUCCESS);
    EXPECT_EQ(storedStatuses(), (std::vector<std::string>{"T1:O", "KRTIXT1:O"}));
  }
  other.release();
  ResumeRecord resume = resumeRecord(2, 0);
  EXPECT_EQ(initialize(resume), 0) << listener_.allTexts();
  closeAdapter();
  EXPECT_EQ(run("select k from T1"), SQL_NO_DATA);
}

}  // namespace
