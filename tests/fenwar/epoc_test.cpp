// The EPOC build, reached only through its ordinals as an EPOC caller does:
// it exports nothing by name, ordinal 5 is E32Dll and ordinal 1 the trivial
// object, and its entry points set up a table on the real engine in its
// default data source, "c:\System\Data\Telvar\" under the device root.
// Also the ordinals by which it imports the engine, the tree library and the
// store, checked against those libraries' ordinal tables.
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "adapters/fenwar/epoc_imports.h"
#include "common/export_table.h"
#include "tests/fenwar/fenwar_fixture.h"

namespace {

using namespace fenwartest;

class EpocBuildTest : public FenwarFixture {
 protected:
  void SetUp() override {
    FenwarFixture::SetUp();
    library_ = loader::loadLibrary("fenwar_epoc.dll");
    ASSERT_NE(library_, nullptr) << loader::lastError();
    plugin_ = loadEpoc();
  }
  loader::Library* library_ = nullptr;
};

TEST_F(EpocBuildTest, ExportsByOrdinalOnly) {
  // A name may still resolve in a library it links (the configuration
  // store's adapter has vost* names too), but never to this build's entry.
  const std::pair<int, const char*> kOrdinals[] = {
      {1, "fenwarTrivialObject"}, {2, "vostApplyMessage"}, {3, "vostClose"},
      {4, "vostInitialize"},      {5, "E32Dll"},           {6, "vostOnMessageSent"},
      {7, "vostOpen"},            {8, "vostPrepareMessage"}, {9, "vostSetListener"}};
  for (auto [ordinal, name] : kOrdinals) {
    void* entry = loader::resolveByOrdinal(library_, ordinal);
    EXPECT_NE(entry, nullptr) << ordinal;
    EXPECT_NE(loader::resolveByName(library_, name), entry) << name;
  }
  EXPECT_EQ(loader::resolveByOrdinal(library_, 10), nullptr);
  EXPECT_EQ(loader::resolveByOrdinal(library_, 0), nullptr);

  auto e32Dll = reinterpret_cast<int (*)(int)>(loader::resolveByOrdinal(library_, 5));
  EXPECT_EQ(e32Dll(0), 0);
  auto trivialObject = reinterpret_cast<void* (*)(void)>(loader::resolveByOrdinal(library_, 1));
  EXPECT_NE(trivialObject(), nullptr);
  EXPECT_EQ(trivialObject(), trivialObject());
}

TEST_F(EpocBuildTest, SetsUpTablesInItsDefaultDataSource) {
  addRecords({{"E1", "T1", "table", 'N', "", "create table T1 (k integer)"}});
  ResumeRecord resume = resumeRecord(1, 0);
  ASSERT_EQ(initialize(resume), 0) << listener_.allTexts();
  closeAdapter();
  EXPECT_TRUE(std::filesystem::exists(scratch_.path() / "device" / "System" / "Data" / "Telvar" / "KRT_T1"));
  EXPECT_EQ(storedStatuses(), std::vector<std::string>{"T1:O"});
  // The traces of the set-up and the close, in order.
  std::vector<std::string> traces;
  for (const Report& r : listener_.reports) {
    if (r.code == 1 && r.flags == 0) traces.push_back(r.text);
  }
  EXPECT_EQ(traces, (std::vector<std::string>{"SQLAllocEnv", "SQLAllocConnect", "SQLConnect", "drop table T1",
                                               "create table T1 (k integer)", "reorg table T1 50 6000",
                                               "SQLDisconnect", "SQLFreeConnect", "SQLFreeEnv"}));
}

// The {ordinal, name} table a library exports beside its entry points, by name.
std::map<std::string, int> exportedOrdinals(const char* library) {
  std::map<std::string, int> out;
  loader::Library* l = loader::loadLibrary(library);
  EXPECT_NE(l, nullptr) << library << ": " << loader::lastError();
  if (l == nullptr) return out;
  std::string table = std::filesystem::path(library).stem().string() + "_ordinals";
  auto* entry = static_cast<const ExportOrdinal*>(loader::resolveByName(l, table.c_str()));
  for (; entry != nullptr && entry->name != nullptr; ++entry) out[entry->name] = entry->ordinal;
  return out;
}

// Each import names a function its library exports by that name; the engine
// exports at the same ordinals, so there ordinal and name must agree too.
TEST(EpocImports, EachOrdinalNamesAFunctionOfItsLibrary) {
  std::set<std::pair<std::string, int>> ordinals;
  std::set<std::pair<std::string, std::string>> names;
  for (const fenwar::EpocImport& import : fenwar::kEpocImports) {
    std::map<std::string, int> exported = exportedOrdinals(import.library);
    auto found = exported.find(import.name);
    ASSERT_NE(found, exported.end()) << import.library << " exports no " << import.name;
    if (std::string(import.library) == "kvoe.dll") {
      EXPECT_EQ(found->second, import.ordinal) << import.name;
      loader::Library* engine = loader::loadLibrary(import.library);
      EXPECT_EQ(loader::resolveByOrdinal(engine, import.ordinal), loader::resolveByName(engine, import.name));
    }
    EXPECT_TRUE(ordinals.insert({import.library, import.ordinal}).second) << import.library << " " << import.ordinal;
    EXPECT_TRUE(names.insert({import.library, import.name}).second) << import.name;
  }
}

// What the EPOC build links from the three libraries is all in the table, so
// that every call it makes has an ordinal to bind there.
TEST(EpocImports, CoverEverythingTheBuildImportsFromThem) {
  std::set<std::string> undefined;
  std::string command = std::string("'") + FENWAR_NM + "' -D --undefined-only '" + FENWAR_EPOC_OBJECT + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::string text(line);
    size_t end = text.find_last_not_of("\r\n ");
    size_t start = text.find_last_of(' ', end);
    if (end != std::string::npos) undefined.insert(text.substr(start == std::string::npos ? 0 : start + 1, end - start));
  }
  ASSERT_EQ(::pclose(pipe), 0) << command;
  ASSERT_TRUE(undefined.count("SQLFetch")) << "the dynamic symbols were not read";
  std::set<std::pair<std::string, std::string>> listed;
  for (const fenwar::EpocImport& import : fenwar::kEpocImports) listed.insert({import.library, import.name});
  for (const char* library : {"kvoe.dll", "dorrit.dll", "corvane.dll"}) {
    for (const auto& [name, ordinal] : exportedOrdinals(library)) {
      if (undefined.count(name)) {
        EXPECT_TRUE(listed.count({library, name})) << library << " " << name << " has no EPOC ordinal";
      }
    }
  }
}

}  // namespace
