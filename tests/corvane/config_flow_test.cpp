// The configuration adapter's flow: the request, the stores it opens, the
// server's error list, the last message, the sweep with its exceptions, and
// a download that failed, which removes nothing the server may still hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/corvane/config_adapter_fixture.h"

namespace {

class FlowTest : public ConfigAdapterTest {
 protected:
  // A message whose error list holds one ERROR with the code.
  static PeerNode errorMessage(const std::string& code, const char* lastMessage) {
    PeerNode message = errorListMessage(code);
    if (lastMessage != nullptr) message.set(ATTR_LAST_MESSAGE, lastMessage);
    return message;
  }

  // CONFIG1: the configuration job, a job the server keeps with one entry it
  // keeps and one it drops (the job's resume point), a job the server
  // drops, and the five Palm database jobs in odd letter cases. MISC1: one
  // record. FILES1: an entry the server keeps, one it drops, and a
  // superseded copy ('D').
  void seedStores() {
    RID kept = addJob(job("kept"));
    addEntry(kept, entry("stays"));
    RID dropped = addEntry(kept, entry("goes"));
    JobRecord keptJob = job("kept");
    keptJob.resumeRID = dropped;
    updateJob(kept, keptJob);
    RID gone = addJob(job("gone"));
    addEntry(gone, entry("with"));
    for (const char* palm : {"addressdb", "DATEDB", "MailDB", "memoDB", "todoDB"}) addEntry(addJob(job(palm)), entry("p"));
    addMisc(misc("stays", "T", "X"));
    addFile(file("kept", "kept.txt", "T1"));
    addFile(file("dropped", "dropped.txt", "T1"));
    addFile(file("", "superseded.txt", "T0", 'D'));
  }
  // What the server holds of that: the kept job with its kept entry, and
  // the kept file entry.
  static PeerConfiguration keptConfiguration() {
    PeerConfiguration configuration;
    configuration.jobs.push_back({{{"id", "kept"}}, {{{"id", "stays"}}}});
    configuration.files.push_back({{"id", "kept"}, {"target", "kept.txt"}, {"timestamp", "T1"}});
    return configuration;
  }
  static const char* seededListing() {
    return "J:configjob E:configentry J:kept E:stays E:goes J:gone E:with J:addressdb E:p J:DATEDB E:p "
           "J:MailDB E:p J:memoDB E:p J:todoDB E:p";
  }
  std::vector<std::string> fileIds() {
    std::vector<std::string> out;
    for (const FileEntryRecord& r : fileRecords()) out.push_back(narrow(r.id));
    return out;
  }
};

TEST_F(FlowTest, TheRequestFollowsTheMode) {
  struct Case {
    int mode;
    int result;
    int tag;  // 0: nothing added
  };
  const Case cases[] = {{2, 1, TAG_REFRESH}, {1, 1, TAG_SYNCHRONIZE}, {0, -1, 0}, {3, -1, 0}, {-1, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    reports_.clear();
    void* adapter = start(c.mode);
    Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
    Node* message = nodeCreate(document, NODE_ELEMENT, TAG_ZANT_MESSAGE);
    nodeAppendChild(document, message);
    nodeAppendChild(message, nodeCreate(document, NODE_ELEMENT, TAG_DESCRIPTION));
    EXPECT_EQ(vostPrepareMessage(adapter, message, 512), c.result);
    List* children = nodeChildren(message);
    if (c.tag != 0) {
      ASSERT_EQ(listCount(children), 2);
      Node* request = nodeLastChild(message);
      EXPECT_EQ(nodeTag(request), c.tag);
      EXPECT_FALSE(nodeHasChildren(request));
      ASSERT_EQ(amapCount(nodeAttributes(request)), 1);
      EXPECT_EQ(text::toNarrow(text::tstring_view(nodeGetAttribute(request, ATTR_ID))), "1");
      EXPECT_TRUE(reports_.empty());
    } else {
      EXPECT_EQ(listCount(children), 1);
      EXPECT_EQ(reports_, (std::vector<Report>{{-2, "KRTC103E: Enexpected sync mode", 0}}));
    }
    nodeDestroy(document);
    close(adapter);
  }
}

// A configuration download never resumes in the middle.
TEST_F(FlowTest, InitializeStartsEveryDownloadAnew) {
  for (int16_t state : {SUBS_NEW, SUBS_PUSH, SUBS_PULL, SUBS_CONFIRM, SUBS_FAILED}) {
    void* adapter = vostOpen();
    ResumeRecord resume{12, 1, state, 4, {}};
    EXPECT_EQ(vostInitialize(adapter, &resume, T("id=configentry;st=;op="), T("")), 0);
    EXPECT_EQ(resume.state, SUBS_NEW);
    EXPECT_EQ(resume.message, 4);
    EXPECT_EQ(resume.session, 12);
    vostClose(adapter);
  }
}

TEST_F(FlowTest, MissingStoresAreCreated) {
  for (const tchar* name : {CONFIG_STORE_NAME, MISC_STORE_NAME, FILES_STORE_NAME}) ASSERT_EQ(confDestroyDB(name), 0);
  start();
  for (const std::string name : {"CONFIG1", "MISC1", "FILES1"}) EXPECT_TRUE(std::filesystem::exists(filePath(name)));
  const std::pair<const tchar*, unsigned> sizes[] = {{CONFIG_STORE_NAME, ADAPTER_ENTRY_RECORD_SIZE},
                                                     {MISC_STORE_NAME, MISC_RECORD_SIZE},
                                                     {FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE}};
  for (const auto& [name, size] : sizes) {
    RawStore raw(fileBytes(text::toNarrow(text::tstring_view(name))));
    EXPECT_EQ(raw.recordSize(), static_cast<int32_t>((size + 127) / 128 * 128));
  }
  EXPECT_TRUE(reports_.empty());
}

// A store that can be neither opened nor created is reported, and the
// adapter goes on without it: a later message touches no absent store.
TEST_F(FlowTest, AStoreThatCannotBeOpenedIsReportedAndLeftAlone) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {{"CONFIG1", "KRTC100E: Failed to open Config DB"},
                        {"MISC1", "KRTC101E: Failed to open Misc DB"},
                        {"FILES1", "KRTC102E: Failed to open File DB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports_.clear();
    std::filesystem::rename(filePath(c.name), filePath("saved"));
    std::filesystem::create_directory(filePath(c.name));
    void* adapter = vostOpen();
    vostSetListener(adapter, this, &ConfigAdapterTest::listen);
    ResumeRecord resume{1, 2, SUBS_NEW, 1, {}};
    EXPECT_EQ(vostInitialize(adapter, &resume, T(""), T("")), -1);
    EXPECT_EQ(reports_, (std::vector<Report>{{-2, c.message, 0}}));
    PeerConfiguration configuration = keptConfiguration();
    configuration.misc.push_back({{"name", "T"}});
    EXPECT_EQ(apply(adapter, configurationMessages(configuration, 1)[0]), 0);
    vostClose(adapter);
    std::filesystem::remove(filePath(c.name));
    std::filesystem::rename(filePath("saved"), filePath(c.name));
  }
}

TEST_F(FlowTest, ServerErrorCodesBecomeMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"zant.invalid_user/password", "KRTC107E: Server reported invalid user or password"},
      {"zant.no_permission_to_sync", "KRTC108E: Server reported user or device not enabled"},
      {"zant.invalid_deviceName/uniqueId", "KRTC109E: Server reported invalid device ID"},
      {"zant.client_registration_failed", "KRTC110E: Server failed to register this client"},
      {"zant.device_registration_failed", "KRTC111E: Server failed to register this device"},
      {"zant.device_does_not_belong_to_client",
       "KRTC112E: Server reported this device is not registered to this client"},
      {"zant.new_client_registered", "KRTC113E: Server reported new client must be enabled first"},
      {"zant.unhandled_exception", "KRTC114E: Server encountered an unexpected error"},
      {"ZANT.NO_PERMISSION_TO_SYNC", "ZANT.NO_PERMISSION_TO_SYNC"},
      {"zant.something_else", "zant.something_else"},
  };
  for (const auto& [code, message] : cases) {
    SCOPED_TRACE(code);
    reports_.clear();
    void* adapter = start();
    EXPECT_EQ(apply(adapter, errorMessage(code, "false")), -1);
    EXPECT_EQ(reports_, (std::vector<Report>{{-2, message, 0}}));
    close(adapter);
  }
}

// Only the first ERROR that carries a code is reported, and the rest of
// that message is not applied; an error list without one changes nothing.
TEST_F(FlowTest, OneListenerCallPerFailedMessage) {
  PeerConfiguration configuration = keptConfiguration();
  PeerNode failed = configurationMessages(configuration, 1)[0];
  failed.set(ATTR_LAST_MESSAGE, "false");
  failed.children.insert(failed.children.begin(),
                         element(TAG_ERROR_LIST, {},
                                 {element(TAG_DATA), element(TAG_ERROR, {{ATTR_MESSAGE, "no code"}}),
                                  element(TAG_ERROR, {{ATTR_ERROR, "zant.unhandled_exception"}}),
                                  element(TAG_ERROR, {{ATTR_ERROR, "zant.new_client_registered"}})}));
  void* adapter = start();
  EXPECT_EQ(apply(adapter, failed), -1);
  EXPECT_EQ(apply(adapter, errorMessage("zant.invalid_user/password", "false")), -1);
  EXPECT_EQ(reportTexts(), (std::vector<std::string>{"KRTC114E: Server encountered an unexpected error",
                                                     "KRTC107E: Server reported invalid user or password"}));
  EXPECT_EQ(configListing(), "J:configjob E:configentry");
  close(adapter);

  reports_.clear();
  PeerNode harmless = configurationMessages(configuration, 1)[0];
  harmless.children.insert(harmless.children.begin(),
                           element(TAG_ERROR_LIST, {}, {element(TAG_ERROR), element(TAG_DATA, {{ATTR_ERROR, "x"}})}));
  adapter = start();
  EXPECT_EQ(apply(adapter, harmless), 0);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(configListing(), "J:configjob E:configentry J:kept E:stays");
}

// After the last message the sweep removes what the server no longer sends:
// marked jobs with their entries, marked entries of kept jobs, marked file
// entries and superseded copies. The first job, the Palm database jobs and
// every misc record stay; the local files stay too.
TEST_F(FlowTest, TheSweepRemovesWhatTheServerNoLongerSends) {
  seedStores();
  std::ofstream(filePath("dropped.txt")) << "local";
  ASSERT_EQ(configListing(), seededListing());
  PeerConfiguration configuration = keptConfiguration();
  configuration.misc.push_back({{"adapterEntryID", "stays"}, {"name", "U"}});
  download(configuration, 2);
  EXPECT_EQ(configListing(),
            "J:configjob E:configentry J:kept E:stays J:addressdb E:p J:DATEDB E:p J:MailDB E:p J:memoDB E:p "
            "J:todoDB E:p");
  EXPECT_EQ(storedJob("kept").resumeRID, -1);  // it named the removed entry
  EXPECT_EQ(fileIds(), (std::vector<std::string>{"kept"}));
  std::vector<MiscRecord> misc = miscRecords();
  ASSERT_EQ(misc.size(), 2u);
  EXPECT_EQ(misc[0].sweepMark, 1);
  EXPECT_TRUE(std::filesystem::exists(filePath("dropped.txt")));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(FlowTest, AResumePointOnAKeptEntryStays) {
  RID kept = addJob(job("kept"));
  RID stays = addEntry(kept, entry("stays"));
  addEntry(kept, entry("goes"));
  JobRecord keptJob = job("kept");
  keptJob.resumeRID = stays;
  updateJob(kept, keptJob);
  download(keptConfiguration());
  EXPECT_EQ(configListing(), "J:configjob E:configentry J:kept E:stays");
  EXPECT_EQ(storedJob("kept").resumeRID, stays);
}

// A section that never came leaves its records alone; marks left by an
// earlier download that ended early are cleared by the first message.
TEST_F(FlowTest, ASectionThatNeverCameIsLeftAlone) {
  seedStores();
  updateJob(configRecord("gone", true).rid, job("gone", 'S', 1));
  addEntry(confGetHeadJobRID(store(CONFIG_STORE_NAME)), entry("marked", 'R', 1));
  addMisc(misc("old", "M", "X", 'O', 1));
  void* adapter = start();
  EXPECT_EQ(apply(adapter, replyMessage({element(TAG_REFRESH_RESULT)}).set(ATTR_LAST_MESSAGE, "TRUE")), 0);
  std::string seeded = seededListing();
  EXPECT_EQ(configListing(), seeded.insert(seeded.find(" J:kept"), " E:marked"));
  EXPECT_EQ(fileIds(), (std::vector<std::string>{"kept", "dropped"}));  // only the superseded copy went
  for (const ConfigRecord& r : configRecords()) {
    tchar mark = r.isJob() ? r.job.sweepMark : r.entry.sweepMark;
    // The configuration job's entries are never touched.
    EXPECT_EQ(mark, narrow(r.entry.id) == "marked" ? 1 : 0) << narrow(r.job.id) << narrow(r.entry.id);
  }
  for (const MiscRecord& r : miscRecords()) EXPECT_EQ(r.sweepMark, 0);
}

// A section that comes in several messages is marked once: what the first
// message merged is not marked again by the second.
TEST_F(FlowTest, ASectionOverSeveralMessagesIsMarkedOnce) {
  seedStores();
  PeerConfiguration configuration = keptConfiguration();
  configuration.jobs.push_back({{{"id", "new"}}, {{{"id", "e"}}}});
  configuration.files.push_back({{"id", "dropped"}, {"target", "dropped.txt"}, {"timestamp", "T1"}});
  download(configuration, 4);
  EXPECT_EQ(configListing(),
            "J:configjob E:configentry J:kept E:stays J:addressdb E:p J:DATEDB E:p J:MailDB E:p J:memoDB E:p "
            "J:todoDB E:p J:new E:e");
  EXPECT_EQ(fileIds(), (std::vector<std::string>{"kept", "dropped"}));
}

TEST_F(FlowTest, TheLastMessageIsTheOneNotMarkedFalse) {
  struct Case {
    const char* lastMessage;  // NULL: no attribute
    bool swept;
  };
  const Case cases[] = {{nullptr, true}, {"true", true}, {"TRUE", true}, {"false", false}, {"no", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastMessage != nullptr ? c.lastMessage : "(none)");
    ASSERT_GT(confEmptyDB(store(FILES_STORE_NAME)), 0);
    addFile(file("dropped", "dropped.txt", "T1"));
    void* adapter = start();
    PeerConfiguration configuration;
    configuration.files.push_back({{"id", "kept"}});
    PeerNode message = configurationMessages(configuration, 1)[0];
    message.attributes.clear();
    if (c.lastMessage != nullptr) message.set(ATTR_LAST_MESSAGE, c.lastMessage);
    EXPECT_EQ(apply(adapter, message), 0);
    std::vector<std::string> expected = {"dropped", "kept"};
    if (c.swept) expected.erase(expected.begin());
    EXPECT_EQ(fileIds(), expected);
    close(adapter);
  }
}

// A download during which anything failed (an error list in a later
// message, a value cut to its field) removes nothing by its marks: only the
// superseded copies go.
TEST_F(FlowTest, AFailedDownloadRemovesNothingTheServerMayStillHold) {
  struct Case {
    const char* name;
    std::vector<PeerNode> messages;
  };
  PeerConfiguration partial;
  partial.jobs.push_back({{{"id", "kept"}}, {{{"id", "stays"}}}});
  PeerNode first = configurationMessages(partial, 1)[0];
  first.set(ATTR_LAST_MESSAGE, "false");
  PeerConfiguration cut = keptConfiguration();
  cut.jobs[0].properties.push_back({"name", std::string(25, 'n')});
  const Case cases[] = {
      {"error list in the last message", {first, errorMessage("zant.unhandled_exception", "true")}},
      {"error list in the first message",
       {errorMessage("zant.unhandled_exception", "false"), configurationMessages(keptConfiguration(), 1)[0]}},
      {"value cut", configurationMessages(cut, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const tchar* name : {CONFIG_STORE_NAME, FILES_STORE_NAME}) ASSERT_GT(confEmptyDB(store(name)), 0);
    RID configJob = addJob(job("configjob", 'R'));
    addEntry(configJob, entry("configentry", 'R'));
    seedStores();
    reports_.clear();
    void* adapter = start();
    for (const PeerNode& message : c.messages) apply(adapter, message);
    close(adapter);
    EXPECT_EQ(reports_.size(), 1u);
    EXPECT_EQ(configListing(), seededListing());
    EXPECT_EQ(fileIds(), (std::vector<std::string>{"kept", "dropped"}));
  }
}

// Without a listener failures are not heard, but still count.
TEST_F(FlowTest, AMissingListenerIsNeverCalled) {
  seedStores();
  void* adapter = vostOpen();
  ResumeRecord resume{1, 7, SUBS_NEW, 1, {}};
  EXPECT_EQ(vostInitialize(adapter, &resume, T(""), T("")), 0);
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  Node* message = nodeCreate(document, NODE_ELEMENT, TAG_ZANT_MESSAGE);
  EXPECT_EQ(vostPrepareMessage(adapter, message, 0), -1);
  nodeDestroy(document);
  EXPECT_EQ(apply(adapter, errorMessage("zant.unhandled_exception", "true")), 0);
  vostClose(adapter);
  EXPECT_EQ(configListing(), seededListing());
  EXPECT_EQ(vostClose(nullptr), 0);
  EXPECT_EQ(vostApplyMessage(nullptr, nullptr), -1);
}

}  // namespace
