// Speed of the tree library on representative protocol messages, against
// references measured in the same run:
//  - parsing WBXML into a tree, against expat parsing the same message as
//    XML text (the XML formatter's output with a name lookup);
//  - serializing a tree, against memcpy of the serialized bytes.
// Two messages: about 4 KB (a message head, twenty subscriptions with
// attributes and texts and a small row block) and about 1 MB (400 tables,
// each with attributes, a text, six column elements and a row block of
// opaque data). The ratios are of processor time, in alternating rounds
// (bench/repeated_runs.h).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/dorrit.h"
#include "bench/repeated_runs.h"

namespace {

enum Tag { kMessage = 0x0A, kUser = 0x0B, kSubscription = 0x0C, kTable = 0x0D, kColumn = 0x0E,
           kRowBlock = 0x0F };
enum Attribute { kSession = 0x0A, kNumber = 0x0B, kTarget = 0x0C, kName = 0x0D, kMode = 0x0E, kLast = 0x0F,
                 kId = 0x10 };

const char* tagName(uint16_t token) {
  static const char* const kNames[] = {"Message", "User", "Subscription", "Table", "Column", "RowBlock"};
  return token >= kMessage && token <= kRowBlock ? kNames[token - kMessage] : nullptr;
}

const char* attributeName(uint16_t token) {
  static const char* const kNames[] = {"session", "number", "target", "name", "mode", "last", "id"};
  return token >= kSession && token <= kId ? kNames[token - kSession] : nullptr;
}

const char* const kValues[] = {"true", "false", "insert", "update", "delete", "synchronize", "refresh"};
constexpr uint16_t kFirstValueToken = 0x8C;

const char* names(int kind, uint16_t token) {
  if (kind == CODEPAGE_TAG) return tagName(token);
  if (kind == CODEPAGE_ATTRIBUTE) return attributeName(token);
  if (token >= kFirstValueToken && token < kFirstValueToken + std::size(kValues)) return kValues[token - kFirstValueToken];
  return nullptr;
}

// A caller's lookup keyed on the first letter, as a protocol vocabulary
// would hash its names.
uint16_t tokens(int kind, const char* name) {
  if (kind != CODEPAGE_VALUE) return 0;
  int index;
  switch (name[0]) {
    case 't': index = 0; break;
    case 'f': index = 1; break;
    case 'i': index = 2; break;
    case 'u': index = 3; break;
    case 'd': index = 4; break;
    case 's': index = 5; break;
    case 'r': index = 6; break;
    default: return 0;
  }
  return std::strcmp(name, kValues[index]) == 0 ? static_cast<uint16_t>(kFirstValueToken + index) : 0;
}

// prefix followed by n in decimal.
std::string numbered(const char* prefix, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%d", prefix, n);
  return text;
}

Node* element(Node* parent, int tag) { return nodeAppendChild(parent, nodeCreate(parent, NODE_ELEMENT, tag)); }

void addText(Node* parent, const std::string& value) {
  Node* node = nodeCreate(parent, NODE_TEXT, 0);
  nodeSetData(node, value.data(), static_cast<int>(value.size()));
  nodeAppendChild(parent, node);
}

void addRowBlock(Node* parent, int size, int seed) {
  std::vector<uint8_t> rows(size);
  for (int i = 0; i < size; ++i) rows[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  Node* block = element(parent, kRowBlock);
  Node* opaque = nodeCreate(block, NODE_BINARY, 0);
  nodeSetBinaryData(opaque, rows.data(), size);
  nodeAppendChild(block, opaque);
}

Node* messageHead(Node* document) {
  Node* message = element(document, kMessage);
  nodeSetAttributeSZ(message, kSession, "1734355200");
  nodeSetAttributeInt(message, kNumber, 3);
  nodeSetAttributeSZ(message, kTarget, "server/sync");
  nodeSetAttributeSZ(message, kLast, "false");
  Node* user = element(message, kUser);
  nodeSetAttributeSZ(user, kName, "mobile user");
  addText(user, "device 4711");
  return message;
}

// About 4 KB: the head, 32 subscriptions and one small row block.
Node* smallMessage() {
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  Node* message = messageHead(document);
  for (int i = 0; i < 32; ++i) {
    Node* subscription = element(message, kSubscription);
    nodeSetAttributeInt(subscription, kId, 1000 + i);
    nodeSetAttributeSZ(subscription, kName, numbered("subscription ", i).c_str());
    nodeSetAttributeSZ(subscription, kMode, i % 2 ? "synchronize" : "refresh");
    addText(subscription, numbered("state=1;message=", i));
    Node* column = element(subscription, kColumn);
    nodeSetAttributeSZ(column, kName, "KEY_COLUMN");
  }
  addRowBlock(message, 1200, 1);
  return document;
}

// About 1 MB, a data message: tables with their attributes, a status text,
// their column descriptions and the table's rows packed in a row block.
Node* largeMessage() {
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  Node* message = messageHead(document);
  for (int t = 0; t < 400; ++t) {
    Node* table = element(message, kTable);
    nodeSetAttributeSZ(table, kName, numbered("CUSTOMER_ORDERS_", t).c_str());
    nodeSetAttributeSZ(table, kMode, t % 3 == 0 ? "update" : "insert");
    addText(table, numbered("rows changed since session ", 1734355000 + t));
    for (int c = 0; c < 6; ++c) {
      Node* column = element(table, kColumn);
      nodeSetAttributeSZ(column, kName, numbered("COLUMN_", c).c_str());
      nodeSetAttributeInt(column, kId, c);
    }
    addRowBlock(table, 2300, t);
  }
  return document;
}

std::vector<uint8_t> serialize(Node* node) {
  Serializer* serializer = serializerCreate(node, tokens);
  serializerFlatten(serializer);
  int length = 0;
  uint8_t* buffer = serializerDetachResult(serializer, &length);
  serializerDestroy(serializer);
  std::vector<uint8_t> bytes(buffer, buffer + length);
  bulkFree(buffer);
  return bytes;
}

std::string formatXml(Node* node) {
  XmlFormatter* formatter = xmlfCreate(node, names);
  xmlfFlatten(formatter);
  int length = 0;
  char* text = xmlfDetachResult(formatter, &length);
  xmlfDestroy(formatter);
  std::string xml(text, length - 1);  // without the NUL
  bulkFree(text);
  return xml;
}

struct Message {
  Node* tree;
  std::vector<uint8_t> wbxml;
  std::string xml;
};

const Message& message(int which) {
  static Message messages[2];
  Message& m = messages[which];
  if (m.tree == nullptr) {
    m.tree = which == 0 ? smallMessage() : largeMessage();
    m.wbxml = serialize(m.tree);
    m.xml = formatXml(m.tree);
  }
  return m;
}

void setCounters(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["docs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void parse(benchmark::State& state, unsigned handlerFlags);

// The sync engine's way: every text, value and opaque block copied into the
// tree (handler flags 0).
void ParseIntoTree(benchmark::State& state) { parse(state, 0); }

// For comparison: a tree that points into the input (handler flags 1).
void ParseIntoTreeBorrowing(benchmark::State& state) { parse(state, 1); }

void parse(benchmark::State& state, unsigned handlerFlags) {
  const Message& m = message(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Parser* parser = parserCreate();
    Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
    DocumentHandler* handler = dhandCreateEx(document, handlerFlags);
    parserSetDataPtr(parser, m.wbxml.data(), static_cast<int>(m.wbxml.size()), names);
    parserParse(parser, dhandGetHandler(), handler);
    parserDestroy(parser);
    dhandDestroy(handler);
    benchmark::DoNotOptimize(nodeFirstChild(document));
    nodeDestroy(document);
  }
  setCounters(state, m.wbxml.size());
}

struct ExpatCounts {
  long elements = 0;
  long characters = 0;
};

void XMLCALL onStart(void* data, const XML_Char*, const XML_Char**) { ++static_cast<ExpatCounts*>(data)->elements; }
void XMLCALL onEnd(void*, const XML_Char*) {}
void XMLCALL onText(void* data, const XML_Char*, int length) { static_cast<ExpatCounts*>(data)->characters += length; }

void ExpatParseXml(benchmark::State& state) {
  const Message& m = message(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ExpatCounts counts;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    if (XML_Parse(parser, m.xml.data(), static_cast<int>(m.xml.size()), 1) != XML_STATUS_OK) {
      state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
    }
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(counts);
  }
  setCounters(state, m.xml.size());
}

void SerializeTree(benchmark::State& state) {
  const Message& m = message(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Serializer* serializer = serializerCreate(m.tree, tokens);
    serializerFlatten(serializer);
    int length = 0;
    uint8_t* buffer = serializerDetachResult(serializer, &length);
    benchmark::DoNotOptimize(buffer);
    bulkFree(buffer);
    serializerDestroy(serializer);
  }
  setCounters(state, m.wbxml.size());
}

void MemcpySerialized(benchmark::State& state) {
  const Message& m = message(static_cast<int>(state.range(0)));
  std::vector<uint8_t> target(m.wbxml.size());
  for (auto _ : state) {
    std::memcpy(target.data(), m.wbxml.data(), m.wbxml.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  setCounters(state, m.wbxml.size());
}

BENCHMARK(ParseIntoTree)->Arg(0)->Arg(1)->MinTime(0.2);
BENCHMARK(ParseIntoTreeBorrowing)->Arg(0)->Arg(1)->MinTime(0.2);
BENCHMARK(ExpatParseXml)->Arg(0)->Arg(1)->MinTime(0.2);
BENCHMARK(SerializeTree)->Arg(0)->Arg(1)->MinTime(0.2);
BENCHMARK(MemcpySerialized)->Arg(0)->Arg(1)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
  // A long-running process keeps its heap: large blocks come from it rather
  // than from fresh pages of the system each time (TELVAR_BENCH_FRESH_PAGES
  // set: the C library's defaults).
  if (std::getenv("TELVAR_BENCH_FRESH_PAGES") == nullptr) {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
  }
  std::vector<benchruns::Comparison> comparisons;
  const char* sizes[] = {"4 KB", "1 MB"};
  for (int which = 0; which < 2; ++which) {
    std::string n = "/" + std::to_string(which), size = sizes[which];
    comparisons.push_back({"parse " + size + " into a tree (copying) / expat on XML", "ParseIntoTree" + n,
                           "ExpatParseXml" + n, 4.0, true});
    comparisons.push_back({"parse " + size + " into a tree (borrowing) / expat on XML", "ParseIntoTreeBorrowing" + n,
                           "ExpatParseXml" + n, 0, true});
    comparisons.push_back({"serialize " + size + " / memcpy of the bytes", "SerializeTree" + n,
                           "MemcpySerialized" + n, which == 1 ? 0.25 : 0, true});
  }
  return benchruns::runInterleaved(argc, argv, "dorrit", comparisons);
}
