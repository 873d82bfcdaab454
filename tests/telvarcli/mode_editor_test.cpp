// The mode editor of telvarcli, driven through pipes, over a configuration
// store that holds three subscription sets besides the configuration set.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli_process.h"
#include "corvane.h"
#include "screens.h"
#include "support/scratch_folder.h"
#include "telvare.h"
#include "text.h"

namespace {

class ModeEditorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The engine creates "CONFIG1" with the configuration set.
    telvarClose(telvarOpen());
    store = confOpenDB(CONFIG_STORE_NAME);
    ASSERT_NE(store, nullptr);
  }
  void TearDown() override {
    if (store != nullptr) confCloseDB(store);
  }

  // Appends a set with one subscription of the same mode character.
  void addSet(const char* id, const char* displayName, char mode) {
    JobRecord job{};
    job.kind = JOB_KIND;
    job.mode = mode;
    text::copyBounded(job.id, sizeof job.id, id);
    text::copyBounded(job.name, sizeof job.name, displayName);
    text::copyBounded(job.signature, sizeof job.signature, "files");
    job.resumeRID = -1;
    uint8_t jobBytes[JOB_RECORD_SIZE];
    encodeJobRecord(job, jobBytes);
    RID rid = confAddTailJob(store, jobBytes, sizeof jobBytes);
    ASSERT_GE(rid, 0);

    AdapterEntryRecord entry{};
    entry.kind = ADAPTER_ENTRY_KIND;
    entry.mode = mode;
    entry.origin = '2';
    text::copyBounded(entry.id, sizeof entry.id, id);
    text::copyBounded(entry.name, sizeof entry.name, displayName);
    uint8_t entryBytes[ADAPTER_ENTRY_RECORD_SIZE];
    encodeAdapterEntryRecord(entry, entryBytes);
    ASSERT_GE(confAddTailAdapterEntry(store, entryBytes, sizeof entryBytes, rid), 0);
  }

  void closeStore() {
    confCloseDB(store);
    store = nullptr;
  }

  // Every set's mode value by display name, as the engine gives it.
  std::map<std::string, int> modes() {
    std::map<std::string, int> result;
    SyncSession* session = telvarOpen();
    char name[30], displayName[20], type[20];
    int mode = -1;
    for (int more = telvarGetFirstApp(session, name, displayName, type, &mode); more != 0;
         more = telvarGetNextApp(session, name, displayName, type, &mode)) {
      result[displayName] = mode;
    }
    telvarClose(session);
    return result;
  }

  static std::string setScreen(const std::string& displayName, const std::string& mode) {
    return "Current sync. mode for '" + displayName + "' is " + mode + "\n" + kModeChoices + kScreenEnd;
  }

  ScratchFolder folder;
  RecordStore* store = nullptr;
};

TEST_F(ModeEditorTest, ChosenModesAreSetUntilDone) {
  addSet("alpha", "Alpha", 'S');
  addSet("beta", "Beta", 'R');
  addSet("gamma", "Gamma", 'S');
  addSet("delta", "Delta", 'S');
  closeStore();

  // Alpha: the last character a (skip); Beta: Enter keeps refresh; Gamma: e
  // ends the editor, so Gamma and Delta stay as they are.
  CliResult run = runTelvarcli("2\nca\n\ne\n5\n");
  EXPECT_EQ(run.output, kStart + kMenu + kScreenEnd + kSetsHead + setScreen("Alpha", "Synchronize") +
                            setScreen("Beta", "Refresh") + setScreen("Gamma", "Synchronize") + kMenu + kExiting);
  std::map<std::string, int> expected = {
      {"Configuration", SYNC_REFRESH}, {"Alpha", SYNC_SKIP}, {"Beta", SYNC_REFRESH},
      {"Gamma", SYNC_SYNCHRONIZE},     {"Delta", SYNC_SYNCHRONIZE},
  };
  EXPECT_EQ(modes(), expected);
}

TEST_F(ModeEditorTest, EveryChoiceLetterSetsItsMode) {
  addSet("alpha", "Alpha", 'S');
  addSet("beta", "Beta", 'N');
  addSet("gamma", "Gamma", 'N');
  closeStore();

  CliResult run = runTelvarcli("2\nc\nb\nxyz\n2\n\n\n\n5\n");
  std::map<std::string, int> expected = {
      {"Configuration", SYNC_REFRESH}, {"Alpha", SYNC_REFRESH}, {"Beta", SYNC_SYNCHRONIZE}, {"Gamma", SYNC_SKIP}};
  EXPECT_EQ(modes(), expected);
  // The second visit shows the modes set by the first.
  EXPECT_NE(run.output.find(setScreen("Alpha", "Refresh") + setScreen("Beta", "Synchronize") +
                            setScreen("Gamma", "Skip")),
            std::string::npos)
      << run.output;
}

}  // namespace
