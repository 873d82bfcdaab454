// Prepares the configuration store "CONFIG1" in the test's working folder
// before a run of the program: the engine creates it with the configuration
// set, and a test adds sets or changes the configuration subscription.
#ifndef TELVAR_TESTS_TELVARCLI_CONFIG_FIXTURE_H
#define TELVAR_TESTS_TELVARCLI_CONFIG_FIXTURE_H

#include <gtest/gtest.h>

#include "common/corvane.h"
#include "common/telvare.h"
#include "common/text.h"

class ConfigFixture {
 public:
  ConfigFixture() {
    telvarClose(telvarOpen());
    store_ = confOpenDB(CONFIG_STORE_NAME);
    if (store_ == nullptr) ADD_FAILURE() << "CONFIG1 cannot be opened";
  }
  ~ConfigFixture() { close(); }
  ConfigFixture(const ConfigFixture&) = delete;
  ConfigFixture& operator=(const ConfigFixture&) = delete;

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
    RID rid = confAddTailJob(store_, jobBytes, sizeof jobBytes);
    ASSERT_GE(rid, 0);

    AdapterEntryRecord entry{};
    entry.kind = ADAPTER_ENTRY_KIND;
    entry.mode = mode;
    entry.origin = '2';
    text::copyBounded(entry.id, sizeof entry.id, id);
    text::copyBounded(entry.name, sizeof entry.name, displayName);
    uint8_t entryBytes[ADAPTER_ENTRY_RECORD_SIZE];
    encodeAdapterEntryRecord(entry, entryBytes);
    ASSERT_GE(confAddTailAdapterEntry(store_, entryBytes, sizeof entryBytes, rid), 0);
  }

  // Replaces the adapter parameters and the Digest flag of the
  // configuration subscription.
  void setConfigurationSubscription(const char* adapterParameters, uint8_t digest) {
    RID rid = confGetHeadAdapterEntryRID(store_, confGetHeadJobRID(store_));
    ASSERT_GE(rid, 0);
    uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
    ASSERT_EQ(confGetAdapterEntryAt(store_, bytes, sizeof bytes, rid), static_cast<int>(sizeof bytes));
    AdapterEntryRecord entry{};
    decodeAdapterEntryRecord(bytes, entry);
    text::copyBounded(entry.adapter, sizeof entry.adapter, adapterParameters);
    entry.digest = digest;
    encodeAdapterEntryRecord(entry, bytes);
    ASSERT_EQ(confUpdateAdapterEntryAt(store_, bytes, sizeof bytes, rid), 0);
  }

  // Closes the store, so that the program finds it as it was left.
  void close() {
    if (store_ != nullptr) confCloseDB(store_);
    store_ = nullptr;
  }

 private:
  RecordStore* store_ = nullptr;
};

#endif
