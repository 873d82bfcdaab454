// The EPOC build, reached only through its ordinals as an EPOC caller does:
// it exports nothing by name, ordinal 5 is E32Dll and ordinal 1 the trivial
// object, and its entry points set up a table on the real engine in its
// default data source, "c:\System\Data\Telvar\" under the device root.
#include <filesystem>
#include <utility>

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

}  // namespace
