// A fixture for the configuration adapter's tests: each test runs in a
// fresh folder whose "CONFIG1" holds the configuration job and its entry,
// as the engine creates them. The adapter is driven through its entry
// points in the engine's order; reply messages are built as the sync server
// builds them (tests/peer), encoded as WBXML and parsed back into trees as
// the engine parses pulled replies. Every listener call is recorded.
#ifndef TELVAR_TESTS_CORVANE_CONFIG_ADAPTER_FIXTURE_H
#define TELVAR_TESTS_CORVANE_CONFIG_ADAPTER_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/adapter_plugin_scaffold.h"  // declares the vost* entry points
#include "common/codepages.h"
#include "common/corvane.h"
#include "common/dorrit.h"
#include "tests/peer/server_content.h"
#include "tests/corvane/store_fixture.h"
#include "common/text.h"

inline text::tstring tx(const std::string& utf8) { return text::fromNarrow(utf8); }

template <size_t N>
std::string narrow(const tchar (&field)[N]) {
  return text::toNarrow(text::tstring_view(field, text::boundedLength(field, N)));
}

struct Report {
  int code;
  std::string text;
  int flags;
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "{" << r.code << ", \"" << r.text << "\", " << r.flags << "}";
}

// One record of "CONFIG1": a job or an adapter entry.
struct ConfigRecord {
  RID rid = -1;
  JobRecord job{};
  AdapterEntryRecord entry{};
  bool isJob() const { return job.kind == JOB_KIND; }
};

class ConfigAdapterTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(confCreateDB(CONFIG_STORE_NAME, ADAPTER_ENTRY_RECORD_SIZE), 0);
    ASSERT_EQ(confCreateDB(MISC_STORE_NAME, MISC_RECORD_SIZE), 0);
    ASSERT_EQ(confCreateDB(FILES_STORE_NAME, FILE_ENTRY_RECORD_SIZE), 0);
    RID configJob = addJob(job("configjob", 'R'));
    addEntry(configJob, entry("configentry", 'R'));
  }
  void TearDown() override {
    for (void* adapter : adapters_) vostClose(adapter);
    StoreTest::TearDown();
  }

  // --- records as a test writes them ---
  static JobRecord job(const std::string& id, tchar mode = 'S', tchar mark = 0) {
    JobRecord r{};
    r.kind = JOB_KIND;
    r.mode = mode;
    r.sweepMark = mark;
    text::copyBounded(r.id, 30, text::tstring_view(tx(id)));
    r.resumeRID = -1;
    return r;
  }
  static AdapterEntryRecord entry(const std::string& id, tchar mode = 'S', tchar mark = 0) {
    AdapterEntryRecord r{};
    r.kind = ADAPTER_ENTRY_KIND;
    r.mode = mode;
    r.sweepMark = mark;
    r.origin = '2';
    text::copyBounded(r.id, 30, text::tstring_view(tx(id)));
    return r;
  }
  static MiscRecord misc(const std::string& entryId, const std::string& name, const std::string& info,
                         tchar status = 'O', tchar mark = 0) {
    MiscRecord r{};
    text::copyBounded(r.adapterEntryID, 30, text::tstring_view(tx(entryId)));
    text::copyBounded(r.name, 20, text::tstring_view(tx(name)));
    text::copyBounded(r.type, 10, T("table"));
    text::copyBounded(r.info, 2048, text::tstring_view(tx(info)));
    r.status = status;
    r.sweepMark = mark;
    return r;
  }
  static FileEntryRecord file(const std::string& id, const std::string& target, const std::string& timestamp,
                              tchar status = 'O', tchar mark = 0) {
    FileEntryRecord r{};
    text::copyBounded(r.id, 30, text::tstring_view(tx(id)));
    text::copyBounded(r.jobID, 30, T("files"));
    text::copyBounded(r.target, 100, text::tstring_view(tx(target)));
    text::copyBounded(r.timestamp, 30, text::tstring_view(tx(timestamp)));
    r.fileKind = 'D';
    r.status = status;
    r.sweepMark = mark;
    return r;
  }

  // --- the stores ---
  // One handle per store for the test's own reads and writes, opened on
  // first use and closed by the store fixture.
  RecordStore* store(const tchar* name) {
    RecordStore*& handle = stores_[text::toNarrow(text::tstring_view(name))];
    if (handle == nullptr) handle = open(name);
    return handle;
  }
  RID addJob(const JobRecord& r) {
    uint8_t bytes[JOB_RECORD_SIZE];
    encodeJobRecord(r, bytes);
    return confAddTailJob(store(CONFIG_STORE_NAME), bytes, JOB_RECORD_SIZE);
  }
  RID addEntry(RID jobRid, const AdapterEntryRecord& r) {
    uint8_t bytes[ADAPTER_ENTRY_RECORD_SIZE];
    encodeAdapterEntryRecord(r, bytes);
    return confAddTailAdapterEntry(store(CONFIG_STORE_NAME), bytes, ADAPTER_ENTRY_RECORD_SIZE, jobRid);
  }
  void updateJob(RID rid, const JobRecord& r) {
    uint8_t bytes[JOB_RECORD_SIZE];
    encodeJobRecord(r, bytes);
    ASSERT_EQ(confUpdateAt(store(CONFIG_STORE_NAME), bytes, JOB_RECORD_SIZE, rid), 0);
  }
  RID addMisc(const MiscRecord& r) {
    uint8_t bytes[MISC_RECORD_SIZE];
    encodeMiscRecord(r, bytes);
    return confAddTail(store(MISC_STORE_NAME), bytes, MISC_RECORD_SIZE);
  }
  RID addFile(const FileEntryRecord& r) {
    uint8_t bytes[FILE_ENTRY_RECORD_SIZE];
    encodeFileEntryRecord(r, bytes);
    return confAddTail(store(FILES_STORE_NAME), bytes, FILE_ENTRY_RECORD_SIZE);
  }

  std::vector<ConfigRecord> configRecords() {
    RecordStore* config = store(CONFIG_STORE_NAME);
    std::vector<ConfigRecord> out;
    std::vector<uint8_t> bytes(ADAPTER_ENTRY_RECORD_SIZE);
    RID cursor = confGetHeadRID(config);
    for (int guard = 0; cursor != -1 && guard < 1000; ++guard) {
      ConfigRecord r;
      r.rid = cursor;
      confGetNext(config, bytes.data(), ADAPTER_ENTRY_RECORD_SIZE, &cursor);
      if (bytes[0] == JOB_KIND) decodeJobRecord(bytes.data(), r.job);
      else decodeAdapterEntryRecord(bytes.data(), r.entry);
      out.push_back(r);
    }
    return out;
  }
  // "CONFIG1" as "J:id E:id ...".
  std::string configListing() {
    std::string out;
    for (const ConfigRecord& r : configRecords()) {
      if (!out.empty()) out += ' ';
      out += r.isJob() ? "J:" + narrow(r.job.id) : "E:" + narrow(r.entry.id);
    }
    return out;
  }
  // The job or entry with the id (the first one in list order).
  ConfigRecord configRecord(const std::string& id, bool isJob) {
    for (const ConfigRecord& r : configRecords()) {
      if (r.isJob() == isJob && narrow(isJob ? r.job.id : r.entry.id) == id) return r;
    }
    ADD_FAILURE() << "no record " << id;
    return {};
  }
  JobRecord storedJob(const std::string& id) { return configRecord(id, true).job; }
  AdapterEntryRecord storedEntry(const std::string& id) { return configRecord(id, false).entry; }

  template <typename Record, unsigned Size>
  std::vector<Record> records(const tchar* name, void (*decode)(const uint8_t*, Record&)) {
    RecordStore* handle = store(name);
    std::vector<Record> out;
    std::vector<uint8_t> bytes(Size);
    RID cursor = confGetHeadRID(handle);
    for (int guard = 0; cursor != -1 && guard < 1000; ++guard) {
      confGetNext(handle, bytes.data(), Size, &cursor);
      Record r{};
      decode(bytes.data(), r);
      out.push_back(r);
    }
    return out;
  }
  std::vector<MiscRecord> miscRecords() {
    return records<MiscRecord, MISC_RECORD_SIZE>(MISC_STORE_NAME, decodeMiscRecord);
  }
  std::vector<FileEntryRecord> fileRecords() {
    return records<FileEntryRecord, FILE_ENTRY_RECORD_SIZE>(FILES_STORE_NAME, decodeFileEntryRecord);
  }

  // --- the adapter ---
  // A handle set up as the engine sets it up, in the given mode (2 refresh,
  // 1 synchronize); closed at the end of the test.
  void* start(int mode = 2) {
    void* adapter = vostOpen();
    EXPECT_NE(adapter, nullptr);
    adapters_.push_back(adapter);
    vostSetListener(adapter, this, &ConfigAdapterTest::listen);
    ResumeRecord resume{1, static_cast<int16_t>(mode), SUBS_NEW, 1, {}};
    EXPECT_EQ(vostInitialize(adapter, &resume, T("id=configentry;st=;op="), T("")), 0);
    return adapter;
  }
  void close(void* adapter) {
    std::erase(adapters_, adapter);
    vostClose(adapter);
  }
  static int apply(void* adapter, const PeerNode& message) {
    ParsedReply reply(message);
    EXPECT_NE(reply.message(), nullptr);
    return vostApplyMessage(adapter, reply.message());
  }
  // One whole download of the configuration over the messages, on its own
  // handle.
  void download(const PeerConfiguration& configuration, int messages = 1) {
    void* adapter = start();
    for (const PeerNode& message : configurationMessages(configuration, messages)) apply(adapter, message);
    close(adapter);
  }

  static int listen(void* context, int code, const tchar* message, int flags) {
    static_cast<ConfigAdapterTest*>(context)->reports_.push_back(
        {code, message != nullptr ? text::toNarrow(text::tstring_view(message)) : "(null)", flags});
    return code < 0 ? 1 : 0;
  }
  // The reports heard, as texts.
  std::vector<std::string> reportTexts() const {
    std::vector<std::string> out;
    for (const Report& r : reports_) out.push_back(r.text);
    return out;
  }

  std::vector<Report> reports_;

 private:
  std::vector<void*> adapters_;
  std::map<std::string, RecordStore*> stores_;
};

inline const std::string kTooLong = "KRTC104E: String is too long";

#endif
