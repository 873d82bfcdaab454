// What the database adapter's fuzz targets share: the adapter loaded as the
// engine loads it ("fenwar.dll"), a listener that checks every error report,
// the "MISC1" store written from record bytes, and SQL run on the adapter's
// data source.
#ifndef TELVAR_FUZZ_FENWAR_FUZZ_SUPPORT_H
#define TELVAR_FUZZ_FENWAR_FUZZ_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/adapter_plugin.h"
#include "common/corvane.h"
#include "common/text.h"
#include "platform/kvoe/kvoe.h"
#include "platform/loader/loader.h"

namespace fenwarfuzz {

struct Plugin {
  VostOpen open;
  VostClose close;
  VostSetListener setListener;
  VostInitialize initialize;
  VostPrepareMessage prepareMessage;
  VostOnMessageSent onMessageSent;
  VostApplyMessage applyMessage;
};

template <typename Function>
Function resolve(loader::Library* library, const char* name) {
  void* entry = loader::resolveByName(library, name);
  if (entry == nullptr) std::abort();
  return reinterpret_cast<Function>(entry);
}

inline const Plugin& plugin() {
  static const Plugin loaded = [] {
    loader::Library* library = loader::loadLibrary("fenwar.dll");
    if (library == nullptr) std::abort();
    return Plugin{resolve<VostOpen>(library, "vostOpen"),
                  resolve<VostClose>(library, "vostClose"),
                  resolve<VostSetListener>(library, "vostSetListener"),
                  resolve<VostInitialize>(library, "vostInitialize"),
                  resolve<VostPrepareMessage>(library, "vostPrepareMessage"),
                  resolve<VostOnMessageSent>(library, "vostOnMessageSent"),
                  resolve<VostApplyMessage>(library, "vostApplyMessage")};
  }();
  return loaded;
}

// What the listener heard since the last clear. Aborts on a report (flag 1)
// with no text or a text longer than 99 characters.
struct Listener {
  bool failure = false;   // code -2, flag 1
  bool anyError = false;  // any flag 1
  bool negative = false;  // any negative code, either flag

  void clear() { failure = anyError = negative = false; }

  static int callback(void* context, int code, const tchar* message, int flags) {
    auto* self = static_cast<Listener*>(context);
    if (code < 0) self->negative = true;
    if (flags == 1) {
      self->anyError = true;
      if (code == -2) self->failure = true;
      if (message == nullptr || text::length(message) > 99) std::abort();
    }
    return 0;
  }
};

inline std::vector<std::string_view> split(std::string_view bytes, char separator) {
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    size_t at = bytes.find(separator, from);
    parts.push_back(bytes.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

// Opens the adapter with the listener and initializes it for message 1 of
// subscription "S" of entry "E1" in the mode (1 synchronize, 2 refresh) and
// state, with op "1" or "0"; `rc` is vostInitialize's result, which must be
// 0 or a reported -1.
inline void* startAdapter(Listener& listener, int16_t mode, int16_t state, bool opOne, int& rc) {
  void* adapter = plugin().open();
  if (adapter == nullptr) std::abort();
  plugin().setListener(adapter, &listener, &Listener::callback);
  ResumeRecord resume{};
  resume.mode = mode;
  resume.state = state;
  resume.message = 1;
  rc = plugin().initialize(adapter, &resume, opOne ? T("id=E1;subs=S;op=1") : T("id=E1;subs=S;op=0"), T(""));
  if (rc != 0 && (rc != -1 || !listener.anyError)) std::abort();
  return adapter;
}

// An input: its flags byte, then two groups of parts separated by 0x1E,
// the groups separated by the first 0x1D (the second empty without one).
struct Input {
  uint8_t flags = 0;
  std::vector<std::string_view> first, second;

  Input(const uint8_t* data, size_t size) : flags(data[0]) {
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t group = rest.find('\x1D');
    first = split(rest.substr(0, group), '\x1E');
    if (group != std::string_view::npos) second = split(rest.substr(group + 1), '\x1E');
  }
};

// Creates the "MISC1" store with one record per item: its bytes at their
// offsets, zero-filled and cut to the record size.
inline void writeRecords(const std::vector<std::string_view>& records) {
  if (confCreateDB(MISC_STORE_NAME, MISC_RECORD_SIZE) != 0) std::abort();
  StoreHandle store(confOpenDB(MISC_STORE_NAME));
  if (!store) std::abort();
  for (std::string_view record : records) {
    std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
    std::copy_n(record.begin(), std::min<size_t>(record.size(), bytes.size()), bytes.begin());
    if (confAddTail(store.get(), bytes.data(), MISC_RECORD_SIZE) == -1) std::abort();
  }
}

// A connection of the harness's own to the adapter's data source.
class DataSource {
 public:
  DataSource() {
    SQLAllocEnvVer(&environment_, KVOE_API_VERSION);
    SQLAllocConnectVer(environment_, &connection_, KVOE_API_VERSION);
    char source[] = "c:\\System\\Data\\Telvar\\";
    connected_ = SQLConnect(connection_, source, SQL_NTS, nullptr, 0, nullptr, 0) == SQL_SUCCESS;
  }
  ~DataSource() {
    if (connected_) SQLDisconnect(connection_);
    SQLFreeConnect(connection_);
    SQLFreeEnv(environment_);
  }
  DataSource(const DataSource&) = delete;
  DataSource& operator=(const DataSource&) = delete;

  // Runs each statement; failures are expected.
  void run(const std::vector<std::string_view>& statements) {
    for (std::string_view sql : statements) {
      if (!sql.empty()) select(sql, 0);
    }
  }

  // Every row the text selects (rows marked deleted too with `readMode`),
  // values as text separated by 0x1F, NULL as 0x80, rows ended by 0x1E.
  std::string select(std::string_view sql, intptr_t readMode) {
    std::string rows;
    if (!connected_) return rows;
    SQLHSTMT statement = 0;
    SQLAllocStmtVer(connection_, &statement, KVOE_API_VERSION);
    if (readMode != 0) SQLSetStmtAttr(statement, SQL_ATTR_READ_MODE, reinterpret_cast<SQLPOINTER>(readMode), 0);
    std::string text(sql);
    SQLRETURN rc =
        SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    SQLSMALLINT columns = 0;
    if (rc == SQL_SUCCESS) SQLNumResultCols(statement, &columns);
    while (columns > 0 && SQLFetch(statement) == SQL_SUCCESS) {
      for (SQLUSMALLINT i = 1; i <= columns; ++i) {
        char value[1024] = {};
        SQLINTEGER length = 0;
        SQLGetData(statement, i, SQL_C_CHAR, value, sizeof value, &length);
        if (length == SQL_NULL_DATA) {
          rows += '\x80';
        } else {
          rows.append(value, std::min<size_t>(size_t(std::max<SQLINTEGER>(length, 0)), sizeof value - 1));
        }
        rows += '\x1F';
      }
      rows += '\x1E';
    }
    SQLFreeStmt(statement, SQL_DROP);
    return rows;
  }

 private:
  SQLHENV environment_ = 0;
  SQLHDBC connection_ = 0;
  bool connected_ = false;
};

}  // namespace fenwarfuzz

#endif
