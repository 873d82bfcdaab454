// Opens a store file made of arbitrary bytes and walks it with every read
// call of the store and of the typed job and adapter-entry layer, decoding
// every record it reads. A damaged file must neither crash a call nor keep
// one going; the walks of this caller are bounded on its own side.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/corvane.h"
#include "common/text.h"
#include "tests/support/scratch_folder.h"

namespace {

// The most steps any walk of this caller takes.
constexpr int kSteps = 64;

// The store name to open, and the Linux file to write it to; made once in a
// temporary folder (the device root in the CE flavour).
struct Place {
  text::tstring name;
  std::string file;
};

const Place& place() {
  static const TemporaryFolder scratch("corvane-fuzz");
  static const Place made = [] {
    std::string folder = scratch.path().string();
#if TELVAR_CE
    setenv("TELVAR_DEVICE_ROOT", folder.c_str(), 1);
    std::string storeFolder = folder + "/Program Files/Telvar";
    if (system(("mkdir -p '" + storeFolder + "'").c_str()) != 0) abort();
    return Place{T("FUZZ"), storeFolder + "/FUZZ"};
#else
    return Place{folder + "/FUZZ", folder + "/FUZZ"};
#endif
  }();
  return made;
}

void decodeAll(const std::vector<uint8_t>& bytes) {
  JobRecord job;
  AdapterEntryRecord entry;
  MiscRecord misc;
  FileEntryRecord file;
  decodeJobRecord(bytes.data(), job);
  decodeAdapterEntryRecord(bytes.data(), entry);
  decodeMiscRecord(bytes.data(), misc);
  decodeFileEntryRecord(bytes.data(), file);
}

void walkStore(RecordStore* store, std::vector<uint8_t>& buffer) {
  unsigned size = static_cast<unsigned>(buffer.size());
  confGetTailRID(store);
  RID cursor = confGetHeadRID(store);
  for (int steps = 0; cursor != -1 && steps < kSteps; ++steps) {
    RID rid = cursor;
    confGetAt(store, buffer.data(), size, rid);
    confGetNext(store, buffer.data(), size, &cursor);
    decodeAll(buffer);
  }
  for (RID rid : {-2, -1, 0, 31, 32, 1 << 30}) confGetAt(store, buffer.data(), size, rid);
  confFindFileEntryByID(store, T("id"));
}

void walkJobs(RecordStore* store, std::vector<uint8_t>& buffer) {
  unsigned size = static_cast<unsigned>(buffer.size());
  confGetTailJobRID(store);
  RID job = confGetHeadJobRID(store);
  for (int jobs = 0; job != -1 && jobs < kSteps; ++jobs) {
    RID current = job;
    confGetJobAt(store, buffer.data(), JOB_RECORD_SIZE, current);
    confGetTailAdapterEntryRID(store, current);
    RID entry = confGetHeadAdapterEntryRID(store, current);
    for (int entries = 0; entry != -1 && entries < kSteps; ++entries) {
      confGetAdapterEntryAt(store, buffer.data(), ADAPTER_ENTRY_RECORD_SIZE, entry);
      confGetNextAdapterEntry(store, buffer.data(), ADAPTER_ENTRY_RECORD_SIZE, &entry);
    }
    confGetNextJob(store, buffer.data(), size, &job);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Place& where = place();
  FILE* out = std::fopen(where.file.c_str(), "wb");
  if (out == nullptr) abort();
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);

  RecordStore* store = confOpenDB(where.name.c_str());
  if (store == nullptr) return 0;
  std::vector<uint8_t> buffer(MISC_RECORD_SIZE);
  walkStore(store, buffer);
  walkJobs(store, buffer);
  confCloseDB(store);
  return 0;
}
