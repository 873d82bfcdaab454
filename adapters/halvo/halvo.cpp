// The file adapter plug-in: the eight vost* entry points of a file
// subscription, and the two things it does, asking the server for a file
// (buildRefreshRequest) and writing the server's messages to the file entry's
// target (writeRefreshResult).
//
// A file subscription downloads one "FILES1" entry, named by the id of the
// initialization text. The adapter sends one refresh request and never data
// of its own. Each reply message carries a piece of the file as opaque data;
// the message whose message_id is "1" starts the file again, every other
// message continues it, and after the message whose last_message is "true"
// the entry is marked up to date ('O').
//
// A message may come twice: the engine pulls a message again when it was
// stopped after the message was written but before it saved its resume
// point. So each message is written at the offset where it begins, and the
// file ends where it ends: message 1 at 0, the message last written to the
// target at its own start again, the one after it at that one's end (the
// places are kept in the positions file, message_places.h, saved after the
// data is on storage). A message whose place is not known that way (a gap,
// a missing file, or one that no longer holds the messages before it) is
// refused rather than written at a guess.
//
// Every failure is reported to the engine's listener with code -2 (which
// fails the subscription) and gives -1; the handle, the listener and the
// catch around the entry points are the plug-in scaffold's
// (common/adapter_plugin_scaffold.h).
#include <cstdint>
#include <optional>

#include "common/adapter_plugin_scaffold.h"
#include "common/attribute_text.h"
#include "common/codepages.h"
#include "adapters/halvo/file_entries.h"
#include "adapters/halvo/init_text.h"
#include "adapters/halvo/halvo_messages.h"
#include "adapters/halvo/message_places.h"
#include "adapters/halvo/target_file.h"
#include "adapters/halvo/target_path.h"
#include "common/text.h"
#include "platform/sys/fault_point.h"

namespace halvo {

namespace {

// The adapter handle: one per vostOpen, freed by vostClose. Failures go to
// the listener through reportFailure (code -2, which fails the subscription).
struct FileSyncState : adapter_plugin::Handle {
  // Set once the target was opened; cleared when an open fails. While it is
  // set, later messages go to targetPath without a new lookup.
  bool targetKnown = false;
  text::tstring targetPath;  // the system's form, at most kTargetPathCapacity - 1
  InitParams params;
};

struct Content {
  const uint8_t* data = nullptr;
  size_t length = 0;
};

// The file data of a reply message: the opaque data under
// REFRESH_RESULT / DATA_COL / DATA_ELEM / DATA (the first of each). A missing
// step, or a first child of DATA that is not opaque data, means no content.
Content findContent(Node* message) {
  Node* node = message;
  for (int tag : {TAG_REFRESH_RESULT, TAG_DATA_COL, TAG_DATA_ELEM, TAG_DATA}) {
    node = nodeFindChildByTag(node, nullptr, tag);
    if (node == nullptr) return {};
  }
  Node* data = nodeFirstChild(node);
  if (data == nullptr || nodeType(data) != NODE_BINARY) return {};
  int length = nodeBinaryDataLength(data);
  if (length <= 0 || nodeBinaryData(data) == nullptr) return {};
  return {nodeBinaryData(data), static_cast<size_t>(length)};
}

// The message's number: its message_id as a decimal number from 1; nothing
// when it is missing or anything else.
std::optional<int32_t> messageNumber(Node* message) {
  const tchar* id = nodeGetAttribute(message, ATTR_MESSAGE_ID);
  if (id == nullptr || *id == 0) return std::nullopt;
  int64_t number = 0;
  for (const tchar* c = id; *c != 0; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    number = number * 10 + (*c - '0');
    if (number > INT32_MAX) return std::nullopt;
  }
  if (number == 0) return std::nullopt;
  return static_cast<int32_t>(number);
}

// Opens the target for one message. The first message of a download, or any
// message while the target is not known, looks the entry up in "FILES1" and
// builds the target path; later messages reuse the remembered path. Only
// the first message creates a missing file: the others continue one. Reports
// and gives false on failure.
bool openTargetFile(FileSyncState& state, bool firstMessage, TargetFile& file) {
  if (firstMessage || !state.targetKnown) {
    std::optional<text::tstring> target = findFileEntryTarget(state.params.id);
    if (!target) {
      state.reportFailure(messages::kEntryNotFound);
      return false;
    }
    std::optional<text::tstring> path = buildTargetPath(*target);
    if (!path) {
      state.targetKnown = false;
      state.reportFailure(messages::kCannotCreateTarget);
      return false;
    }
    state.targetPath = *path;
  }
  std::optional<TargetLocation> location = locateTarget(state.targetPath);
  TargetFile::Opened opened = location ? file.open(*location, firstMessage) : TargetFile::Opened::kFailed;
  if (opened != TargetFile::Opened::kOpened) {
    state.targetKnown = false;
    state.reportFailure(opened == TargetFile::Opened::kOwnFile     ? messages::kTargetIsOwnFile
                        : opened == TargetFile::Opened::kLinkOnPath ? messages::kLinkOnTargetPath
                                                                    : messages::kCannotCreateTarget);
    return false;
  }
  state.targetKnown = true;
  return true;
}

// Where message `number` begins in the open target: 0 for message 1; for
// the message last written to the target, where it began (it is written
// again); for the one after it, where that one ended. Either needs the file
// to hold at least the data before the message. Nothing otherwise.
std::optional<uint64_t> messageStart(const text::tstring& targetPath, int32_t number, const TargetFile& file) {
  if (number == 1) return 0;
  std::optional<MessagePlace> last = findMessagePlace(targetPath);
  std::optional<uint64_t> size = file.size();
  if (!last || !size) return std::nullopt;
  std::optional<uint64_t> start;
  if (number == last->message) start = last->start;
  if (number == static_cast<int64_t>(last->message) + 1) start = last->end;
  if (start && *start > *size) return std::nullopt;
  return start;
}

// Writes one reply message to the target; 0, or -1 after a reported failure.
// A message without data still opens (and ends the file where the message
// begins: as the first, empties it), and may be the last. A status that
// cannot be written back has no message of its own: it gives -1 unreported,
// and the entry keeps its old status.
int writeRefreshResult(FileSyncState& state, Node* message) {
  std::optional<int32_t> number = messageNumber(message);
  if (!number) {
    state.reportFailure(messages::kWriteFailed);
    return -1;
  }
  Content content = findContent(message);
  TargetFile file;
  if (!openTargetFile(state, *number == 1, file)) return -1;
  std::optional<uint64_t> start = messageStart(state.targetPath, *number, file);
  if (!start || !file.writeAndEnd(*start, content.data, content.length)) {
    state.reportFailure(messages::kWriteFailed);
    return -1;
  }
  faultPoint("halvo-chunk-written");
  // The place is saved only once the data is on storage, so it never names
  // data that a crash could still take away.
  if (!file.flushAndClose() || !saveMessagePlace(state.targetPath, {*number, *start, *start + content.length})) {
    state.reportFailure(messages::kWriteFailed);
    return -1;
  }
  faultPoint("halvo-position-saved");
  if (!attributeEqualsNoCase(message, ATTR_LAST_MESSAGE, T("true"))) return 0;
  switch (markEntryDone(state.params.id)) {
    case MarkResult::kDone:
      return 0;
    case MarkResult::kNotFound:
      state.reportFailure(messages::kEntryNotFound);
      return -1;
    case MarkResult::kWriteFailed:
      break;
  }
  // The entry stays as it was, so the file is downloaded again next time.
  return -1;
}

// Adds the request for the file to an outgoing message:
// REFRESH id="1" / DATA_COL target=<subscription>. False when the tree cannot
// take the elements. (Setting an attribute answers the value it replaced, so
// it has no result to check.)
bool buildRefreshRequest(const FileSyncState& state, Node* message) {
  Node* refresh = nodeCreate(message, NODE_ELEMENT, TAG_REFRESH);
  if (refresh == nullptr || nodeAppendChild(message, refresh) == nullptr) return false;
  nodeSetAttributeSZ(refresh, ATTR_ID, T("1"));
  Node* column = nodeCreate(refresh, NODE_ELEMENT, TAG_DATA_COL);
  if (column == nullptr || nodeAppendChild(refresh, column) == nullptr) return false;
  nodeSetAttributeSZ(column, ATTR_TARGET, state.params.subscription.c_str());
  return true;
}

}  // namespace

}  // namespace halvo

using halvo::FileSyncState;

ADAPTER_PLUGIN_HANDLE_ENTRY_POINTS(FileSyncState)

extern "C" {

// Reads id and subs from the initialization text. The resume record and the
// configuration text are not used. Running out of memory is reported as a
// failed write (KRTC209E): the file cannot be written.
int vostInitialize(void* adapter, ResumeRecord* resume, const tchar* initText, const tchar* configText) {
  return adapter_plugin::run<FileSyncState>(adapter, halvo::messages::kWriteFailed, [&](FileSyncState& state) {
    state.params = halvo::parseInitText(initText != nullptr ? text::tstring_view(initText) : text::tstring_view());
    return 0;
  });
}

// Adds the refresh request; it is the only message, so 1. The send budget is
// not needed: the request is a few bytes.
int vostPrepareMessage(void* adapter, Node* message, int sendBudget) {
  return adapter_plugin::run<FileSyncState>(adapter, halvo::messages::kWriteFailed, [&](FileSyncState& state) {
    return message != nullptr && halvo::buildRefreshRequest(state, message) ? 1 : -1;
  });
}

int vostApplyMessage(void* adapter, Node* message) {
  return adapter_plugin::run<FileSyncState>(adapter, halvo::messages::kWriteFailed, [&](FileSyncState& state) {
    return message != nullptr ? halvo::writeRefreshResult(state, message) : -1;
  });
}

// A file subscription has no follow-up task.
int vostNextTask(void* adapter, tchar* task) { return 0; }

int vostOnMessageSent(void* adapter, int messageNumber, int last) { return 0; }

}  // extern "C"
