// Reports of rejected rows: see rejected_reports.h.
#include "adapters/fenwar/rejected_reports.h"

#include <algorithm>
#include <cstring>

#include "adapters/fenwar/fenwar_messages.h"
#include "adapters/fenwar/report.h"
#include "common/message_codes.h"

namespace fenwar {

namespace {

constexpr size_t kCharBytes = sizeof(tchar);

// The most bytes of an integer's text a line shows, and the most characters
// of a long column's value.
constexpr size_t kIntegerTextBytes = 2113;
constexpr size_t kLongValueCharacters = 99;

const tchar* verbWord(int verb) {
  switch (verb) {
    case kVerbRemove: return T("delete");
    case kVerbInsert: return T("insert");
    case kVerbUpdate: return T("update");
    default: return T("?");
  }
}

// The first `characters` characters of a value's text (an odd last byte of
// UTF-16 text dropped).
text::tstring valueText(std::span<const uint8_t> bytes, size_t characters) {
  text::tstring value(std::min(bytes.size() / kCharBytes, characters), tchar(0));
  std::memcpy(value.data(), bytes.data(), value.size() * kCharBytes);
  return value;
}

int reportLine(DatabaseSyncState& state, text::tstring_view line) {
  return notifyListener(state, MSG_ADAPTER_COUNTED, loggable(line).c_str());
}

// The header of a report of the current table's rows of a verb.
void reportHeader(DatabaseSyncState& state, int verb) {
  text::tstring header = messages::kRecordsRejected;
  header += state.currentTable.name;
  header += T(" - ");
  header += verbWord(verb);
  reportAdapterError(state, MSG_ADAPTER_COUNTED, header);
}

int reportEndOfBlock(DatabaseSyncState& state) {
  reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kEndOfBlock);
  return -1;
}

// Reports the next value of the reader as a line of the column: "(null)",
// "(binary)", or the column's name, ": " and the value's text as the column
// would hold it (cut and counted with KRTC415W when it does not fit a
// buffered column; the first 99 characters of a long one). The reader moves
// past the whole value. 0, or -1 after reporting.
int reportRejectedValue(DatabaseSyncState& state, const CachedColumn& column, rowblock::Reader& reader) {
  rowblock::Value value = reader.next();
  if (value.kind == rowblock::Value::Kind::PastEnd) return reportEndOfBlock(state);
  if (value.kind == rowblock::Value::Kind::Null || column.sqlType == SQL_BLOB) {
    reportLine(state, value.kind == rowblock::Value::Kind::Null ? T("(null)") : T("(binary)"));
    return 0;
  }
  text::tstring line = column.name + T(": ");
  if (column.sqlType == SQL_INTEGER || column.sqlType == SQL_SMALLINT) {
    line += valueText(value.bytes.first(std::min(value.bytes.size(), kIntegerTextBytes)), kIntegerTextBytes);
  } else if (rowblock::sqlTypeFromNumber(column.sqlType)) {  // the text types are left
    size_t room = column.isLong ? kLongValueCharacters : column.bufferSize / kCharBytes - 1;
    if (!column.isLong && value.bytes.size() / kCharBytes > room) {
      reportAdapterError(state, MSG_ADAPTER_COUNTED, messages::kTruncating);
    }
    line += valueText(value.bytes, room);
  } else {
    reportAdapterError(state, MSG_ADAPTER_FAILURE, messages::kUnexpectedType);
    return -1;
  }
  reportLine(state, line);
  return 0;
}

}  // namespace

int reportConflictRows(DatabaseSyncState& state, std::span<const uint8_t> data, int verb) {
  reportHeader(state, verb);
  rowblock::Reader reader(data);
  while (!reader.atEnd()) {
    for (int skipped = 0; skipped < 2; ++skipped) {
      if (reader.next().kind == rowblock::Value::Kind::PastEnd) return reportEndOfBlock(state);
    }
    reportLine(state, messages::kRejectedRecordInfo);
    for (const CachedColumn& column : state.columns) {
      if (reportRejectedValue(state, column, reader) != 0) return -1;
    }
  }
  return 0;
}

int reportRejectedRow(DatabaseSyncState& state, std::span<const uint8_t> data, int verb, size_t rowStart) {
  reportHeader(state, verb);
  reportLine(state, messages::kRejectedRecordInfo);
  if (verb == kVerbRemove) reportLine(state, messages::kOnlyKeyShown);
  rowblock::Reader reader(data.subspan(std::min(rowStart, data.size())));
  for (const CachedColumn& column : state.columns) {
    if (verb == kVerbRemove && column.keySequence == 0) continue;
    if (reportRejectedValue(state, column, reader) != 0) return -1;
  }
  return 0;
}

}  // namespace fenwar
