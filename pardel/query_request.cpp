// The request of a remote call: see query_request.h. The tree is built with
// the tree library and written with the protocol vocabulary's token lookup,
// so attribute values that are protocol words ("user") go out as tokens.
#include "pardel/query_request.h"

#include <cstring>

#include "common/codepage_names.h"
#include "common/codepages.h"
#include "common/dorrit.h"
#include "common/text.h"

namespace pardel {

namespace {

constexpr char kCodePage[] = "2252";
constexpr char kCommand[] = "CALL";
constexpr char kVersion[] = "1.0";

// Builds the message below a document; every step may be refused for want
// of memory, which `ok` collects, so the calls read in order.
class MessageBuilder {
 public:
  explicit MessageBuilder(Node* document) : document_(document) {}

  bool ok() const { return ok_; }

  // A new element appended to parent, with its name attribute when given.
  Node* element(Node* parent, int tag, const char* name = nullptr) {
    Node* node = append(parent, NODE_ELEMENT, tag);
    if (name != nullptr) attribute(node, ATTR_NAME, name);
    return node;
  }

  // Setting an attribute answers the value it replaced, so whether it was
  // set is read back.
  void attribute(Node* node, int code, const char* value) {
    if (node == nullptr) return;
    nodeSetAttributeSZ(node, code, value);
    check(nodeGetAttribute(node, code));
  }

  void text(Node* parent, const char* data, size_t length) {
    Node* node = append(parent, NODE_TEXT, 0);
    if (node != nullptr) check(nodeSetData(node, data, static_cast<int>(length)));
  }

  void opaque(Node* parent, const void* data, uint32_t length) {
    Node* node = append(parent, NODE_BINARY, 0);
    if (node != nullptr && length > 0) check(nodeSetBinaryData(node, data, static_cast<int>(length)));
  }

  // An info item: DATA named `name` with one text child.
  void item(Node* info, const char* name, const char* value) {
    Node* data = element(info, TAG_DATA, name);
    const char* text = value != nullptr ? value : "";
    this->text(data, text, std::strlen(text));
  }

 private:
  Node* append(Node* parent, int type, int tag) {
    if (!ok_ || parent == nullptr) return nullptr;
    Node* node = check(nodeCreate(document_, type, tag));
    if (node != nullptr) check(nodeAppendChild(parent, node));
    return node;
  }

  template <typename Pointer>
  Pointer check(Pointer result) {
    if (result == nullptr) ok_ = false;
    return result;
  }

  Node* document_;
  bool ok_ = true;
};

// One parameter as a DATA element of "params".
void addParameter(MessageBuilder& builder, Node* params, int index, int flags, const void* value) {
  std::string name = text::formatInt<char>(index);
  Node* data = builder.element(params, TAG_DATA, name.c_str());
  if (value == nullptr) {
    builder.attribute(data, ATTR_MARK, name.c_str());
  } else if (flags & REMOTE_PARAM_BINARY) {
    uint32_t length = 0;
    std::memcpy(&length, value, sizeof length);
    builder.opaque(data, static_cast<const uint8_t*>(value) + sizeof length, length);
  } else {
    const char* text = static_cast<const char*>(value);
    builder.text(data, text, std::strlen(text));
  }
}

// Serializes the document into *bytes, *length (a bulkFree block); false when
// refused.
bool serialize(Node* document, uint8_t** bytes, int* length) {
  Serializer* serializer = serializerCreate(document, codePageToken);
  if (serializer == nullptr) return false;
  bool written = serializerFlattenEx(serializer, MIBENUM_WINDOWS_1252) >= 0;
  *bytes = written ? serializerDetachResult(serializer, length) : nullptr;
  serializerDestroy(serializer);
  return *bytes != nullptr;
}

}  // namespace

RequestBody::~RequestBody() { bulkFree(bytes_); }

std::string_view RequestBody::bytes() const {
  return std::string_view(reinterpret_cast<const char*>(bytes_), bytes_ != nullptr ? static_cast<size_t>(length_) : 0);
}

bool buildQueryRequest(RemoteQuery& query, const std::string& databaseName, RequestBody* body) {
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  bool built = false;
  if (document != nullptr) {
    MessageBuilder builder(document);
    Node* message = builder.element(document, TAG_ZANT_MESSAGE);
    builder.attribute(message, ATTR_VERSION, kVersion);
    Node* info = builder.element(message, TAG_DATA_ELEM, "info");
    builder.item(info, "codepage", kCodePage);
    builder.item(info, "command", kCommand);
    builder.item(info, "SQL", query.sqlText);
    builder.item(info, "dbname", databaseName.c_str());
    builder.item(info, "user", query.userName);
    builder.item(info, "password", query.password);
    Node* params = builder.element(message, TAG_DATA_ELEM, "params");
    for (int i = 0; i < query.paramCount; ++i) {
      int flags = query.paramFlags[i];
      if (flags & (REMOTE_PARAM_INPUT | REMOTE_PARAM_INPUT_OUTPUT)) {
        addParameter(builder, params, i, flags, query.paramValues[i]);
      }
    }
    built = builder.ok() && serialize(document, &body->bytes_, &body->length_);
    nodeDestroy(document);
  }
  for (int i = 0; i < query.paramCount; ++i) {
    if (query.paramFlags[i] & REMOTE_PARAM_INPUT_OUTPUT) {
      query.paramSaved[i] = query.paramValues[i];
      query.paramValues[i] = nullptr;
    }
  }
  return built;
}

}  // namespace pardel
