// The XML formatter: renders a Node tree as XML text for display.
//
// Tags and attribute codes become names through the caller's name lookup; a
// code it does not know is written in decimal followed by "?". Texts are
// written as they are and opaque data as its length, " bytes binary". There
// is no declaration, no indentation and no escaping. The text ends with a NUL
// character that its length counts.
//
// The output belongs to the formatter until xmlfDetachResult hands it over;
// the caller releases it with bulkFree.
#include "common/text.h"
#include "dorrit/writer.h"

struct XmlFormatter {
  Node* node;
  dorrit::OutputBuffer<tchar> output;
  int32_t result;  // what the flatten returns: 0, or -1 when the output was lost
  CodePageNameLookup lookup;
};

namespace {

class XmlWriter {
 public:
  explicit XmlWriter(XmlFormatter* formatter) : lookup_(formatter->lookup), out_(formatter->output) {}

  bool open(Node* node) {
    switch (node->type) {
      case NODE_DOCUMENT:
        return true;
      case NODE_ELEMENT:
        return openElement(node);
      case NODE_TEXT:
        if (node->text != nullptr && node->textLength > 0) out_.put(node->text, node->textLength);
        return false;
      case NODE_BINARY:
        putText(text::formatInt<tchar>(node->opaqueLength));
        putText(T(" bytes binary"));
        return false;
      default:
        return false;
    }
  }

  void close(Node* node) {
    if (node->type != NODE_ELEMENT) return;
    putText(T("</"));
    putName(CODEPAGE_TAG, node->tag);
    out_.put(T('>'));
  }

 private:
  bool openElement(Node* node) {
    out_.put(T('<'));
    putName(CODEPAGE_TAG, node->tag);
    if (node->attributes != nullptr) {
      for (ListPosition* position = node->attributes->head; position != nullptr; position = position->next) {
        const AttributeItem* item = static_cast<const AttributeItem*>(position->element);
        out_.put(T(' '));
        putName(CODEPAGE_ATTRIBUTE, item->code);
        putText(T("=\""));
        if (item->value != nullptr) putText(item->value);
        out_.put(T('"'));
      }
    }
    bool hasChildren = dorrit::hasChildNodes(node);
    putText(hasChildren ? T(">") : T("/>"));
    return hasChildren;
  }

  void putName(int kind, uint8_t code) {
    const tchar* name = lookup_ != nullptr ? lookup_(kind, code) : nullptr;
    if (name != nullptr) {
      putText(name);
    } else {
      putText(text::formatInt<tchar>(code));
      out_.put(T('?'));
    }
  }

  void putText(const tchar* characters) { out_.put(characters, static_cast<int64_t>(text::length(characters))); }

  void putText(const text::tstring& characters) {
    out_.put(characters.data(), static_cast<int64_t>(characters.size()));
  }

  CodePageNameLookup lookup_;
  dorrit::OutputBuffer<tchar>& out_;
};

}  // namespace

extern "C" {

XmlFormatter* xmlfCreate(Node* node, CodePageNameLookup lookup) {
  return dorrit::newWriter<XmlFormatter>(node, lookup);
}

void xmlfDestroy(XmlFormatter* formatter) { dorrit::deleteWriter(formatter); }

int xmlfFlatten(XmlFormatter* formatter) {
  formatter->result = 0;
  dorrit::OutputBuffer<tchar>& output = formatter->output;
  if (!output.begin()) return formatter->result = -1;
  XmlWriter writer(formatter);
  if (!dorrit::walkTree(formatter->node, writer) && !output.failed) output.abandon();
  output.put(T('\0'));
  if (output.failed) return formatter->result = -1;
  output.shrinkTo(output.length);
  return formatter->result;
}

tchar* xmlfDetachResult(XmlFormatter* formatter, int* length) { return formatter->output.detach(length); }

}  // extern "C"
