// Arbitrary reply trees and arbitrary row blocks as pulled messages, applied
// through the database adapter as the engine loads it ("fenwar.dll") with
// vostApplyMessage, on the real device database engine in a fresh folder per
// input, over four tables made through "MISC1" records: T1 keyed with every
// column type, a long VARCHAR and a BLOB; T2 without a key; T3 whose columns
// are all key; T4 with a key of two columns. Input:
//
//   flags | statement 0x1E statement ... | 0x1D | message id 0x1E element 0x1E element ...
//
// Flags: bit 0 refresh (else synchronize), bit 1 a REFRESH_RESULT reply
// (else SYNCHRONIZE), bit 2 the message carries the message id, bit 3 one
// message per element (the first message holds only the id and the error
// lists), bit 4 every message is applied twice. The statements run on the
// adapter's data source before the apply (local rows and marks). An element
// is a kind byte, then name 0x1F verb 0x1F error 0x1F data: a
// RELATION_DATA_BLOCK (or, with kind bit 4, an ERROR_LIST whose ERROR has
// the error text; with bit 5, an element of another tag) that has the
// "name", "verb" and "error" attributes of kind bits 0, 1 and 2, and with
// bit 3 the data as its binary child.
//
// Aborts when: vostApplyMessage answers other than 0 or -1; -1 comes with no
// failure report (no negative code and no flag-1 report in the call); a
// report with flag 1 is longer than 99 characters; a message without an id
// of one block whose data holds a value running past its end changes any
// table.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/rowblock/row_block.h"
#include "common/codepages.h"
#include "fuzz/fenwar/fuzz_support.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace fenwarfuzz;

struct Table {
  const char* name;
  const char* create;
  const char* select;  // every column and the mark
};

const Table kTables[] = {
    {"T1",
     "create table T1 (k integer not null primary key, s smallint, c char(10), v varchar(20), d decimal(8,2), "
     "dt date, tm time, ts timestamp, b blob(8), lv varchar(300))",
     "select k,s,c,v,d,dt,tm,ts,b,lv,$dirty from T1"},
    {"T2", "create table T2 (v varchar(10), n integer)", "select v,n,$dirty from T2"},
    {"T3", "create table T3 (a integer not null, b char(4) not null, primary key(a,b))", "select a,b,$dirty from T3"},
    {"T4", "create table T4 (a smallint not null, b varchar(8) not null, x decimal(5,2), t time, primary key(a,b))",
     "select a,b,x,t,$dirty from T4"},
};

// The "MISC1" records of the tables, as the store holds them.
const std::vector<std::string>& tableRecords() {
  static const std::vector<std::string> records = [] {
    std::vector<std::string> out;
    for (const Table& table : kTables) {
      MiscRecord record{};
      text::copyBounded(record.adapterEntryID, 30, text::tstring_view(T("E1")));
      text::copyBounded(record.name, 20, text::tstring_view(text::fromNarrow(table.name)));
      text::copyBounded(record.type, 10, text::tstring_view(T("table")));
      record.status = 'N';
      text::copyBounded(record.info, 2048, text::tstring_view(text::fromNarrow(table.create)));
      std::string bytes(MISC_RECORD_SIZE, '\0');
      encodeMiscRecord(record, reinterpret_cast<uint8_t*>(bytes.data()));
      out.push_back(std::move(bytes));
    }
    return out;
  }();
  return records;
}

// Every row of every table, rows marked deleted and the marks included.
std::string snapshot(DataSource& source) {
  std::string rows;
  for (const Table& table : kTables) {
    rows += source.select(table.select, SQL_READ_INCLUDE_DELETED);
    rows += '\x1D';
  }
  return rows;
}

// True when a value of the data runs past its end.
bool runsPastEnd(std::string_view data) {
  rowblock::Reader reader({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  while (!reader.atEnd()) {
    if (reader.next().kind == rowblock::Value::Kind::PastEnd) return true;
  }
  return false;
}

Node* append(Node* parent, int type, int tag) {
  Node* node = nodeCreate(parent, type, tag);
  nodeAppendChild(parent, node);
  return node;
}

void setAttribute(Node* node, int code, std::string_view value) {
  nodeSetAttributeSZ(node, code, text::fromNarrow(value).c_str());
}

// One element of the input.
struct Element {
  uint8_t kind = 0;
  std::string_view name, verb, error, data;

  explicit Element(std::string_view bytes) {
    if (bytes.empty()) return;
    kind = uint8_t(bytes[0]);
    std::vector<std::string_view> fields = split(bytes.substr(1), '\x1F');
    std::string_view* targets[] = {&name, &verb, &error};
    size_t i = 0;
    for (; i < 3 && i + 1 < fields.size(); ++i) *targets[i] = fields[i];
    // The data is the rest, 0x1F bytes included.
    size_t used = 1;
    for (size_t j = 0; j < i; ++j) used += fields[j].size() + 1;
    data = bytes.substr(std::min(used, bytes.size()));
  }

  bool isBlock() const { return (kind & 0x30) == 0; }

  void appendTo(Node* reply) const {
    if ((kind & 0x10) != 0) {
      Node* list = append(reply, NODE_ELEMENT, TAG_ERROR_LIST);
      Node* entry = append(list, NODE_ELEMENT, TAG_ERROR);
      if ((kind & 4) != 0) setAttribute(entry, ATTR_ERROR, error);
      return;
    }
    Node* block = append(reply, NODE_ELEMENT, (kind & 0x20) != 0 ? TAG_ERROR : TAG_RELATION_DATA_BLOCK);
    if ((kind & 1) != 0) setAttribute(block, ATTR_NAME, name);
    if ((kind & 2) != 0) setAttribute(block, ATTR_VERB, verb);
    if ((kind & 4) != 0) setAttribute(block, ATTR_ERROR, error);
    if ((kind & 8) != 0) {
      nodeSetBinaryData(append(block, NODE_BINARY, 0), reinterpret_cast<const uint8_t*>(data.data()),
                        static_cast<int>(data.size()));
    }
  }
};

struct Message {
  bool hasId = false;
  std::vector<Element> elements;
};

using Document = std::unique_ptr<Node, decltype(&nodeDestroy)>;

Document build(const Message& message, std::string_view id, int replyTag) {
  Document document(nodeCreate(nullptr, NODE_DOCUMENT, 0), &nodeDestroy);
  Node* root = append(document.get(), NODE_ELEMENT, TAG_ZANT_MESSAGE);
  if (message.hasId) setAttribute(root, ATTR_MESSAGE_ID, id);
  Node* reply = append(root, NODE_ELEMENT, replyTag);
  for (const Element& element : message.elements) element.appendTo(reply);
  return document;
}

// Applies one message; checks the result, its report and, for a message of
// one block whose values run past its data, that no table changed.
void apply(void* adapter, Listener& listener, DataSource& source, const Message& message, std::string_view id,
           int replyTag) {
  Document document = build(message, id, replyTag);
  // A message with an id may be a refresh's first, which empties the tables.
  bool mustNotChange = !message.hasId && message.elements.size() == 1 && message.elements[0].isBlock() &&
                       (message.elements[0].kind & 8) != 0 && runsPastEnd(message.elements[0].data);
  std::string before = mustNotChange ? snapshot(source) : std::string();
  listener.clear();
  int rc = plugin().applyMessage(adapter, nodeFirstChild(document.get()));
  if (rc != 0 && rc != -1) std::abort();
  if (rc == -1 && !listener.negative && !listener.anyError) std::abort();
  if (mustNotChange && snapshot(source) != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Input input(data, size);
  const uint8_t flags = input.flags;
  const std::vector<std::string_view>& statements = input.first;
  const std::vector<std::string_view>& parts = input.second;
  std::string_view id = parts.empty() ? std::string_view() : parts[0];

  // The messages: all elements in one, or the id and error lists first and
  // then one message per other element.
  std::vector<Message> messages(1);
  messages[0].hasId = (flags & 4) != 0;
  for (size_t i = 1; i < parts.size(); ++i) {
    Element element(parts[i]);
    if ((flags & 8) != 0 && (element.kind & 0x10) == 0) messages.emplace_back();
    messages.back().elements.push_back(element);
  }

  ScratchFolder folder;
  const std::vector<std::string>& records = tableRecords();
  writeRecords(std::vector<std::string_view>(records.begin(), records.end()));

  Listener listener;
  int rc = 0;
  void* adapter = startAdapter(listener, (flags & 1) != 0 ? 2 : 1, 0, false, rc);
  if (rc != 0) std::abort();  // the tables are valid: the set-up must succeed
  {
    DataSource source;
    source.run(statements);
    const int replyTag = (flags & 2) != 0 ? TAG_REFRESH_RESULT : TAG_SYNCHRONIZE;
    for (const Message& message : messages) {
      for (int time = 0; time < ((flags & 16) != 0 ? 2 : 1); ++time) {
        apply(adapter, listener, source, message, id, replyTag);
      }
    }
  }
  plugin().close(adapter);
  return 0;
}
