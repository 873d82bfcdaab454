// The listener routines of the database adapter: see report.h.
#include "adapters/fenwar/report.h"

#include <type_traits>

#include "adapters/fenwar/engine_calls.h"
#include "adapters/fenwar/fenwar_messages.h"
#include "common/message_codes.h"

namespace fenwar {

namespace {

constexpr int kCountedFlag = 1;

// Room for a SQLSTATE and its NUL.
constexpr SQLSMALLINT kSqlStateRoom = 6;

// Reported message lengths in this range leave the SQLSTATE out of the text.
constexpr SQLSMALLINT kLongMessageFrom = 80;
constexpr SQLSMALLINT kLongMessageTo = 100;

int callListener(DatabaseSyncState& state, int code, const tchar* text, int flags) {
  if (state.listener == nullptr) return 0;
  return state.listener(state.listenerContext, code, text, flags);
}

// Error texts can carry the server's values (an engine diagnostic quotes
// the value it refused): control characters are replaced so that none can
// forge a line of the log.
text::tstring cutToErrorText(text::tstring_view text) { return loggable(text.substr(0, kErrorTextRoom - 1)); }

}  // namespace

text::tstring loggable(text::tstring_view text) {
  text::tstring out(text);
  for (tchar& c : out) {
    auto code = static_cast<uint32_t>(static_cast<std::make_unsigned_t<tchar>>(c));
    bool control = code < 0x20 || code == 0x7F;
    if (kCeBuild) control = control || (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029;
    if (control) c = tchar('?');
  }
  return out;
}

void DatabaseSyncState::reportFailure(const tchar* message) {
  reportAdapterError(*this, MSG_ADAPTER_FAILURE, message);
}

int notifyListener(DatabaseSyncState& state, int code, const tchar* text) {
  return callListener(state, code, text, 0);
}

bool cancelRequested(DatabaseSyncState& state) { return notifyListener(state, MSG_ADAPTER_STATUS, nullptr) != 0; }

int trace(DatabaseSyncState& state, text::tstring_view text) {
  text::tstring line(text);
  return notifyListener(state, MSG_ADAPTER_INFO, line.c_str());
}

int reportAdapterError(DatabaseSyncState& state, int code, text::tstring_view text) {
  state.errorText = cutToErrorText(text);
  if (code == MSG_ADAPTER_FAILURE) state.failureReported = true;
  return callListener(state, code, state.errorText.c_str(), kCountedFlag);
}

int reportSqlError(DatabaseSyncState& state, int code, SQLHSTMT statement) {
  text::tstring error = messages::kSqlError;
  // The diagnostic message gets the room that is left of the 100 characters.
  text::tstring message(kErrorTextRoom - error.size(), tchar(0));
  tchar sqlState[kSqlStateRoom] = {};
  SQLSMALLINT length = 0;
  SQLRETURN rc = engine::diagnostic(statement, sqlState, message.data(), static_cast<SQLSMALLINT>(message.size()),
                                    &length);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    error += message.c_str();
    if (length < kLongMessageFrom || length > kLongMessageTo) {
      error += messages::kSqlStateLabel;
      error += sqlState;
    }
  } else {
    error = messages::kDiagnosticFailed;
  }
  return reportAdapterError(state, code, error);
}

const std::string& readSqlState(DatabaseSyncState& state, SQLHSTMT statement) {
  tchar sqlState[kSqlStateRoom] = {};
  text::tstring message(kErrorTextRoom, tchar(0));
  SQLSMALLINT length = 0;
  SQLRETURN rc = engine::diagnostic(statement, sqlState, message.data(), static_cast<SQLSMALLINT>(message.size()),
                                    &length);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
    state.sqlState = text::toNarrow(text::tstring_view(sqlState));
    state.errorText = cutToErrorText(message.c_str());
  } else {
    state.sqlState.clear();
  }
  return state.sqlState;
}

}  // namespace fenwar
