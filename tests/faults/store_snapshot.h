// What a synchronization leaves in a data folder, read so that two runs can
// be compared: the three configuration stores record by record and every
// other file byte for byte (the caller names the files it leaves out or
// compares its own way).
//
// The nonce and the Digest response of every adapter entry are left out of
// the comparison: they count the server's exchanges, which a retried or
// repeated run has more of.
#ifndef TELVAR_TESTS_FAULTS_STORE_SNAPSHOT_H
#define TELVAR_TESTS_FAULTS_STORE_SNAPSHOT_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/corvane.h"
#include "common/text.h"

// The records of one store in list order, each as its bytes.
typedef std::vector<std::string> StoreRecords;

// The records of the store in the working directory; none when it cannot be
// opened. Adapter entries of "CONFIG1" come with nonce and Digest response
// zeroed.
inline StoreRecords readStoreRecords(const tchar* name) {
  StoreRecords records;
  StoreHandle store(confOpenDB(name));
  if (store == nullptr) return records;
  std::vector<uint8_t> bytes(std::max({ADAPTER_ENTRY_RECORD_SIZE, MISC_RECORD_SIZE, FILE_ENTRY_RECORD_SIZE}));
  RID cursor = confGetHeadRID(store.get());
  for (size_t guard = 0; cursor != -1 && guard < 1000; ++guard) {
    int length = confGetNext(store.get(), bytes.data(), static_cast<unsigned>(bytes.size()), &cursor);
    if (length <= 0) break;
    if (text::tstring_view(name) == CONFIG_STORE_NAME && bytes[0] == ADAPTER_ENTRY_KIND) {
      AdapterEntryRecord entry;
      decodeAdapterEntryRecord(bytes.data(), entry);
      std::memset(entry.nonce, 0, sizeof entry.nonce);
      std::memset(entry.digestResponse, 0, sizeof entry.digestResponse);
      encodeAdapterEntryRecord(entry, bytes.data());
    }
    records.emplace_back(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length));
  }
  return records;
}

struct FolderSnapshot {
  std::map<std::string, StoreRecords> stores;  // "CONFIG1", "MISC1", "FILES1"
  std::map<std::string, std::string> files;    // every other file but the log, relative path: bytes
};

// The stores and the files of the working directory (the desktop data
// folder) and the folders below it, but those named in leftOut.
inline FolderSnapshot takeSnapshot(const std::vector<std::string>& leftOut) {
  FolderSnapshot snapshot;
  for (const tchar* name : {CONFIG_STORE_NAME, MISC_STORE_NAME, FILES_STORE_NAME}) {
    snapshot.stores[text::toNarrow(text::tstring_view(name))] = readStoreRecords(name);
  }
  namespace fs = std::filesystem;
  for (const auto& item : fs::recursive_directory_iterator(fs::current_path())) {
    if (!item.is_regular_file()) continue;
    std::string name = fs::relative(item.path(), fs::current_path()).string();
    if (snapshot.stores.count(name) != 0 || std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) {
      continue;
    }
    std::ifstream in(item.path(), std::ios::binary);
    snapshot.files[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return snapshot;
}

// Where two byte strings first differ, in words.
inline std::string firstDifference(const std::string& expected, const std::string& actual) {
  auto [at, ignored] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  return "differs from byte " + std::to_string(at - expected.begin()) + " (" + std::to_string(actual.size()) +
         " bytes, expected " + std::to_string(expected.size()) + ")";
}

// What differs between two snapshots, one line each; "" when nothing does.
inline std::string snapshotDifferences(const FolderSnapshot& expected, const FolderSnapshot& actual) {
  std::string out;
  for (const auto& [name, records] : expected.stores) {
    const StoreRecords& other = actual.stores.at(name);
    if (other.size() != records.size()) {
      out += name + ": " + std::to_string(other.size()) + " records, expected " + std::to_string(records.size()) +
             "\n";
      continue;
    }
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i] != other[i]) {
        out += name + " record " + std::to_string(i) + " " + firstDifference(records[i], other[i]) + "\n";
      }
    }
  }
  for (const auto& [name, bytes] : expected.files) {
    auto found = actual.files.find(name);
    if (found == actual.files.end()) out += name + ": missing\n";
    else if (found->second != bytes) out += name + ": " + firstDifference(bytes, found->second) + "\n";
  }
  for (const auto& [name, bytes] : actual.files) {
    if (expected.files.count(name) == 0) out += name + ": not expected\n";
  }
  return out;
}

#endif
