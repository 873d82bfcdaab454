// Arbitrary bytes as a database HotSync backed up, copied back into a
// storage file the way the import tool does. The copy succeeds only for a
// database whose header, record list and records lie inside the file (the
// first record right after the list and its 2-byte gap, the records in
// order), judged here on its own; then the storage file holds exactly the
// bytes after the gap. Otherwise the storage file keeps its old bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"
#include "tools/quenby/palm_database.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t bigEndian(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Where the data of a well-formed backup begins, or -1.
long dataStartOf(const uint8_t* data, size_t size) {
  if (size < 78) return -1;
  const size_t records = bigEndian(data + 76, 2);
  const size_t start = 78 + 8 * records + 2;
  if (start > size) return -1;
  size_t previous = start;
  for (size_t i = 0; i < records; ++i) {
    const size_t offset = bigEndian(data + 78 + 8 * i, 4);
    if ((i == 0 && offset != start) || offset < previous || offset > size) return -1;
    previous = offset;
  }
  return static_cast<long>(start);
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TemporaryFolder folder("palm-fuzz");
  static std::FILE* messages = std::fopen("/dev/null", "w");
  static const std::string database = (folder.path() / "KRT_T.pdb").string();
  static const std::string storage = (folder.path() / "KRT_T").string();
  static const Bytes old = {'o', 'l', 'd'};
  writeFile(database, data, size);
  writeFile(storage, old.data(), old.size());
  const int result = palmdb::copyPdbToTableFile(database, storage, messages);
  const long start = dataStartOf(data, size);
  const Bytes copied = readFile(storage);
  if (start < 0) {
    if (result != -1 || copied != old) std::abort();
  } else {
    if (result != 0 || copied != Bytes(data + start, data + size)) std::abort();
  }
  return 0;
}
