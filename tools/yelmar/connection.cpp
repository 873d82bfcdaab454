// The library's engine handles and the connection sequence: see connection.h.
#include "tools/yelmar/connection.h"

#include <string.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace yelmar {

namespace {

// A zero handle means nothing is allocated; connected becomes true only after a successful
// connect, so releaseConnection disconnects only then.
struct Handles {
  SQLHENV environment = 0;
  SQLHDBC connection = 0;
  bool connected = false;
};

Handles& handles() {
  // A function-local static gives one set of handles for the whole process, created on first use.
  static Handles held;
  return held;
}

// A setting from the environment, or its default.
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string(fallback);
}

// Connects the held connection with the settings; the copy of the password
// is wiped once the engine has it.
SQLRETURN connectWithSettings(SQLHDBC connection) {
  std::string dataSource = dataSourceName();
  std::string userId = setting("YELMAR_USER_ID", "");
  std::string password = setting("YELMAR_PASSWORD", "");
  SQLRETURN rc = SQLConnect(connection, dataSource.data(), KVOE_NTS, userId.data(), KVOE_NTS, password.data(), KVOE_NTS);
  // The password's bytes are overwritten in place before the string frees its buffer.
  explicit_bzero(password.data(), password.size());
  return rc;
}

}  // namespace

std::string dataSourceName() { return setting("YELMAR_DATA_SOURCE", "server"); }

int& catalogRowCount() {
  static int count = 0;
  return count;
}

void releaseConnection() {
  Handles& held = handles();
  if (held.connected) SQLDisconnect(held.connection);
  if (held.connection != 0) SQLFreeConnect(held.connection);
  if (held.environment != 0) SQLFreeEnv(held.environment);
  // Resetting to zero handles makes a second release do nothing.
  held = Handles();
}

EngineReason engineReason(SQLSMALLINT handleType, SQLHANDLE handle) {
  // Six bytes hold the five-character SQLSTATE and its NUL.
  char state[6] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  std::vector<char> message(256);
  auto read = [&] {
    return SQLGetDiagRec(handleType, handle, 1, state, &native, message.data(),
                         static_cast<SQLSMALLINT>(message.size()), &length);
  };
  auto succeeded = [](SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; };
  if (!succeeded(read())) return {};
  // length is the whole message's length without its NUL, so a value that fills the buffer means
  // the text was cut: a 300-character message grows the buffer to 301 and is read again.
  if (length >= static_cast<SQLSMALLINT>(message.size())) {
    message.resize(static_cast<size_t>(length) + 1);  // the message was cut: read it again whole
    if (!succeeded(read())) return {};
  }
  return {state, message.data()};
}

SQLRETURN openConnection(EngineReason* refused) {
  // Releasing first frees whatever Yelmar_Init or an earlier call left, before new handles
  // overwrite the held ones.
  releaseConnection();
  Handles& held = handles();
  SQLRETURN rc = SQLAllocEnvVer(&held.environment, KVOE_API_VERSION);
  if (rc != SQL_SUCCESS) {
    // Zeroed so that releaseConnection never frees a handle that was not allocated.
    held.environment = 0;
    return rc;
  }
  rc = SQLAllocConnectVer(held.environment, &held.connection, KVOE_API_VERSION);
  if (rc == SQL_SUCCESS) {
    rc = connectWithSettings(held.connection);
    if (rc == SQL_SUCCESS) {
      held.connected = true;
      return SQL_SUCCESS;
    }
    // The reason is read before the release below frees the connection handle it comes from.
    if (refused != nullptr) *refused = engineReason(SQL_HANDLE_DBC, held.connection);
  } else {
    held.connection = 0;
  }
  releaseConnection();
  return rc;
}

CallConnection::~CallConnection() {
  // The statement is dropped before releaseConnection frees the connection it belongs to.
  if (statement_ != 0) SQLFreeStmt(statement_, SQL_DROP);
  releaseConnection();
}

SQLRETURN CallConnection::open(EngineReason* refused) {
  SQLRETURN rc = openConnection(refused);
  if (rc != SQL_SUCCESS) return rc;
  rc = SQLAllocStmtVer(handles().connection, &statement_, KVOE_API_VERSION);
  if (rc != SQL_SUCCESS) {
    statement_ = 0;
    // On failure the whole connection is released, so a failed open holds nothing.
    releaseConnection();
  }
  return rc;
}

// This is the shared handle: any later openConnection, or another CallConnection, releases it.
SQLHDBC CallConnection::connection() const { return handles().connection; }

}  // namespace yelmar
