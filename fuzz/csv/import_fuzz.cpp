// Arbitrary schema and CSV bytes through the import into a scratch data
// source. The input is the schema text, a line "%%", then the CSV file's
// bytes (without the line, the whole input is the CSV file under a fixed
// schema of every importable type).
//
// Checks: no crash, leak or hang; and whenever the import succeeds, the
// table's export imports back to a table whose export is the same bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/scratch_folder.h"
#include "tools/yelmar/yelmar.h"

namespace {

constexpr std::string_view kSeparator = "\n%%\n";
constexpr std::string_view kDefaultSchema =
    "CREATE TABLE T (I INTEGER, S SMALLINT, C CHAR(4), V VARCHAR(12), D DECIMAL(6,2), DT DATE, TM TIME, "
    "TS TIMESTAMP, G GRAPHIC(3), VG VARGRAPHIC(8))";

std::optional<TemporaryFolder> folder;  // removed at exit

void writeFile(const char* name, std::string_view bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int exportT() {
  char path[YELMAR_EXPORT_PATH_SIZE] = "";
  return Yelmar_Nuvek(path, "T");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!folder) {
    folder.emplace("csv-fuzz");
    if (::chdir(folder->path().c_str()) != 0) std::abort();
    ::unsetenv("YELMAR_DATA_SOURCE");  // "server": the working directory
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find(kSeparator);
  std::string_view schema = split == std::string_view::npos ? kDefaultSchema : input.substr(0, split);
  std::string_view csv = split == std::string_view::npos ? input : input.substr(split + kSeparator.size());
  writeFile("T.sch", schema);
  writeFile("T.csv", csv);
  if (Yelmar_Prisk("", "T") != 0) return 0;

  // What the export writes, the import takes back exactly.
  if (exportT() != 0) std::abort();
  std::string first = readFile("T.csv");
  if (Yelmar_Prisk("", "T") != 0 || exportT() != 0) std::abort();
  if (readFile("T.csv") != first) std::abort();
  return 0;
}
