// The database adapter loaded from its shared object, as the engine loads it
// (by name) or as an EPOC caller does (by ordinal), with a listener that
// records every call, in a scratch folder with its own "MISC1".
#ifndef TELVAR_TESTS_FENWAR_FIXTURE_H
#define TELVAR_TESTS_FENWAR_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/adapter_plugin.h"
#include "common/corvane.h"
#include "common/text.h"
#include "platform/kvoe/kvoe.h"
#include "platform/loader/loader.h"
#include "tests/support/adapter_binding.h"
#include "tests/support/scratch_folder.h"

namespace fenwartest {

inline text::tstring tstr(const std::string& utf8) { return text::fromNarrow(utf8); }

// The entry points; vostNextTask is missing in a build that does not export it.
using Plugin = AdapterEntryPoints;

template <typename Function>
void bind(void* entry, Function& function) {
  function = reinterpret_cast<Function>(entry);
}

// By name, as the engine binds "fenwar.dll".
inline Plugin loadByName(const char* library) { return bindAdapterByName(library); }

// By the ordinals of the EPOC build.
inline Plugin loadEpoc() {
  Plugin p;
  loader::Library* l = loader::loadLibrary("fenwar_epoc.dll");
  bind(loader::resolveByOrdinal(l, 7), p.open);
  bind(loader::resolveByOrdinal(l, 3), p.close);
  bind(loader::resolveByOrdinal(l, 9), p.setListener);
  bind(loader::resolveByOrdinal(l, 4), p.initialize);
  bind(loader::resolveByOrdinal(l, 8), p.prepareMessage);
  bind(loader::resolveByOrdinal(l, 2), p.applyMessage);
  bind(loader::resolveByOrdinal(l, 6), p.onMessageSent);
  return p;
}

// The adapter's default data source of the build ("\\" in the CE build,
// "c:\\System\\Data\\Telvar\\" otherwise), opened through the engine on first
// use, so that tests read and change the tables the adapter works on.
class AdapterDataSource {
 public:
  AdapterDataSource() = default;
  AdapterDataSource(const AdapterDataSource&) = delete;
  AdapterDataSource& operator=(const AdapterDataSource&) = delete;
  ~AdapterDataSource() {
    if (dbc_ != 0) SQLFreeConnect(dbc_);
    if (env_ != 0) SQLFreeEnv(env_);
  }

  // Runs the text on a new statement with the attribute set when value is not
  // 0, and gives the statement (the caller frees it with SQL_DROP) and the
  // result of the run.
  SQLHSTMT execute(const std::string& sql, SQLRETURN& rc, SQLINTEGER attribute = 0, intptr_t value = 0) {
    if (dbc_ == 0) {
      SQLAllocEnvVer(&env_, KVOE_API_VERSION);
      SQLAllocConnectVer(env_, &dbc_, KVOE_API_VERSION);
      char ceSource[] = "\\", desktopSource[] = "c:\\System\\Data\\Telvar\\", none[] = "";
      EXPECT_EQ(SQLConnect(dbc_, sizeof(tchar) == 2 ? ceSource : desktopSource, SQL_NTS, none, SQL_NTS, none, SQL_NTS),
                0);
    }
    SQLHSTMT stmt = 0;
    SQLAllocStmtVer(dbc_, &stmt, KVOE_API_VERSION);
    if (value != 0) SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
    std::string text = sql;
    rc = SQLExecDirect(stmt, text.data(), SQL_NTS);
    return stmt;
  }

 private:
  SQLHENV env_ = 0;
  SQLHDBC dbc_ = 0;
};

struct Report {
  int code;
  std::string text;  // UTF-8; "(none)" for no text
  int flags;
};

// A listener that records every call and answers `answer`.
struct Listener {
  std::vector<Report> reports;
  int answer = 0;

  static int callback(void* context, int code, const tchar* message, int flags) {
    auto* self = static_cast<Listener*>(context);
    self->reports.push_back({code, message ? text::toNarrow(text::tstring_view(message)) : "(none)", flags});
    return self->answer;
  }
  // "code text" of every report with flag 1.
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const Report& r : reports) {
      if (r.flags == 1) out.push_back(std::to_string(r.code) + " " + r.text);
    }
    return out;
  }
  // Every text the listener was given.
  std::string allTexts() const {
    std::string all;
    for (const Report& r : reports) all += r.text + "\n";
    return all;
  }
};

// One "MISC1" record; status 0 leaves the field empty.
struct MiscRow {
  std::string entry, name, type;
  char status;
  std::string attributes, info;
};

class FenwarFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch_.path() / "device" / "Program Files" / "Telvar");
    ASSERT_EQ(confCreateDB(MISC_STORE_NAME, MISC_RECORD_SIZE), 0);
  }
  void TearDown() override { closeAdapter(); }

  void addRecords(const std::vector<MiscRow>& rows) {
    StoreHandle store(confOpenDB(MISC_STORE_NAME));
    ASSERT_TRUE(store);
    for (const MiscRow& row : rows) {
      MiscRecord record{};
      text::copyBounded(record.adapterEntryID, 30, text::tstring_view(tstr(row.entry)));
      text::copyBounded(record.name, 20, text::tstring_view(tstr(row.name)));
      text::copyBounded(record.type, 10, text::tstring_view(tstr(row.type)));
      record.status = static_cast<tchar>(row.status);
      text::copyBounded(record.attributes, 4, text::tstring_view(tstr(row.attributes)));
      text::copyBounded(record.info, 2048, text::tstring_view(tstr(row.info)));
      std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
      encodeMiscRecord(record, bytes.data());
      ASSERT_NE(confAddTail(store.get(), bytes.data(), MISC_RECORD_SIZE), -1);
    }
  }

  // "name:status" of every record of the store, in order.
  std::vector<std::string> storedStatuses() {
    std::vector<std::string> out;
    StoreHandle store(confOpenDB(MISC_STORE_NAME));
    std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
    for (RID cursor = confGetHeadRID(store.get()); cursor != -1;) {
      if (confGetNext(store.get(), bytes.data(), MISC_RECORD_SIZE, &cursor) <= 0) break;
      MiscRecord record{};
      decodeMiscRecord(bytes.data(), record);
      out.push_back(text::toNarrow(text::tstring_view(record.name)) + ":" + static_cast<char>(record.status));
    }
    return out;
  }

  // vostOpen, vostSetListener and vostInitialize; the adapter stays open
  // until closeAdapter.
  int initialize(ResumeRecord& resume, const std::string& initText = "id=E1;subs=S;st=x;op=0") {
    closeAdapter();
    adapter_ = plugin_.open();
    EXPECT_NE(adapter_, nullptr);
    plugin_.setListener(adapter_, &listener_, &Listener::callback);
    return plugin_.initialize(adapter_, &resume, tstr(initText).c_str(), T(""));
  }
  void closeAdapter() {
    if (adapter_ != nullptr) plugin_.close(adapter_);
    adapter_ = nullptr;
  }
  static ResumeRecord resumeRecord(int16_t mode, int16_t state, int16_t message = 1) {
    ResumeRecord r{};
    r.mode = mode;
    r.state = state;
    r.message = message;
    return r;
  }

  ScratchFolder scratch_;
  Plugin plugin_;
  Listener listener_;
  void* adapter_ = nullptr;
};

}  // namespace fenwartest

#endif
