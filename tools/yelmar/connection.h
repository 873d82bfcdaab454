// The library's state and its connection to the device database engine.
//
// One set of engine handles serves the whole process, as the library's
// callers expect: each call that connects first disconnects and frees what
// an earlier call left (only Yelmar_Init leaves a connection open), then
// allocates the environment, the connection and, for the export and the
// import, one statement. Every step must answer SQL_SUCCESS.
//
// Settings, read from the environment at each connect (see README.md):
// YELMAR_DATA_SOURCE (default "server"), YELMAR_USER_ID and YELMAR_PASSWORD
// (default empty). They go to the engine's connect call only.
#ifndef TELVAR_TOOLS_YELMAR_CONNECTION_H
#define TELVAR_TOOLS_YELMAR_CONNECTION_H

#include <string>

#include "platform/kvoe/kvoe.h"

namespace yelmar {

// The engine's reason for the last failure on a handle: its first
// diagnostic record; an empty state when there is none.
struct EngineReason {
  std::string state;
  std::string message;
};
EngineReason engineReason(SQLSMALLINT handleType, SQLHANDLE handle);

// The data source the library connects to: YELMAR_DATA_SOURCE, or
// "server".
std::string dataSourceName();

// The catalog row count of the last import: -1 while an import has not
// reached its catalog query, 0 when the library is loaded.
int& catalogRowCount();

// Connects without a statement (Yelmar_Init) after releasing the held
// handles. Answers 0, or the failing step's result after freeing what that
// step's predecessors allocated (and, when `refused` is given, the
// engine's reason for a failed connect).
SQLRETURN openConnection(EngineReason* refused = nullptr);

// Disconnects and frees the held connection and environment, each only when
// it exists.
void releaseConnection();

// The connection of one export or import call, with its statement; all of
// it is released when the object goes.
class CallConnection {
 public:
  CallConnection() = default;
  ~CallConnection();
  CallConnection(const CallConnection&) = delete;
  CallConnection& operator=(const CallConnection&) = delete;

  // Connects and allocates the statement: 0, or the failing step's result
  // (with the engine's reason in `refused`, when given, for a failed
  // connect).
  SQLRETURN open(EngineReason* refused = nullptr);
  SQLHSTMT statement() const { return statement_; }
  SQLHDBC connection() const;

 private:
  SQLHSTMT statement_ = 0;
};

}  // namespace yelmar

#endif
