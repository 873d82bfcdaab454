// Fuzz target: arbitrary reply content through the remote query agent's
// reply reading (output parameters, error codes) and result-set storing,
// against a scratch database in a fresh folder per input. The input is the
// content of a reply as the server would send it after its header.
//
// Checked beyond the sanitizers: every result-table name is "agent" and
// digits; resultSetCount never exceeds what the reply could hold and the
// names array has exactly that many entries (every name is freed, so a
// surplus one shows as a leak); the record's own input values are never
// touched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/remote_query.h"
#include "pardel/query_reply.h"
#include "pardel/result_sets.h"
#include "platform/kvoe/kvoe.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr int kParams = 3;

bool isTableName(const char* name) {
  if (std::strncmp(name, "agent", 5) != 0 || name[5] == '\0') return false;
  for (const char* c = name + 5; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  if (!pardel::isWbxmlDocument(content)) return 0;
  ScratchFolder folder;
  SQLHENV environment = 0;
  SQLHDBC connection = 0;
  SQLHSTMT statement = 0;
  char source[] = "\\";
  if (SQLAllocEnvVer(&environment, KVOE_API_VERSION) != SQL_SUCCESS ||
      SQLAllocConnectVer(environment, &connection, KVOE_API_VERSION) != SQL_SUCCESS ||
      SQLConnect(connection, source, SQL_NTS, nullptr, 0, nullptr, 0) != SQL_SUCCESS ||
      SQLAllocStmtVer(connection, &statement, KVOE_API_VERSION) != SQL_SUCCESS) {
    std::abort();
  }

  char input[] = "in";
  int flags[kParams] = {REMOTE_PARAM_INPUT, REMOTE_PARAM_INPUT_OUTPUT, REMOTE_PARAM_OUTPUT};
  void* values[kParams] = {input, nullptr, nullptr};
  void* saved[kParams] = {};
  RemoteQuery query{};
  query.paramCount = kParams;
  query.paramFlags = flags;
  query.paramValues = values;
  query.paramSaved = saved;
  query.statement = statement;
  std::memcpy(query.sqlState, "00000", 6);

  int tableEntries = 0;
  pardel::parseQueryReply(content, query, &tableEntries);
  pardel::fitResultTables(query, tableEntries);

  if (query.resultSetCount < 0 || static_cast<size_t>(query.resultSetCount) > size) std::abort();
  if ((query.resultSetCount == 0) != (query.resultTables == nullptr)) std::abort();
  if (std::strcmp(input, "in") != 0) std::abort();
  for (int i = 0; i < query.resultSetCount; ++i) {
    const char* name = query.resultTables[i];
    if (name == nullptr) continue;
    if (!isTableName(name)) std::abort();
    std::free(query.resultTables[i]);
  }
  std::free(query.resultTables);
  for (int i = 0; i < kParams; ++i) {
    if (values[i] != input) std::free(values[i]);
  }

  SQLFreeStmt(statement, SQL_DROP);
  SQLDisconnect(connection);
  SQLFreeConnect(connection);
  SQLFreeEnv(environment);
  return 0;
}
