// Arbitrary bytes as the "MISC1" records of a database subscription and as
// rows of its tables, through the database adapter as the engine loads it
// ("fenwar.dll"), on the real device database engine in a fresh folder per
// input. Input:
//
//   flags byte | record 0x1E record ... | 0x1D | statement 0x1E statement ...
//
// The flags pick refresh (bit 0), op "1" (bit 1), a resumed subscription
// (bit 2) and the send budget (bits 3 to 7). Each record is the bytes of one
// store record at their offsets (zero-filled, cut to the record size); each
// statement runs on the adapter's data source after the set-up, so that the
// tables the records made get rows, changes and deletions to upload. Then
// every message is prepared and the last one acknowledged.
//
// Aborts when: a call answers outside its results; a failed call reaches the
// listener with no failure report (a vostPrepareMessage -1 without code -2);
// a report with flag 1 is longer than 99 characters; an upload does not end;
// a block has no table of the list as its name, another verb, or bytes that
// are no whole values of the row-block coding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/adapter_plugin.h"
#include "common/codepages.h"
#include "common/corvane.h"
#include "common/text.h"
#include "platform/kvoe/kvoe.h"
#include "platform/loader/loader.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kMaxMessages = 5000;

struct Plugin {
  VostOpen open;
  VostClose close;
  VostSetListener setListener;
  VostInitialize initialize;
  VostPrepareMessage prepareMessage;
  VostOnMessageSent onMessageSent;
};

template <typename Function>
Function resolve(loader::Library* library, const char* name) {
  void* entry = loader::resolveByName(library, name);
  if (entry == nullptr) std::abort();
  return reinterpret_cast<Function>(entry);
}

const Plugin& plugin() {
  static const Plugin loaded = [] {
    loader::Library* library = loader::loadLibrary("fenwar.dll");
    if (library == nullptr) std::abort();
    return Plugin{resolve<VostOpen>(library, "vostOpen"),
                  resolve<VostClose>(library, "vostClose"),
                  resolve<VostSetListener>(library, "vostSetListener"),
                  resolve<VostInitialize>(library, "vostInitialize"),
                  resolve<VostPrepareMessage>(library, "vostPrepareMessage"),
                  resolve<VostOnMessageSent>(library, "vostOnMessageSent")};
  }();
  return loaded;
}

// What the listener heard since the last clear.
struct Listener {
  bool failure = false;  // code -2, flag 1
  bool anyError = false;  // any flag 1

  static int callback(void* context, int code, const tchar* message, int flags) {
    auto* self = static_cast<Listener*>(context);
    if (flags == 1) {
      self->anyError = true;
      if (code == -2) self->failure = true;
      if (message == nullptr || text::length(message) > 99) std::abort();
    }
    return 0;
  }
};

std::vector<std::string_view> split(std::string_view bytes, char separator) {
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    size_t at = bytes.find(separator, from);
    parts.push_back(bytes.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return parts;
    from = at + 1;
  }
}

void writeRecords(const std::vector<std::string_view>& records) {
  if (confCreateDB(MISC_STORE_NAME, MISC_RECORD_SIZE) != 0) std::abort();
  StoreHandle store(confOpenDB(MISC_STORE_NAME));
  if (!store) std::abort();
  for (std::string_view record : records) {
    std::vector<uint8_t> bytes(MISC_RECORD_SIZE);
    std::copy_n(record.begin(), std::min<size_t>(record.size(), bytes.size()), bytes.begin());
    if (confAddTail(store.get(), bytes.data(), MISC_RECORD_SIZE) == -1) std::abort();
  }
}

// Runs each statement on the adapter's data source; failures are expected.
void runStatements(const std::vector<std::string_view>& statements) {
  SQLHENV environment = 0;
  SQLHDBC connection = 0;
  SQLAllocEnvVer(&environment, KVOE_API_VERSION);
  SQLAllocConnectVer(environment, &connection, KVOE_API_VERSION);
  char source[] = "c:\\System\\Data\\Telvar\\";
  if (SQLConnect(connection, source, SQL_NTS, nullptr, 0, nullptr, 0) == SQL_SUCCESS) {
    for (std::string_view sql : statements) {
      if (sql.empty()) continue;
      SQLHSTMT statement = 0;
      SQLAllocStmtVer(connection, &statement, KVOE_API_VERSION);
      std::string text(sql);
      SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
      SQLFreeStmt(statement, SQL_DROP);
    }
    SQLDisconnect(connection);
  }
  SQLFreeConnect(connection);
  SQLFreeEnv(environment);
}

std::string attribute(Node* node, int code) {
  const tchar* value = nodeGetAttribute(node, code);
  return value != nullptr ? text::toNarrow(text::tstring_view(value)) : std::string();
}

// Checks the blocks of one prepared message.
void checkMessage(Node* message) {
  Node* request = nodeFirstChild(message);
  if (request == nullptr) return;
  for (Node* block = nodeFirstChild(request); block != nullptr; block = nodeNextSibling(block)) {
    std::string verb = attribute(block, ATTR_VERB);
    if (nodeTag(block) != TAG_RELATION_DATA_BLOCK || attribute(block, ATTR_NAME).empty() ||
        (verb != "remove" && verb != "insert" && verb != "update")) {
      std::abort();
    }
    Node* data = nodeFirstChild(block);
    if (data == nullptr) std::abort();
    rowblock::Reader reader({nodeBinaryData(data), size_t(nodeBinaryDataLength(data))});
    while (!reader.atEnd()) {
      if (reader.next().kind == rowblock::Value::Kind::PastEnd) std::abort();
    }
  }
}

// Prepares every message of the upload and acknowledges the last one.
void upload(void* adapter, Listener& listener, int budget) {
  for (int number = 1; number <= kMaxMessages; ++number) {
    std::unique_ptr<Node, decltype(&nodeDestroy)> document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
    Node* message = nodeCreate(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
    nodeAppendChild(document.get(), message);
    listener.failure = false;
    int rc = plugin().prepareMessage(adapter, message, budget);
    if (rc == -1 && !listener.failure) std::abort();
    if (rc < -1 || rc > 1) std::abort();
    if (rc == -1) return;
    checkMessage(message);
    if (rc == 1) {
      listener.anyError = false;
      int sent = plugin().onMessageSent(adapter, number, 1);
      if (sent != 0 && (sent != -1 || !listener.anyError)) std::abort();
      return;
    }
  }
  std::abort();  // an upload that does not end
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Plugin& entries = plugin();
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t group = rest.find('\x1D');
  std::vector<std::string_view> records = split(rest.substr(0, group), '\x1E');
  std::vector<std::string_view> statements;
  if (group != std::string_view::npos) statements = split(rest.substr(group + 1), '\x1E');
  const int step = flags >> 3;
  const int budget = step == 31 ? 131072 : 1 + step * step * 64;

  TemporaryFolder folder("fenwar-fuzz");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  ::setenv("TELVAR_DEVICE_ROOT", (folder.path() / "device").c_str(), 1);
  writeRecords(records);

  Listener listener;
  void* adapter = entries.open();
  if (adapter == nullptr) std::abort();
  entries.setListener(adapter, &listener, &Listener::callback);
  ResumeRecord resume{};
  resume.mode = (flags & 1) != 0 ? 2 : 1;
  resume.state = (flags & 4) != 0 ? SUBS_PULL : 0;
  resume.message = 1;
  std::string initText = std::string("id=E1;subs=S;op=") + ((flags & 2) != 0 ? "1" : "0");
  int rc = entries.initialize(adapter, &resume, text::fromNarrow(initText).c_str(), T(""));
  if (rc != 0 && (rc != -1 || !listener.anyError)) std::abort();
  if (rc == 0) {
    runStatements(statements);
    upload(adapter, listener, budget);
  }
  entries.close(adapter);
  std::filesystem::current_path(previous);
  return 0;
}
