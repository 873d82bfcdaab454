// Subscription sets and sync modes: the configuration set, consolidation of
// resume texts into modes and resume points, the mode exports, and file
// subscriptions rebuilt from "FILES1".
#include <gtest/gtest.h>

#include "tests/engine/engine_test_support.h"
#include "telvare/engine/session.h"
#include "telvare/engine/pair_text.h"
#include "telvare/engine/subscription_sets.h"

namespace {

using engine::appendEntry;
using engine::appendJob;
using engine::readEntry;
using engine::readJob;
using engine::setField;

// Each test opens a fresh session; configJob is the head job of the configuration store, the
// configuration set that telvarOpen leaves there.
class ModesTest : public testing::Test {
 protected:
  void SetUp() override {
    session = telvarOpen();
    ASSERT_NE(session, nullptr);
    configJob = confGetHeadJobRID(session->configStore);
  }
  void TearDown() override { telvarClose(session); }

  // Appends a set (a job record) with the given mode letter and no resume point (resumeRID -1) and
  // returns its RID. The exported API names the set by RID + 1.
  RID addSet(const char* id, const char* name, tchar mode, const char* signature = "sig") {
    JobRecord job{};
    job.kind = JOB_KIND;
    job.mode = mode;
    setField(job.id, tx(id));
    setField(job.name, tx(name));
    setField(job.signature, tx(signature));
    job.resumeRID = -1;
    return appendJob(session->configStore, job);
  }

  // Appends a subscription under job, using the id text for both id and name. Origin '2' is the
  // default, and the file-subscription tests pass '1'.
  RID addEntry(RID job, const char* id, tchar mode, const char* resume = "", tchar origin = '2') {
    AdapterEntryRecord entry{};
    entry.kind = ADAPTER_ENTRY_KIND;
    entry.mode = mode;
    entry.origin = origin;
    setField(entry.id, tx(id));
    setField(entry.name, tx(id));
    setField(entry.resume, tx(resume));
    return appendEntry(session->configStore, job, entry);
  }

  JobRecord job(RID rid) {
    JobRecord record{};
    // EXPECT_TRUE reports a missing record but still returns the zeroed one, so the test can go
    // on.
    EXPECT_TRUE(readJob(session->configStore, rid, record));
    return record;
  }

  AdapterEntryRecord entry(RID rid) {
    AdapterEntryRecord record{};
    EXPECT_TRUE(readEntry(session->configStore, rid, record));
    return record;
  }

  ScratchFolder folder;
  SyncSession* session = nullptr;
  RID configJob = -1;
};

TEST_F(ModesTest, AFreshStoreHoldsTheConfigurationSet) {
  tchar name[30], display[20], type[20];
  int mode = -9;
  // A fresh store lists exactly one app, the configuration set, in refresh mode, and the next call
  // returns 0.
  ASSERT_EQ(telvarGetFirstApp(session, name, display, type, &mode), 1);
  EXPECT_EQ(narrow(name), "configjob");
  EXPECT_EQ(narrow(display), "Configuration");
  EXPECT_EQ(narrow(type), "configjob");
  EXPECT_EQ(mode, SYNC_REFRESH);
  EXPECT_EQ(telvarGetNextApp(session, name, display, type, &mode), 0);

  int set = telvarGetFirstSubsSet(session);
  ASSERT_GT(set, 0);
  int subscription = telvarGetFirstSubs(session, set);
  ASSERT_GT(subscription, 0);
  EXPECT_EQ(telvarDescribeSubs(session, subscription, name, display, type, &mode), 1);
  EXPECT_EQ(narrow(name), "configentry");
  EXPECT_EQ(narrow(display), "");
  EXPECT_EQ(narrow(type), "configentry");
  // Subscription handles are RIDs plus one, so the record behind this handle sits at subscription
  // - 1.
  AdapterEntryRecord config = entry(subscription - 1);
  EXPECT_EQ(narrow(config.target), "ConfigAdapter");
  EXPECT_EQ(narrow(config.adapter), "libname=corvane.dll;");
  EXPECT_EQ(config.origin, '2');
  EXPECT_EQ(config.digest, 1);
  EXPECT_EQ(telvarGetNextSubs(session, set), 0);
  EXPECT_EQ(telvarGetNextSubsSet(session), 0);
}

TEST_F(ModesTest, ModesAndResumePointsFollowTheResumeTexts) {
  RID mixed = addSet("mixed", "Mixed", 'S');
  addEntry(mixed, "a", 'S');
  addEntry(mixed, "b", 'R');
  RID same = addSet("same", "Same", 'R');
  addEntry(same, "a", 'S');
  RID resumed = addSet("resumed", "Resumed", 'S');
  RID first = addEntry(resumed, "a", 'R', "mode=2;state=4;session=3;message=1;");
  RID second = addEntry(resumed, "b", 'S');
  RID third = addEntry(resumed, "c", 'S');
  RID failed = addSet("failed", "Failed", 'S');
  RID failedEntry = addEntry(failed, "a", 'S', "mode=1;state=5;session=2;message=1;task=t;");
  RID pulling = addSet("pulling", "Pulling", 'S');
  addEntry(pulling, "a", 'S');
  RID pullingEntry = addEntry(pulling, "b", 'S', "mode=1;state=3;session=12;message=4;");
  RID skipped = addSet("skipped", "Skipped", 'N');
  RID skippedEntry = addEntry(skipped, "a", 'S', "mode=1;state=3;session=1;message=1;");

  // The sets come out as follows. mixed holds an S and an R entry, so it becomes M with no resume
  // point. same has one S entry under an R job and becomes S. In resumed the first entry finished
  // (state=4), so its text is cleared, it turns S and the resume point moves to the next entry.
  // failed (state=5) keeps only its task item and gets no resume point. pulling (state=3) keeps
  // its text and becomes the resume point. The skipped set in N is left as it was.
  engine::consolidateModes(session);

  EXPECT_EQ(job(mixed).mode, 'M');
  EXPECT_EQ(job(mixed).resumeRID, -1);
  EXPECT_EQ(job(same).mode, 'S');
  EXPECT_EQ(job(resumed).resumeRID, second);
  EXPECT_EQ(entry(first).mode, 'S');
  EXPECT_EQ(narrow(entry(first).resume), "");
  EXPECT_EQ(narrow(entry(second).resume), "");
  (void)third;
  EXPECT_EQ(job(failed).resumeRID, -1);
  EXPECT_EQ(narrow(entry(failedEntry).resume), "task=t;");
  EXPECT_EQ(job(pulling).resumeRID, pullingEntry);
  EXPECT_EQ(narrow(entry(pullingEntry).resume), "mode=1;state=3;session=12;message=4;");
  EXPECT_EQ(narrow(entry(skippedEntry).resume), "mode=1;state=3;session=1;message=1;");

  int mode = -1;
  // Set handles are RID + 1, and the description reports the consolidated letters as SYNC_MIXED
  // and SYNC_RESUME.
  EXPECT_EQ(telvarDescribeSubsSet(session, mixed + 1, nullptr, nullptr, nullptr, &mode), 1);
  EXPECT_EQ(mode, SYNC_MIXED);
  EXPECT_EQ(telvarDescribeSubsSet(session, resumed + 1, nullptr, nullptr, nullptr, &mode), 1);
  EXPECT_EQ(mode, SYNC_RESUME);
}

// With origin '1' a finished subscription (state=4) is deleted from the store rather than cleared,
// and the pending one after it becomes the resume point.
TEST_F(ModesTest, AFinishedFileSubscriptionIsRemoved) {
  RID set = addSet("files", "Files", 'R');
  RID done = addEntry(set, "f1", 'R', "mode=2;state=4;session=1;message=1;", '1');
  RID pending = addEntry(set, "f2", 'R', "", '1');
  engine::consolidateModes(session);
  AdapterEntryRecord record{};
  EXPECT_FALSE(readEntry(session->configStore, done, record));
  EXPECT_TRUE(readEntry(session->configStore, pending, record));
  EXPECT_EQ(job(set).resumeRID, pending);
}

// The configuration set's entry is given a mid-run resume text (state=3); consolidation clears it
// and leaves no resume point.
TEST_F(ModesTest, TheConfigurationSetNeverResumesInTheMiddle) {
  RID configEntry = confGetHeadAdapterEntryRID(session->configStore, configJob);
  AdapterEntryRecord record = entry(configEntry);
  setField(record.resume, tx("mode=2;state=3;session=4;message=2;"));
  engine::writeEntry(session->configStore, configEntry, record);
  engine::consolidateModes(session);
  EXPECT_EQ(job(configJob).resumeRID, -1);
  EXPECT_EQ(narrow(entry(configEntry).resume), "");
}

TEST_F(ModesTest, SetSyncModeByTextAndFlags) {
  RID refresh = addSet("r", "Refresh", 'R');
  RID refreshEntry = addEntry(refresh, "a", 'R', "task=x;");
  RID plain = addSet("p", "Plain", 'S', "typeP");
  RID plainEntry = addEntry(plain, "a", 'S');
  // The configuration set starts in N so the next call can show it being put back to S.
  JobRecord config = job(configJob);
  config.mode = 'N';
  engine::writeJob(session->configStore, configJob, config);

  // The name matches no set. Refresh returns -1, yet the configuration set is set to S and the
  // other set stays S; resume with the same name returns 0.
  EXPECT_EQ(telvarSetSyncMode(session, tx("nothing").c_str(), SYNC_REFRESH), -1);
  EXPECT_EQ(job(configJob).mode, 'S');
  EXPECT_EQ(job(plain).mode, 'S');
  EXPECT_EQ(telvarSetSyncMode(session, tx("nothing").c_str(), SYNC_RESUME), 0);

  // A null name covers every set. Synchronize keeps a set that is already in R, together with its
  // resume text.
  EXPECT_EQ(telvarSetSyncMode(session, nullptr, SYNC_SYNCHRONIZE), 0);
  EXPECT_EQ(job(refresh).mode, 'R');  // synchronize does not replace a pending refresh
  EXPECT_EQ(narrow(entry(refreshEntry).resume), "task=x;");

  // With SYNC_BY_SIGNATURE the text is matched against the job signature typeP, and both the set
  // and its entry become R.
  EXPECT_EQ(telvarSetSyncMode(session, tx("typeP").c_str(), SYNC_REFRESH | SYNC_BY_SIGNATURE), 0);
  EXPECT_EQ(job(plain).mode, 'R');
  EXPECT_EQ(entry(plainEntry).mode, 'R');

  // Skip by the set name Refresh turns both set and entry to N and clears the entry's resume text.
  EXPECT_EQ(telvarSetSyncMode(session, tx("Refresh").c_str(), SYNC_SKIP), 0);
  EXPECT_EQ(job(refresh).mode, 'N');
  EXPECT_EQ(entry(refreshEntry).mode, 'N');
  EXPECT_EQ(narrow(entry(refreshEntry).resume), "");

  // SYNC_NO_CONFIG puts only the configuration set in N, and resume leaves the modes of the other
  // sets as they were.
  EXPECT_EQ(telvarSetSyncMode(session, nullptr, SYNC_NO_CONFIG | SYNC_RESUME), 0);
  EXPECT_EQ(job(configJob).mode, 'N');
  EXPECT_EQ(job(plain).mode, 'R');
}

TEST_F(ModesTest, HandleBasedModesAndHandleChecks) {
  RID set = addSet("s", "S", 'S');
  RID sub = addEntry(set, "a", 'S');
  // The configuration set's handle is refused with -1, while the handle of an added set is
  // accepted.
  EXPECT_EQ(telvarSetSubsSetSyncMode(session, configJob + 1, SYNC_REFRESH), -1);
  EXPECT_EQ(telvarSetSubsSetSyncMode(session, set + 1, SYNC_REFRESH), 0);
  EXPECT_EQ(job(set).mode, 'R');
  EXPECT_EQ(telvarSetSubsSyncMode(session, sub + 1, SYNC_SYNCHRONIZE), 0);
  EXPECT_EQ(entry(sub).mode, 'S');  // here 'S' does replace 'R'

  // A set handle where a subscription is expected, and the reverse.
  EXPECT_EQ(telvarSetSubsSyncMode(session, set + 1, SYNC_SKIP), -1);
  // The refused call leaves the set record a job.
  EXPECT_EQ(job(set).kind, JOB_KIND);
  EXPECT_EQ(telvarDescribeSubs(session, set + 1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(telvarDescribeSubsSet(session, sub + 1, nullptr, nullptr, nullptr, nullptr), 0);
  // Listing the subscriptions of a handle that is not a set, or of 0, returns -2; describing
  // handle 0 returns 0.
  EXPECT_EQ(telvarGetFirstSubs(session, sub + 1), -2);
  EXPECT_EQ(telvarGetFirstSubs(session, 0), -2);
  EXPECT_EQ(telvarDescribeSubs(session, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(telvarSetSubsSyncMode(session, 0, SYNC_SKIP), -1);

  // The set's only subscription comes first as sub + 1. Next on the configuration set's handle
  // then returns -2, while next on set returns 0 after its one subscription.
  EXPECT_EQ(telvarGetFirstSubs(session, set + 1), sub + 1);
  EXPECT_EQ(telvarGetNextSubs(session, configJob + 1), -2);
  EXPECT_EQ(telvarGetNextSubs(session, set + 1), 0);
}

TEST_F(ModesTest, FileSubscriptionsAreRebuiltFromTheFileStore) {
  RID refresh = addSet("jobR", "R", 'R');
  RID sync = addSet("jobS", "S", 'S');
  addEntry(sync, "old", 'S', "", '1');
  AdapterEntryRecord stale = entry(confGetHeadAdapterEntryRID(session->configStore, sync));
  // The old file subscription is given the file entry signature, and idsOf(sync) later shows that
  // the rebuild removes it.
  setField(stale.signature, engine::kFileEntrySignature);
  engine::writeEntry(session->configStore, confGetHeadAdapterEntryRID(session->configStore, sync), stale);

  // Creates a fresh files store with fixed-size records; each file is encoded into
  // FILE_ENTRY_RECORD_SIZE bytes before it is appended.
  ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
  RecordStore* files = confOpenDB(FILES_STORE_NAME);
  ASSERT_NE(files, nullptr);
  auto addFile = [&](const char* id, const char* jobId, tchar status) {
    FileEntryRecord file{};
    setField(file.id, tx(id));
    setField(file.jobID, tx(jobId));
    setField(file.subscription, tx("sub"));
    setField(file.comm, tx("q=Q;"));
    setField(file.user, tx("u"));
    file.status = status;
    uint8_t bytes[FILE_ENTRY_RECORD_SIZE];
    encodeFileEntryRecord(file, bytes);
    confAddTail(files, bytes, sizeof bytes);
  };
  // Only f-new (status N under jobS) and f-refresh (status O under the refresh set jobR) are
  // expected to come back. f-done is status O under a sync set, and f-orphan names a job that does
  // not exist.
  addFile("f-new", "jobS", 'N');
  addFile("f-done", "jobS", 'O');
  addFile("f-refresh", "jobR", 'O');
  addFile("f-orphan", "nojob", 'N');
  confCloseDB(files);

  engine::buildFileSubscriptions(session);

  auto idsOf = [&](RID set) {
    std::vector<std::string> ids;
    for (RID rid : engine::entryRIDs(session->configStore, set)) ids.push_back(narrow(entry(rid).id));
    return ids;
  };
  EXPECT_EQ(idsOf(sync), std::vector<std::string>{"f-new"});
  EXPECT_EQ(idsOf(refresh), std::vector<std::string>{"f-refresh"});
  // The built subscription has origin '1', refresh mode and the file entry signature; its name is
  // the file's subscription text and its comm text is copied from the file record.
  AdapterEntryRecord built = entry(engine::entryRIDs(session->configStore, sync)[0]);
  EXPECT_EQ(built.origin, '1');
  EXPECT_EQ(built.mode, 'R');
  EXPECT_EQ(narrow(built.signature), "fileaentry");
  EXPECT_EQ(narrow(built.name), "sub");
  EXPECT_EQ(narrow(built.target), "FileAdapter");
  EXPECT_EQ(narrow(built.comm), "q=Q;");
  EXPECT_EQ(narrow(built.adapter), "libname=halvo.dll;");
  EXPECT_EQ(built.digest, 1);
}

TEST(ResumeText, FormatsAndParses) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Keys are matched whatever their case and spacing, and output always follows the order mode,
  // state, session, message, task. "state=0" comes out with no state. The task is cut to 29
  // characters. An item without "=" ends the parse, so message=9 is lost.
  const Case cases[] = {
      {"mode=1;state=3;session=12;message=4;", "mode=1;state=3;session=12;message=4;"},
      {"STATE=2; Mode=2", "mode=2;state=2;"},
      {"state=0;task=x;", "task=x;"},
      {"task=abcdefghijklmnopqrstuvwxyz0123456789;", "task=abcdefghijklmnopqrstuvwxyz012;"},
      {"state=1;broken;message=9;", "state=1;"},
      {"", ""},
  };
  for (const Case& c : cases) {
    ResumeRecord r = engine::parseResumeText(tx(c.in));
    EXPECT_EQ(text::toNarrow(engine::formatResumeText(r)), c.out) << c.in;
  }
  // An empty text leaves every number at -1, and that record formats back to an empty text.
  ResumeRecord none = engine::parseResumeText(tx(""));
  EXPECT_EQ(none.mode, -1);
  EXPECT_EQ(none.state, -1);
  EXPECT_EQ(none.session, -1);
  EXPECT_EQ(none.message, -1);
}

}  // namespace
