// The connection to the engine: see connection.h.
#include "adapters/fenwar/connection.h"

#include <string.h>

#include <cstdlib>

#include "adapters/fenwar/engine_calls.h"
#include "adapters/fenwar/fenwar_messages.h"
#include "adapters/fenwar/report.h"
#include "common/message_codes.h"

namespace fenwar {

namespace {

// The password field holds 13 characters with its terminator.
constexpr size_t kPasswordRoom = 13;

const tchar* const kDefaultDataSource = kCeBuild ? T("\\") : T("c:\\System\\Data\\Telvar\\");

// The variable's narrow value converted to the build's text, or the fallback only when the
// variable is unset; a variable set to an empty value gives empty text.
text::tstring setting(const char* name, const tchar* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? text::fromNarrow(value) : text::tstring(fallback);
}

}  // namespace

// explicit_bzero keeps the wipe from being dropped as a dead store just before the string's
// storage is freed.
ConnectionSettings::~ConnectionSettings() { explicit_bzero(password.data(), password.size() * sizeof(tchar)); }

ConnectionSettings connectionSettings() {
  ConnectionSettings settings;
  settings.dataSource = setting("FENWAR_DATA_SOURCE", kDefaultDataSource);
  settings.userId = setting("FENWAR_USER_ID", T(""));
  settings.password = setting("FENWAR_PASSWORD", T(""));
  // A password of 15 characters keeps its first 12; characters 12 to 14 are zeroed before the
  // resize, so the cut tail does not linger in the buffer.
  if (settings.password.size() >= kPasswordRoom) {
    explicit_bzero(settings.password.data() + kPasswordRoom - 1,
                   (settings.password.size() - (kPasswordRoom - 1)) * sizeof(tchar));
    settings.password.resize(kPasswordRoom - 1);
  }
  return settings;
}

int openConnection(DatabaseSyncState& state) {
  trace(state, messages::kTraceAllocEnv);
  // The handle is reset to 0 on failure, so closeConnection does not free it.
  if (SQLAllocEnvVer(&state.environment, KVOE_API_VERSION) != SQL_SUCCESS) {
    state.environment = 0;
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoEnvironment);
    return -1;
  }
  trace(state, messages::kTraceAllocConnect);
  SQLRETURN rc = SQLAllocConnectVer(state.environment, &state.connection, KVOE_API_VERSION);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    state.connection = 0;
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kNoConnection);
    return -1;
  }
  trace(state, messages::kTraceConnect);
  // A local copy: its destructor wipes the password when this function returns, on success and
  // failure alike.
  ConnectionSettings settings = connectionSettings();
  rc = engine::connect(state.connection, settings.dataSource, settings.userId, settings.password);
  // After a failed connect, the connection and environment stay allocated; closeConnection frees
  // them.
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kConnectFailed);
    return -1;
  }
  return 0;
}

void closeConnection(DatabaseSyncState& state) {
  // Statements are allocated on the connection, so the cursor is dropped before the disconnect,
  // and the connection is freed before its environment.
  if (state.uploadCursor != 0) SQLFreeStmt(state.uploadCursor, SQL_DROP);
  state.uploadCursor = 0;
  if (state.connection != 0) {
    trace(state, messages::kTraceDisconnect);
    SQLDisconnect(state.connection);
    trace(state, messages::kTraceFreeConnect);
    SQLFreeConnect(state.connection);
    state.connection = 0;
  }
  if (state.environment != 0) {
    trace(state, messages::kTraceFreeEnv);
    SQLFreeEnv(state.environment);
    state.environment = 0;
  }
}

}  // namespace fenwar
