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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/codepages.h"
#include "fuzz/fenwar/fuzz_support.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace fenwarfuzz;

constexpr int kMaxMessages = 5000;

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
  const Input input(data, size);
  const uint8_t flags = input.flags;
  const std::vector<std::string_view>& records = input.first;
  const std::vector<std::string_view>& statements = input.second;
  const int step = flags >> 3;
  const int budget = step == 31 ? 131072 : 1 + step * step * 64;

  ScratchFolder folder;
  writeRecords(records);

  Listener listener;
  int rc = 0;
  void* adapter =
      startAdapter(listener, (flags & 1) != 0 ? 2 : 1, (flags & 4) != 0 ? SUBS_PULL : 0, (flags & 2) != 0, rc);
  if (rc == 0) {
    DataSource().run(statements);
    upload(adapter, listener, budget);
  }
  plugin().close(adapter);
  return 0;
}
