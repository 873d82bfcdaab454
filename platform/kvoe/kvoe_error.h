// The engine's one way of reporting a failure inside: KvoeError, carrying
// the SQLSTATE and message that the call-level interface turns into the
// handle's diagnostic record and a result of SQL_ERROR.
#ifndef TELVAR_PLATFORM_KVOE_ERROR_H
#define TELVAR_PLATFORM_KVOE_ERROR_H

#include <string>
#include <string_view>

namespace kvoe {

struct KvoeError {
  std::string sqlState;  // five characters
  std::string message;
  int nativeError;
};

// Throws KvoeError with the state and message.
[[noreturn]] inline void fail(std::string_view sqlState, std::string message, int nativeError = 0) {
  throw KvoeError{std::string(sqlState), std::move(message), nativeError};
}

}  // namespace kvoe

#endif
