// A fixture for the store tests: each test runs in a fresh temporary folder
// (the working directory of the desktop flavour and the device root of the
// CE flavour) and can read a store file's raw bytes.
#ifndef TELVAR_TESTS_CORVANE_STORE_FIXTURE_H
#define TELVAR_TESTS_CORVANE_STORE_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/corvane.h"
#include "common/text.h"
#include "tests/support/scratch_folder.h"

class StoreTest : public testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_ / "device" / "Program Files" / "Telvar"); }
  void TearDown() override {
    for (RecordStore* store : open_) confCloseDB(store);
  }

  // Opens a store and closes it at the end of the test.
  RecordStore* open(const tchar* name = T("STORE")) {
    RecordStore* store = confOpenDB(name);
    if (store != nullptr) open_.push_back(store);
    return store;
  }
  RecordStore* createAndOpen(unsigned recordSize, const tchar* name = T("STORE")) {
    EXPECT_EQ(confCreateDB(name, recordSize), 0);
    return open(name);
  }

  // Where the file of a store name lands on Linux.
  std::filesystem::path filePath(const std::string& name = "STORE") const {
#if TELVAR_CE
    return folder_ / "device" / "Program Files" / "Telvar" / name;
#else
    return folder_ / name;
#endif
  }
  std::vector<uint8_t> fileBytes(const std::string& name = "STORE") const {
    std::ifstream in(filePath(name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void writeFileBytes(const std::vector<uint8_t>& bytes, const std::string& name = "STORE") const {
    std::ofstream out(filePath(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  ScratchFolder scratch_;
  std::filesystem::path folder_ = scratch_.path();

 private:
  std::vector<RecordStore*> open_;
};

// The raw file as the tests read it.
struct RawStore {
  explicit RawStore(std::vector<uint8_t> fileBytes) : bytes(std::move(fileBytes)) {}
  int32_t at(uint64_t offset) const {
    if (offset + 4 > bytes.size()) return INT32_MIN;
    return static_cast<int32_t>(bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
                                static_cast<uint32_t>(bytes[offset + 3]) << 24);
  }
  int32_t head() const { return at(4); }
  int32_t free() const { return at(8); }
  int32_t count() const { return at(12); }
  int32_t capacity() const { return at(16); }
  int32_t recordSize() const { return at(20); }
  uint64_t slotOffset(int32_t rid) const {
    return 24 + 32ULL * static_cast<uint64_t>(recordSize()) * static_cast<uint64_t>(rid / 32) + 8ULL * rid;
  }
  uint64_t recordOffset(int32_t rid) const {
    return 24 + 256ULL * (rid / 32 + 1) + static_cast<uint64_t>(recordSize()) * static_cast<uint64_t>(rid);
  }
  int32_t prev(int32_t rid) const { return at(slotOffset(rid)); }
  int32_t next(int32_t rid) const { return at(slotOffset(rid) + 4); }

  // The RIDs of the list from the head, and of the free list, following the
  // links in the file (at most capacity steps).
  std::vector<int32_t> listOrder() const { return follow(head()); }
  std::vector<int32_t> freeList() const { return follow(free()); }

 private:
  std::vector<int32_t> follow(int32_t rid) const {
    std::vector<int32_t> out;
    for (int32_t steps = 0; rid != -1 && steps <= capacity(); ++steps) {
      out.push_back(rid);
      rid = next(rid);
    }
    return out;
  }

 public:
  std::vector<uint8_t> bytes;
};

#endif
