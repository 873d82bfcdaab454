// Whole runs of telvarGo against the loopback sync server, with the test
// plug-in as the adapter: the listener sequence, the log, the requests, and
// the run's answers to cancels, questions, failures and challenges.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "common/codepages.h"
#include "platform/loader/loader.h"
#include "platform/sys/sys.h"
#include "telvare/engine/engine_messages.h"
#include "telvare/engine/exchange.h"
#include "telvare/engine/run.h"
#include "telvare/engine/session.h"
#include "telvare/engine/subscription.h"
#include "telvare/engine/subscription_sets.h"
#include "telvare/protocol/transport.h"
#include "tests/peer/sync_server.h"
#include "tests/support/engine_run_fixture.h"
#include "tests/testadapter/test_adapter.h"

namespace {

using engine::fieldView;
using engine::readEntry;
using engine::readJob;
using engine::setField;

// Fake clock for setTickCountSource: each reading moves it ten seconds on, so any wait measured in
// ticks passes within a reading or two. It is never reset, so only differences between readings
// matter.
uint64_t fakeTicks = 0;
uint64_t advancingTicks() { return fakeTicks += 10000; }  // ten seconds a reading

// Runs against the loopback server with the test adapter library. SetUp points the configuration
// subscription at that library and resets its script, and it keeps reset and journal so the tests
// can steer and inspect the adapter.
class RunTest : public EngineRunTest {
 protected:
  void SetUp() override {
    EngineRunTest::SetUp();
    // After a fatal failure in the base SetUp there is no session to work on.
    if (HasFatalFailure()) return;
    library = loader::loadLibrary("testadapter.dll");
    ASSERT_NE(library, nullptr) << loader::lastError();
    reset = reinterpret_cast<TestAdapterReset>(loader::resolveByName(library, "testadapterReset"));
    journal = reinterpret_cast<TestAdapterJournal>(loader::resolveByName(library, "testadapterJournal"));
    // nullptr gives the adapter its default script before each test.
    reset(nullptr);
    configJob = confGetHeadJobRID(session->configStore);
    configEntry = confGetHeadAdapterEntryRID(session->configStore, configJob);
    useTestAdapter(configEntry);
    // Key containers go into the scratch folder.
    setenv("TELVAR_KEY_CONTAINER_DIR", (folder.path() / "keys").c_str(), 1);
  }
  void TearDown() override {
    // Restores the real tick source before the base fixture ends the session.
    setTickCountSource(nullptr);
    EngineRunTest::TearDown();
  }

  void useTestAdapter(RID entryRid) {
    AdapterEntryRecord entry{};
    ASSERT_TRUE(readEntry(session->configStore, entryRid, entry));
    setField(entry.adapter, T("libname=testadapter.dll;"));
    engine::writeEntry(session->configStore, entryRid, entry);
  }

  RID addSet(const char* id, const char* name) {
    JobRecord job{};
    job.kind = JOB_KIND;
    job.mode = 'S';
    setField(job.id, tx(id));
    setField(job.name, tx(name));
    setField(job.signature, T("sig"));
    job.resumeRID = -1;
    return engine::appendJob(session->configStore, job);
  }

  // The adapter field names the plug-in library as libname=...;. A comm text such as cmd=/one;
  // sends the subscription's exchanges to its own path, which the PeerMatch scripts select on.
  RID addEntry(RID job, const char* id, const char* plugin = "testadapter.dll", const char* comm = "") {
    AdapterEntryRecord entry{};
    entry.kind = ADAPTER_ENTRY_KIND;
    entry.mode = 'S';
    entry.origin = '2';
    setField(entry.id, tx(id));
    setField(entry.signature, T("sub"));
    setField(entry.target, T("Target"));
    setField(entry.adapter, tx((std::string("libname=") + plugin + ";").c_str()));
    setField(entry.comm, tx(comm));
    return engine::appendEntry(session->configStore, job, entry);
  }

  // Request kinds, in the order the server received them.
  std::vector<int> kinds() {
    std::vector<int> out;
    for (const PeerRequest& r : server.requests()) out.push_back(r.kind);
    return out;
  }

  std::string log() {
    std::vector<unsigned char> bytes = folder.read(dataFile("LOGDB-TELV"));
    std::string out;
    // Keeps the first byte of each tchar, which on a two-byte build is the low byte and holds the
    // ASCII texts the tests search for.
    for (size_t i = 0; i < bytes.size(); i += sizeof(tchar)) out.push_back(static_cast<char>(bytes[i]));
    return out;
  }

  loader::Library* library = nullptr;
  TestAdapterReset reset = nullptr;
  TestAdapterJournal journal = nullptr;
  RID configJob = -1;
  RID configEntry = -1;
};

TEST_F(RunTest, AFreshConfigurationRunReportsInOrder) {
  EXPECT_EQ(go(), GO_OK);
  const std::string start = "id=configjob;name=Configuration;signature=configjob";
  // The start and end events carry the set's id, name and signature, and status 342 is heard twice
  // in a row before the set's end event.
  std::vector<Heard> expected = {
      {LISTEN_STATUS, 352, "Synchronization in progress"},
      {LISTEN_STATUS, 1, ""},
      {LISTEN_STATUS, 353, "Synchronizing Configuration..."},
      {LISTEN_EVENT, 320, start},
      {LISTEN_STATUS, 340, "Preparing message..."},
      {LISTEN_STATUS, 341, "Sending message..."},
      {LISTEN_STATUS, 342, "Awaiting server reply..."},
      {LISTEN_STATUS, 342, "Awaiting server reply..."},
      {LISTEN_EVENT, 321, start},
      {LISTEN_END, 331, "Synchronization ended"},
  };
  EXPECT_EQ(listener.heard, expected);
  // Four requests with no repeats; a challenge or a retry would add one.
  EXPECT_EQ(kinds(), (std::vector<int>{5, 1, 2, 3}));

  std::vector<PeerRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The second request carries the configuration message to the default path, with a valid digest,
  // the last-message flag set and no password attribute.
  EXPECT_EQ(requests[1].path, "/kvoe/kvoerdb");
  EXPECT_EQ(requests[1].queryValue("AD"), "CONFIG");
  EXPECT_EQ(requests[1].queryValue("SE"), "1");
  EXPECT_EQ(requests[1].queryValue("SB"), "configentry");
  EXPECT_EQ(requests[1].digest, DIGEST_VALID);
  const PeerNode* message = requests[1].message();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(*message->attribute(ATTR_LAST_MESSAGE), "true");
  EXPECT_EQ(message->attribute(ATTR_PASSWORD), nullptr);

  // A fresh configuration subscription starts at state 0, message 1, session 0, mode 2. The start
  // of the journal must match exactly, and the later calls are searched for.
  std::string expectedJournal =
      "vostOpen\nvostSetListener\nvostInitialize state=0 message=1 session=0 mode=2 task= init=id=configentry;st=;op=\n";
  EXPECT_EQ(std::string(journal()).substr(0, expectedJournal.size()), expectedJournal);
  EXPECT_NE(std::string(journal()).find("vostOnMessageSent 0 0\nvostPrepareMessage message_id=1"), std::string::npos);
  EXPECT_NE(std::string(journal()).find("vostOnMessageSent 1 1\nvostClose\n"), std::string::npos);

  std::string text = log();
  EXPECT_NE(text.find("KRTC000I: Veskar Kvoe SyncClient 7.2.1\r\n"), std::string::npos) << text;
  EXPECT_LT(text.find("KRTC330I: Synchronization started"), text.find("KRTC353I: Synchronizing Configuration..."));
  EXPECT_NE(text.find("KRTC331I: Synchronization ended\r\n"), std::string::npos);
  // The password text "secret" must never reach the log.
  EXPECT_EQ(text.find("secret"), std::string::npos);

  AdapterEntryRecord entry{};
  ASSERT_TRUE(readEntry(session->configStore, configEntry, entry));
  // After the run the entry holds a finished resume text (state=4, session 1, message 1) and the
  // last nonce the server issued.
  EXPECT_EQ(narrow(entry.resume), "mode=2;state=4;session=1;message=1;");
  EXPECT_EQ(std::string(entry.nonce), server.noncesIssued().back());
}

TEST_F(RunTest, ACancelBeforeTheFirstSubscriptionEndsTheRunCanceled) {
  // Answering the first cancel poll with 1 cancels the run before any request is sent, so the set
  // ends canceled and the server sees nothing.
  listener.cancelAnswer = 1;
  EXPECT_EQ(go(), GO_CANCELED);
  std::vector<Heard> expected = {
      {LISTEN_STATUS, 352, "Synchronization in progress"},
      {LISTEN_STATUS, 1, ""},
      {LISTEN_STATUS, 353, "Synchronizing Configuration..."},
      {LISTEN_EVENT, 320, "id=configjob;name=Configuration;signature=configjob"},
      {LISTEN_STATUS, 333, "Canceling Synchronization"},
      {LISTEN_STATUS, 355, "Synchronization of Configuration canceled"},
      {LISTEN_EVENT, 323, "Synchronization of Configuration canceled"},
      {LISTEN_END, 332, "Synchronization canceled"},
  };
  EXPECT_EQ(listener.heard, expected);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RunTest, AFailedSetEndsOnlyThatSet) {
  RID first = addSet("one", "One");
  addEntry(first, "a");
  RID second = addSet("two", "Two");
  addEntry(second, "b", "testadapter.dll", "cmd=/two;");
  RID third = addSet("three", "Three");
  addEntry(third, "c");
  // The second set's path refuses its push with 404. With ten seconds per tick reading and a
  // five-second push time-out, the question is due at once, and answer 2 gives up that set only.
  // The third set still finishes, and the run ends GO_FAILED with status 331.
  server.script(PeerMatch{EXCHANGE_PUSH, "/two", ""}, PeerAction::withStatus(404));
  setTickCountSource(advancingTicks);
  telvarSetPref(session, PREF_PUSH_TIMEOUT, T("5"));
  listener.questionAnswer = 2;
  EXPECT_EQ(go(), GO_FAILED);
  EXPECT_TRUE(listener.has({LISTEN_QUESTION, -601, "KRTC601E: Failed to establish connection Retry?"}));
  EXPECT_TRUE(listener.has({LISTEN_STATUS, 354, "Synchronization of Two failed"}));
  EXPECT_TRUE(listener.has({LISTEN_EVENT, 322, "Synchronization of Two failed"}));
  EXPECT_TRUE(listener.has({LISTEN_EVENT, 321, "id=three;name=Three;signature=sig"}));
  EXPECT_EQ(listener.heard.back(), (Heard{LISTEN_END, 331, "Synchronization ended"}));
  EXPECT_EQ(listener.questionValues.front(), (std::vector<int>{10, 0}));
}

TEST_F(RunTest, TheDefaultListenerRetriesThreeTimesThenFailsTheSet) {
  RID set = addSet("one", "One");
  addEntry(set, "a", "testadapter.dll", "cmd=/one;");
  for (int i = 0; i < 10; ++i) server.script(PeerMatch{EXCHANGE_PUSH, "/one", ""}, PeerAction::withStatus(500));
  setTickCountSource(advancingTicks);
  telvarSetPref(session, PREF_PUSH_TIMEOUT, T("5"));
  // With no listener of the test's own, telvarGo answers the questions by itself.
  telvarSetListener(session, nullptr, nullptr);
  EXPECT_EQ(telvarGo(session, nullptr, SYNC_RESUME), GO_FAILED);
  size_t pushes = 0;
  for (const PeerRequest& r : server.requests()) pushes += r.kind == EXCHANGE_PUSH && r.path == "/one";
  EXPECT_EQ(pushes, 4u);  // the first try and one after each of the three questions answered 3
}

TEST_F(RunTest, TimeOutsDoubleUpToThePreference) {
  RID set = addSet("one", "One");
  addEntry(set, "a", "testadapter.dll", "cmd=/one;");
  struct Case {
    const char* preference;
    std::vector<int> timeouts;  // the connection's time-out at each retry's cancel poll
  };
  // For 60 the time-out starts at 20 and doubles to 40; the next doubling gives 80, which is cut
  // to 60, and it stays at 60 from then on.
  const Case cases[] = {
      {"60", {20, 40, 60, 60, 60}},
      {"-1", {20, 40, 80, 160, 320}},  // never: doubling up to 1800
      {"-7", {20, 40, 80, 160, 320}},  // below -1 counts as -1
      {"0", {20, 20, 20, 20, 20}},     // a time-out that comes out at 0 uses 20 seconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preference);
    // Each case scripts five failed pulls. The cases run one after another on the same session and
    // listener, so the list of timeouts is cleared before each run.
    for (int i = 0; i < 5; ++i) server.script(PeerMatch{EXCHANGE_PULL, "/one", ""}, PeerAction::withStatus(500));
    telvarSetPref(session, PREF_TIMEOUT, tx(c.preference).c_str());
    listener.timeouts.clear();
    EXPECT_EQ(go(), GO_OK);
    EXPECT_EQ(listener.timeouts, c.timeouts);
  }
}

TEST_F(RunTest, AQuestionIsAskedOnlyOnceItsTimeOutHasPassedAgain) {
  RID set = addSet("one", "One");
  addEntry(set, "a", "testadapter.dll", "cmd=/one;");
  for (int i = 0; i < 6; ++i) server.script(PeerMatch{EXCHANGE_PUSH, "/one", ""}, PeerAction::withStatus(500));
  setTickCountSource(advancingTicks);  // ten seconds a reading
  telvarSetPref(session, PREF_PUSH_TIMEOUT, T("15"));
  EXPECT_EQ(go(), GO_OK);
  // Six failed pushes: a question at every second retry, when more than 15
  // seconds have passed since the loop began or since the last answer.
  EXPECT_EQ(listener.questionValues, (std::vector<std::vector<int>>{{10, 0}, {10, 1}, {10, 2}}));
}

TEST_F(RunTest, AConfigurationFailureAbortsTheRun) {
  RID set = addSet("one", "One");
  addEntry(set, "a");
  // A 498 on the configuration push stops the whole run. The listener hears -310 and then -303,
  // the run ends with status 351 and set one is never exchanged; the -303 goes only to the
  // listener, not into the log.
  server.script(PeerMatch{EXCHANGE_PUSH, "", ""}, PeerAction::withStatus(498));
  EXPECT_EQ(go(), GO_FAILED);
  EXPECT_TRUE(listener.has({LISTEN_ENGINE_ERROR, -310, "KRTC310E: Incompatible SyncClient version"}));
  EXPECT_TRUE(listener.has({LISTEN_ENGINE_ERROR, -303, "KRTC303E: Config sync failed - synchronization aborted."}));
  EXPECT_EQ(listener.heard.back(), (Heard{LISTEN_END, 351, "Synchronization failed"}));
  for (const PeerRequest& r : server.requests()) EXPECT_NE(r.subscription(), "a");
  EXPECT_EQ(log().find("KRTC303E"), std::string::npos);
}

TEST_F(RunTest, ADigestChallengeOnAPushIsAnsweredOnce) {
  // After one digest challenge the push is sent again with the same body and a new Authorization
  // header, and the run succeeds.
  server.script(PeerMatch{EXCHANGE_PUSH, "", ""}, PeerAction::challenge());
  EXPECT_EQ(go(), GO_OK);
  EXPECT_EQ(kinds(), (std::vector<int>{5, 1, 1, 2, 3}));
  std::vector<PeerRequest> requests = server.requests();
  EXPECT_EQ(requests[1].body, requests[2].body);
  EXPECT_NE(requests[1].header("Authorization"), requests[2].header("Authorization"));

  // A second challenge in a row is not answered, and the run fails with -304.
  server.script(PeerMatch{EXCHANGE_PUSH, "", ""}, PeerAction::challenge());
  server.script(PeerMatch{EXCHANGE_PUSH, "", ""}, PeerAction::challenge());
  listener.heard.clear();
  EXPECT_EQ(go(), GO_FAILED);
  EXPECT_TRUE(listener.has({LISTEN_ENGINE_ERROR, -304, "KRTC304E: Authentication failed - synchronization aborted."}));
}

TEST_F(RunTest, TheConfigurationWalksTheServerPaths) {
  // With four nonce requests refused by 404, the configuration tries the first five entries of
  // kServerPaths in order and saves the path preference checked below.
  for (int i = 0; i < 4; ++i) server.script(PeerMatch{EXCHANGE_GET_NONCE, "", ""}, PeerAction::withStatus(404));
  EXPECT_EQ(go(), GO_OK);
  std::vector<std::string> paths;
  for (const PeerRequest& r : server.requests()) paths.push_back(r.path);
  ASSERT_GE(paths.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(paths[static_cast<size_t>(i)], text::toNarrow(engine::kServerPaths[i]));
  tchar path[120];
  EXPECT_EQ(telvarGetPref(session, PREF_SERVER_PATH, path, 120), 0);
  EXPECT_EQ(narrow(path), "/kvoe/com.veskar.gribbnet.adapter.rdb.RDb");
}

TEST_F(RunTest, AWalkThatEndsWithoutSuccessKeepsThePathPreference) {
  telvarSetPref(session, PREF_SERVER_PATH, T("/own/path"));
  // Twelve refusals outlast the walk. The question is answered 2, the run fails, and the path set
  // before the run is still the preference.
  for (int i = 0; i < 12; ++i) server.script(PeerMatch{EXCHANGE_GET_NONCE, "", ""}, PeerAction::withStatus(404));
  setTickCountSource(advancingTicks);
  telvarSetPref(session, PREF_PUSH_TIMEOUT, T("5"));
  listener.questionAnswer = 2;
  EXPECT_EQ(go(), GO_FAILED);
  tchar path[120];
  EXPECT_EQ(telvarGetPref(session, PREF_SERVER_PATH, path, 120), 0);
  EXPECT_EQ(narrow(path), "/own/path");
}

TEST_F(RunTest, ARefusedPathOfAnotherSubscriptionIsRetriedWithoutWalking) {
  RID set = addSet("one", "One");
  addEntry(set, "a", "testadapter.dll", "cmd=/one;");
  // A refused push on a non-configuration subscription's own path is sent again on that path,
  // without walking kServerPaths.
  server.script(PeerMatch{EXCHANGE_PUSH, "/one", ""}, PeerAction::withStatus(404));
  EXPECT_EQ(go(), GO_OK);
  size_t ones = 0;
  for (const PeerRequest& r : server.requests()) {
    if (r.subscription() != "configentry") ones += r.path == "/one";
  }
  EXPECT_EQ(ones, 4u);  // push refused, push again, pull, confirm: all on its own path
}

TEST_F(RunTest, AnAdapterThatCannotBeLoadedFailsItsSet) {
  RID set = addSet("one", "One");
  // An adapter library that cannot be loaded fails its set with -301, which names the library
  // text, and the next set still runs.
  addEntry(set, "a", "../evil.dll");
  RID other = addSet("two", "Two");
  addEntry(other, "b");
  EXPECT_EQ(go(), GO_FAILED);
  EXPECT_TRUE(listener.has({LISTEN_ERROR, -301, "KRTC301E: Failed to load adapter: ../evil.dll"}));
  EXPECT_TRUE(listener.has({LISTEN_EVENT, 321, "id=two;name=Two;signature=sig"}));
}

TEST_F(RunTest, AnAdapterFailureFailsTheSetAndAFlaggedMessageCounts) {
  RID set = addSet("one", "One");
  addEntry(set, "a");
  // The script gives one push, an initial state of -1 and one report during prepare. This first
  // report is heard as adapter error 2, and the run ends GO_ERRORS with 398.
  TestAdapterScript script{};
  script.pushes = 1;
  script.initialState = -1;
  script.reports[0] = TestAdapterReport{"prepare", 1, 1, "flagged", 1};
  script.reportCount = 1;
  reset(&script);
  EXPECT_EQ(go(), GO_ERRORS);
  EXPECT_TRUE(listener.has({LISTEN_ADAPTER_ERROR, 2, "flagged"}));
  EXPECT_TRUE(listener.has({LISTEN_ENGINE_ERROR, 398, "One or more errors have occurred, please check the log."}));

  // The same report with -2 instead is heard as an error and fails the run.
  script.reports[0] = TestAdapterReport{"prepare", 1, -2, "broken", 0};
  reset(&script);
  listener.heard.clear();
  EXPECT_EQ(go(), GO_FAILED);
  EXPECT_TRUE(listener.has({LISTEN_ERROR, -2, "broken"}));
}

TEST_F(RunTest, APrepareThatFailsSilentlyStillFailsTheSubscription) {
  RID set = addSet("one", "One");
  addEntry(set, "a");
  TestAdapterScript script{};
  script.pushes = 1;
  script.initialState = -1;
  // Prepare fails at its first call with -1 and sends no report.
  script.failPrepareAt = 1;
  script.failResult = -1;
  reset(&script);
  EXPECT_EQ(go(T("One"), SYNC_RESUME | SYNC_NO_CONFIG), GO_FAILED);
  std::string calls = journal();
  size_t prepares = 0;
  // Counts every vostPrepareMessage call in the journal.
  for (size_t at = calls.find("vostPrepareMessage"); at != std::string::npos; at = calls.find("vostPrepareMessage", at + 1)) {
    ++prepares;
  }
  EXPECT_EQ(prepares, 1u);  // asked once, not again and again
  EXPECT_TRUE(listener.has({LISTEN_STATUS, 354, "Synchronization of One failed"}));
}

// A subscription left in a state that has no step (failed without a report,
// or a state the engine does not know) ends at once and fails its set,
// instead of turning in its loop until the run is canceled.
TEST_F(RunTest, AStateWithoutAStepEndsTheSubscription) {
  RID set = addSet("one", "One");
  addEntry(set, "a");
  // Each state gets a fresh script, listener log and poll count. Fewer than ten polls shows that
  // the subscription ended by itself, and vostClose shows that the adapter was still closed.
  for (int state : {static_cast<int>(SUBS_FAILED), 9}) {
    SCOPED_TRACE(state);
    TestAdapterScript script{};
    script.pushes = 1;
    script.initialState = state;
    reset(&script);
    listener.heard.clear();
    listener.polls = 0;
    listener.cancelAfterPolls = 100;  // what ends a loop that goes on
    EXPECT_EQ(go(T("One"), SYNC_RESUME | SYNC_NO_CONFIG), GO_FAILED);
    EXPECT_LT(listener.polls, 10);
    EXPECT_TRUE(listener.has({LISTEN_STATUS, 354, "Synchronization of One failed"}));
    EXPECT_NE(std::string(journal()).find("vostClose"), std::string::npos);
    for (const PeerRequest& r : server.requests()) EXPECT_NE(r.subscription(), "a");
  }
}

TEST_F(RunTest, AnInterruptedRunResumesWhereItStopped) {
  RID set = addSet("one", "One");
  RID entryRid = addEntry(set, "a");
  AdapterEntryRecord entry{};
  ASSERT_TRUE(readEntry(session->configStore, entryRid, entry));
  // The resume text stops mid-pull (state=3, session 12, message 4). The run picks up with a pull
  // of message 4 in session 12, keeps what the log held before and logs the resume.
  setField(entry.resume, T("mode=1;state=3;session=12;message=4;"));
  engine::writeEntry(session->configStore, entryRid, entry);
  engine::logLine(session, 2, T("before"));
  EXPECT_EQ(go(), GO_OK);
  std::vector<PeerRequest> requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].kind, EXCHANGE_PULL);
  EXPECT_EQ(requests[0].queryValue("SE"), "12");
  EXPECT_EQ(requests[0].queryValue("NO"), "4");
  std::string text = log();
  EXPECT_NE(text.find("KRTC000I: before"), std::string::npos);
  EXPECT_NE(text.find("KRTC350I: Synchronization resumed"), std::string::npos);
  // The configuration subscription sends nothing in this resumed run.
  for (const PeerRequest& r : requests) EXPECT_NE(r.subscription(), "configentry");
}

// The exchanges of a run share one block that grows with the largest reply:
// replies that grow past it (by a few bytes, or by many), shrink below it
// and grow again each arrive and are applied whole, once.
TEST_F(RunTest, RepliesOfChangingSizesAreEachAppliedWhole) {
  RID set = addSet("one", "One");
  addEntry(set, "a", "testadapter.dll", "cmd=/one;");
  // 40000 sets the block size, 10 shrinks below it, 40020 grows past it by 20 bytes, 70000 grows
  // past it by many and 3000 shrinks again. Each message's data repeats one letter, a for the
  // first.
  const size_t sizes[] = {40000, 10, 40020, 70000, 3000};
  std::vector<PeerNode> messages;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    bool last = i + 1 == std::size(sizes);
    std::string data(sizes[i], static_cast<char>('a' + i));
    messages.push_back(element(TAG_ZANT_MESSAGE, {{ATTR_MESSAGE_ID, std::to_string(i + 1)},
                                                  {ATTR_LAST_MESSAGE, last ? "true" : "false"}},
                               {element(TAG_DATA, {}, {opaqueNode(data)})}));
  }
  server.setPullMessages("a", messages);
  EXPECT_EQ(go(), GO_OK);
  std::vector<std::string> asked;
  for (const PeerRequest& r : server.requests()) {
    // Each request on /one becomes kind:NO. The expected list has one request without NO, one for
    // each message 1 to 5, and one naming 5 at the end.
    if (r.path == "/one") asked.push_back(std::to_string(r.kind) + ":" + r.queryValue("NO"));
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"1:", "2:1", "2:2", "2:3", "2:4", "2:5", "3:5"}));
  std::string calls = journal();
  for (size_t i = 0; i < std::size(sizes); ++i) {
    // Each message id must be applied exactly once.
    std::string line = "vostApplyMessage message_id=" + std::to_string(i + 1);
    size_t at = calls.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    EXPECT_EQ(calls.find(line, at + 1), std::string::npos) << line;
  }
}

// A pull body that is no document, or a document that was cut (the tree
// library closed what the input left open), is a failed pull: asked again,
// never applied, and confirmed only once the whole message has arrived.
struct BadPull {
  const char* name;
  PeerNode content;                                   // the message element's one child
  std::string (*damage)(const std::string& message);  // the body the first pull gets
  friend void PrintTo(const BadPull& c, std::ostream* os) { *os << c.name; }
};

// Bytes per character of the peer's texts.
size_t charBytes() { return peerCharset() == MIBENUM_UTF_16LE ? 2 : 1; }

class BadPullTest : public RunTest, public testing::WithParamInterface<BadPull> {};

TEST_P(BadPullTest, IsAskedForAgainAndAppliedOnlyWhole) {
  RID set = addSet("one", "One");
  addEntry(set, "a", "testadapter.dll", "cmd=/one;");
  // The whole message, which the server serves on the pulls after the damaged one.
  PeerNode message = element(TAG_ZANT_MESSAGE, {{ATTR_MESSAGE_ID, "1"}, {ATTR_LAST_MESSAGE, "true"}},
                             {GetParam().content});
  server.setPullMessages("a", {message});
  PeerAction damaged;
  // Only the first pull gets the damaged body, so the engine must ask again and apply the message
  // when it arrives whole.
  damaged.body = GetParam().damage(encodeWbxml(message));
  server.script(PeerMatch{EXCHANGE_PULL, "/one", ""}, damaged);
  EXPECT_EQ(go(), GO_OK);
  std::vector<int> ones;
  for (const PeerRequest& r : server.requests()) {
    if (r.path == "/one") ones.push_back(r.kind);
  }
  // A push, two pulls and one confirm on the subscription's own path.
  EXPECT_EQ(ones, (std::vector<int>{EXCHANGE_PUSH, EXCHANGE_PULL, EXCHANGE_PULL, EXCHANGE_CONFIRM}));
  std::string calls = journal();
  size_t applied = calls.find("vostApplyMessage");
  EXPECT_NE(applied, std::string::npos);
  EXPECT_EQ(calls.find("vostApplyMessage", applied + 1), std::string::npos);  // once, the whole message
}

// Both messages end with the content element's END and the message's END.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPullTest,
    testing::Values(
        BadPull{"NoDocument", element(TAG_DATA, {}, {opaqueNode("0123456789")}),
                [](const std::string&) { return std::string("\x7f\xff\xff\xff\xff\x0f garbage", 12); }},
        BadPull{"BeforeItsLastEnd", element(TAG_DATA, {}, {opaqueNode("0123456789")}),
                [](const std::string& m) { return m.substr(0, m.size() - 1); }},
        BadPull{"InsideOpaqueData", element(TAG_DATA, {}, {opaqueNode("0123456789")}),
                [](const std::string& m) { return m.substr(0, m.size() - 2 - 5); }},
        BadPull{"InsideAnInlineString", element(TAG_DESCRIPTION, {}, {textNode("abcdef")}),
                [](const std::string& m) { return m.substr(0, m.size() - 2 - charBytes() - 3 * charBytes()); }}),
    [](const testing::TestParamInfo<BadPull>& param) { return std::string(param.param.name); });

// A pull answered with a document whose header declares a charset this
// build cannot take its texts from (the CE build reads only its own UTF-16,
// the desktop build anything but UTF-16) fails for good: nothing applied,
// nothing confirmed, and the log says which charset.
struct ForeignCharset {
  // MIB number of the declared charset; it also appears in the expected error text.
  int charset;
  std::string bytes;  // its multi-byte number in the header
  friend void PrintTo(const ForeignCharset& c, std::ostream* os) { *os << c.charset; }
};

// Charsets other than the peer's: for a UTF-16LE peer, three others; for any other peer, both
// UTF-16 byte orders. Each comes with the bytes that replace the charset in the header.
std::vector<ForeignCharset> foreignCharsets() {
  if (peerCharset() == MIBENUM_UTF_16LE) {
    return {{MIBENUM_WINDOWS_1252, "\x91\x4c"}, {MIBENUM_UTF_16BE, "\x87\x75"}, {MIBENUM_UTF_8, "\x6a"}};
  }
  return {{MIBENUM_UTF_16LE, "\x87\x76"}, {MIBENUM_UTF_16BE, "\x87\x75"}};
}

class ForeignCharsetTest : public RunTest, public testing::WithParamInterface<ForeignCharset> {};

TEST_P(ForeignCharsetTest, FailsThePullWithoutApplyingOrConfirming) {
  RID set = addSet("one", "One");
  addEntry(set, "a", "testadapter.dll", "cmd=/one;");
  PeerNode message = element(TAG_ZANT_MESSAGE, {{ATTR_MESSAGE_ID, "1"}, {ATTR_LAST_MESSAGE, "true"}},
                             {element(TAG_DESCRIPTION, {{ATTR_NAME, "abc"}}, {textNode("text")})});
  const std::string ours = encodeWbxml(message);
  // The assertion proves the peer's charset takes exactly the two header bytes the splice below
  // replaces.
  ASSERT_EQ(wbxmlCharset(ours.substr(0, 5)), peerCharset());  // version, public id, a two-byte charset
  PeerAction foreign;
  // Keeps bytes 0 and 1, puts the foreign charset bytes where bytes 2 and 3 were, and keeps the
  // rest; a one-byte replacement makes the body one byte shorter.
  foreign.body = ours.substr(0, 2) + GetParam().bytes + ours.substr(4);
  server.script(PeerMatch{EXCHANGE_PULL, "/one", ""}, foreign);

  EXPECT_EQ(go(), GO_FAILED);
  std::string text = "KRTC603E: Failed to receive reply: the reply's charset " +
                     std::to_string(GetParam().charset) + " cannot be read";
  // The error text names the charset number, and the same text must appear in the log.
  EXPECT_TRUE(listener.has({LISTEN_ENGINE_ERROR, -603, text})) << testing::PrintToString(listener.heard);
  EXPECT_NE(log().find(text), std::string::npos);
  std::vector<int> ones;
  for (const PeerRequest& r : server.requests()) {
    if (r.path == "/one") ones.push_back(r.kind);
  }
  EXPECT_EQ(ones, (std::vector<int>{EXCHANGE_PUSH, EXCHANGE_PULL}));  // asked once, never confirmed
  EXPECT_EQ(std::string(journal()).find("vostApplyMessage"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignCharsetTest, testing::ValuesIn(foreignCharsets()),
                         [](const testing::TestParamInfo<ForeignCharset>& param) {
                           return std::to_string(param.param.charset);
                         });

TEST_F(RunTest, EncryptedBodiesTravelBothWays) {
  // The configuration subscription encrypts with DES ("en=1").
  AdapterEntryRecord config{};
  ASSERT_TRUE(readEntry(session->configStore, configEntry, config));
  // cmd=/enc gives the configuration its own path, and en=1 turns on body encryption.
  setField(config.comm, T("cmd=/enc;en=1;"));
  engine::writeEntry(session->configStore, configEntry, config);
  PeerNode message = element(TAG_ZANT_MESSAGE, {{ATTR_MESSAGE_ID, "1"}, {ATTR_LAST_MESSAGE, "true"}});
  server.setPullMessages("configentry", {message});
  // The server encrypts and decrypts bodies with the key derived from the password secret.
  server.setBodyKey(peerPasswordKey("secret", 1));
#if TELVAR_CE
  // The CE build has no encryption: the exchange is refused before sending.
  EXPECT_EQ(go(), GO_FAILED);
  EXPECT_TRUE(listener.has({LISTEN_ENGINE_ERROR, -308, "KRTC308E: Encryption not available"}));
  for (const PeerRequest& r : server.requests()) EXPECT_NE(r.kind, EXCHANGE_PUSH);
#else
  EXPECT_EQ(go(), GO_OK);
  const PeerRequest* push = nullptr;
  std::vector<PeerRequest> requests = server.requests();
  for (const PeerRequest& r : requests) {
    if (r.path == "/enc" && r.kind == EXCHANGE_PUSH) push = &r;
  }
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->queryValue("EN"), "1");
  // The body is sent in whole 8-byte blocks, and padding adds 1 to 8 bytes: a 100-byte plain body
  // becomes 104 bytes, and a 96-byte one becomes 104 as well.
  EXPECT_EQ(push->body.size() % 8, 0u);
  EXPECT_EQ(push->body.size(), (push->plainBody.size() / 8) * 8 + 8);
  // Content-length counts the encrypted bytes, not the plain ones.
  EXPECT_EQ(push->header("Content-length"), std::to_string(push->body.size()));
  ASSERT_NE(push->message(), nullptr);
  EXPECT_NE(std::string(journal()).find("vostApplyMessage message_id=1 last_message=true"), std::string::npos);
  // 272 + 2 * 256 gives a key file of 784 bytes.
  EXPECT_EQ(folder.read(dataFile("PKSTE1")).size(), 272u + 2 * 256u);  // the two keys derived from the password

  // A server that holds another key answers 499: the key is wrong.
  server.setBodyKey(peerPasswordKey("other", 1));
  listener.heard.clear();
  EXPECT_EQ(go(), GO_FAILED);
  EXPECT_TRUE(listener.has({LISTEN_ENGINE_ERROR, -306,
                            "KRTC306E: Authentication failed (invalid encryption key) - synchronization aborted."}));
#endif
}

#if !TELVAR_CE
TEST_F(RunTest, AKeyFromTheServerIsSavedAndUsedOnlyWhenWhole) {
  RID set = addSet("one", "One");
  RID entryRid = addEntry(set, "a", "testadapter.dll", "cmd=/key;");
  AdapterEntryRecord entry{};
  ASSERT_TRUE(readEntry(session->configStore, entryRid, entry));
  // keyNeeded 1 makes the run take its key from the server, and encryption 3 needs 24 bytes.
  entry.keyNeeded = 1;
  entry.encryption = 3;  // triple DES: a 24-byte key
  setField(entry.target, T("RIVO2_target"));
  engine::writeEntry(session->configStore, entryRid, entry);

  // A key shorter than 24 bytes fails the run, leaves keyNeeded at 1 and sends no push.
  server.setKey("short key");
  EXPECT_EQ(go(T("One"), SYNC_RESUME | SYNC_NO_CONFIG), GO_FAILED);
  ASSERT_TRUE(readEntry(session->configStore, entryRid, entry));
  EXPECT_EQ(entry.keyNeeded, 1);
  for (const PeerRequest& r : server.requests()) EXPECT_NE(r.kind, EXCHANGE_PUSH);

  // A key of exactly 24 characters is accepted, and the server encrypts bodies with the same key.
  const std::string key = "abcdefghijklmnopqrstuvwx";
  server.setKey(key);
  server.setBodyKey(key);
  listener.heard.clear();
  EXPECT_EQ(go(T("One"), SYNC_RESUME | SYNC_NO_CONFIG), GO_OK);
  // No engine error or error of any kind may be heard in this run.
  for (const Heard& h : listener.heard) {
    if (h.kind == LISTEN_ENGINE_ERROR || h.kind == LISTEN_ERROR) ADD_FAILURE() << h;
  }
  ASSERT_TRUE(readEntry(session->configStore, entryRid, entry));
  EXPECT_EQ(entry.keyNeeded, 0);
  const PeerRequest* push = nullptr;
  std::vector<PeerRequest> requests = server.requests();
  for (const PeerRequest& r : requests) {
    if (r.kind == EXCHANGE_PUSH) push = &r;
  }
  ASSERT_NE(push, nullptr);
  EXPECT_NE(push->message(), nullptr);  // the server decrypted it with the key it sent
  // The key is then found for the target RIVO2_target with encryption 3.
  EXPECT_EQ(telvarIsEncryptKey(session, T("RIVO2_target"), 0, 3), 1);
}
#endif

TEST_F(RunTest, AnUnreachableServerReportsWithoutLogging) {
  // A host under the reserved .invalid domain never resolves, and -609 is the only thing the
  // listener hears.
  telvarSetPref(session, PREF_SERVER, T("no-such-host.invalid"));
  EXPECT_EQ(go(), GO_FAILED);
  EXPECT_EQ(listener.heard, (std::vector<Heard>{{LISTEN_ENGINE_ERROR, -609, "KRTC609E: Failed to resolve hostname"}}));
}

TEST_F(RunTest, AnExchangeWaitsItsWholeTimeOutAlsoPast32BitsOfMilliseconds) {
  // 4294968 seconds are 4294968000 milliseconds: 704 once cut to 32 bits,
  // which would not wait for a reply 300 ms away at all.
  PeerAction slow = PeerAction::withStatus(200);
  slow.delay = std::chrono::milliseconds(300);
  server.script(PeerMatch{EXCHANGE_CONFIRM, "", ""}, slow);
  int error = 0;
  // The exchange is called directly: the test opens the connection itself and gives the context
  // only the session.
  session->connection = xptOpen(session->prefs.serverAddress, &error);
  ASSERT_NE(session->connection, nullptr);
  engine::SubscriptionContext context;
  context.session = session;
  engine::ExchangeReply reply;
  // The confirm's reply is held back 300 ms; the exchange must still return 0 after exactly one
  // request.
  EXPECT_EQ(engine::httpExchange(context, EXCHANGE_CONFIRM, std::string(), &reply, 4294968), 0);
  EXPECT_EQ(server.requests().size(), 1u);
  xptClose(&session->connection);
}

}  // namespace
