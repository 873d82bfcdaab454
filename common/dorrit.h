// The tree and binary-XML library: the interface of `dorrit` / `dorrit_ce`.
//
// Every protocol message exists in memory as a tree of Nodes whose memory all
// comes from one chunked BulkAllocator that the document node owns; the
// WBXML parser with its tree builder turns received bytes into such a tree,
// the serializer writes a tree out as WBXML and the XML formatter renders it
// as text. Text is `tchar` (8-bit in the desktop build, UTF-16 in the CE
// build). Every function is exported by name with a fixed ordinal, the same
// in both builds (dorrit/dorrit.exports).
#ifndef TELVAR_COMMON_DORRIT_H
#define TELVAR_COMMON_DORRIT_H

#include <stdint.h>

#include "common/tchar.h"

extern "C" {

typedef struct BulkAllocator BulkAllocator;
typedef struct List List;
typedef struct ListPosition ListPosition;
typedef struct Node Node;
typedef struct Parser Parser;
typedef struct DocumentHandler DocumentHandler;
typedef struct Serializer Serializer;
typedef struct XmlFormatter XmlFormatter;

// An attribute map is a List whose elements are AttributeItems.
typedef List AttributeMap;

typedef struct AttributeItem {
  uint8_t code;         // the attribute token
  uint8_t page;         // its attribute code page
  const tchar* value;   // NUL-terminated value text, copied or borrowed
} AttributeItem;

enum NodeType { NODE_ELEMENT = 1, NODE_TEXT = 2, NODE_BINARY = 3, NODE_DOCUMENT = 4 };

enum CodePageKind { CODEPAGE_TAG = 0, CODEPAGE_ATTRIBUTE = 1, CODEPAGE_VALUE = 2 };

enum MibEnum {
  MIBENUM_UTF_8 = 106,
  MIBENUM_UTF_16BE = 1013,
  MIBENUM_UTF_16LE = 1014,
  MIBENUM_WINDOWS_1252 = 2252,
};

enum ParserEvent {
  PARSE_START_DOCUMENT = 1,
  PARSE_END_DOCUMENT = 2,
  PARSE_START_ELEMENT = 3,
  PARSE_END_ELEMENT = 4,
  PARSE_ATTRIBUTE = 5,
  PARSE_STRING = 6,
  PARSE_OPAQUE = 7,
  PARSE_SWITCH_PAGE = 8,
};

// The caller's vocabulary. The serializer asks its token lookup only for
// attribute values (0: unknown name); the parser asks its name lookup only
// for attribute values, the XML formatter for tags and attribute names
// (NULL: unknown token).
typedef uint16_t (*CodePageTokenLookup)(int kind, const tchar* name);
typedef const tchar* (*CodePageNameLookup)(int kind, uint16_t token);

// Receives the parser's events; a non-zero result stops the parse.
typedef int (*ParserCallback)(void* context, int event, int code, const void* data, int length, int flags);

// Attribute maps (1-9).
AttributeMap* amapCreate(BulkAllocator* allocator);
void amapDestroy(AttributeMap* map);
const tchar* amapGetNamedItem(AttributeMap* map, int code);
const tchar* amapSetNamedItem(AttributeMap* map, int code, const tchar* value);
const tchar* amapRemoveNamedItem(AttributeMap* map, int code);
AttributeItem* amapItemAt(AttributeMap* map, int index);
int amapCount(AttributeMap* map);
List* amapAttributes(AttributeMap* map);
int amapEmpty(AttributeMap* map);

// Tree builder (10-14).
ParserCallback dhandGetHandler(void);
DocumentHandler* dhandCreate(Node* document);
DocumentHandler* dhandCreateEx(Node* document, unsigned flags);
void dhandDestroy(DocumentHandler* handler);
int dhandHandler(void* handler, int event, int code, const void* data, int length, int flags);

// Lists (15-36).
List* listCreate(BulkAllocator* allocator);
List* listCreate2(int chunkSize);
BulkAllocator* listGetAlloc(List* list);
void listDestroy2(List* list);
void listDestroy(List* list);
void* listHead(List* list);
void* listTail(List* list);
ListPosition* listHeadPosition(List* list);
ListPosition* listTailPosition(List* list);
void* listNext(List* list, ListPosition** position);
void* listPrevious(List* list, ListPosition** position);
ListPosition* listFind(List* list, void* element);
ListPosition* listFindIndex(List* list, int index);
void* listRemoveAt(List* list, ListPosition* position);
void* listRemoveTail(List* list);
void* listElementAt(List* list, ListPosition* position);
ListPosition* listInsertAt(List* list, ListPosition* position, void* element);
void* listReplaceAt(List* list, ListPosition* position, void* element);
ListPosition* listAddHead(List* list, void* element);
ListPosition* listAddTail(List* list, void* element);
int listCount(List* list);
int listEmpty(List* list);

// Nodes (37-79).
Node* nodeCreate(Node* node, int type, int tag);
Node* nodeRoot(Node* node);
BulkAllocator* nodeGetAlloc(Node* node);
void nodeDestroy(Node* node);
int nodeType(Node* node);
Node* nodeParent(Node* node);
Node* nodeFindChildByTag(Node* node, Node* after, int tag);
Node* nodeInsertChild(Node* parent, Node* child, Node* reference);
Node* nodeReplaceChild(Node* parent, Node* newChild, Node* oldChild);
Node* nodeRemoveChild(Node* parent, Node* child);
Node* nodeAppendChild(Node* parent, Node* child);
int nodeHasChildren(Node* node);
Node* nodeFirstChild(Node* node);
Node* nodeLastChild(Node* node);
Node* nodePreviousSibling(Node* node);
Node* nodeNextSibling(Node* node);
List* nodeChildren(Node* node);
int nodeTag(Node* node);
AttributeMap* nodeAttributes(Node* node);
const tchar* nodeGetAttribute(Node* node, int code);
const tchar* nodeSetAttribute(Node* node, int code, const tchar* value, int length);
const tchar* nodeSetAttributeSZ(Node* node, int code, const tchar* value);
const tchar* nodeSetAttributeNoCopy(Node* node, int code, const tchar* value);
const tchar* nodeSetAttributeInt(Node* node, int code, int value);
void nodeNormalize(Node* node);
void nodeSetDataNoCopy(Node* node, const tchar* data, int length);
const tchar* nodeSetData(Node* node, const tchar* data, int length);
const tchar* nodeAppendDataNoCopy(Node* node, const tchar* data, int length);
const tchar* nodeAppendData(Node* node, const tchar* data, int length);
void nodeAppendDataInt32(Node* node, int value);
void nodeAppendDataFloat64(Node* node, double value);
int nodeDataLength(Node* node);
const tchar* nodeData(Node* node);
int nodeDataInt32(Node* node);
double nodeDataFloat64(Node* node);
int nodeSubstringDataInt32(Node* node, int offset);
double nodeSubstringDataFloat64(Node* node, int offset);
void nodeSetBinaryDataNoCopy(Node* node, const void* data, int length);
const uint8_t* nodeSetBinaryData(Node* node, const void* data, int length);
const uint8_t* nodeAppendBinaryDataNoCopy(Node* node, const void* data, int length);
const uint8_t* nodeAppendBinaryData(Node* node, const void* data, int length);
int nodeBinaryDataLength(Node* node);
const uint8_t* nodeBinaryData(Node* node);

// Parser (80-85).
Parser* parserCreate(void);
Parser* parserCreateEx(unsigned flags);
void parserDestroy(Parser* parser);
void parserSetData(Parser* parser, void* heapBlock, int length, CodePageNameLookup lookup);
void parserSetDataPtr(Parser* parser, const void* data, int length, CodePageNameLookup lookup);
int parserParse(Parser* parser, ParserCallback callback, void* context);

// Serializer (86-90).
Serializer* serializerCreate(Node* node, CodePageTokenLookup lookup);
void serializerDestroy(Serializer* serializer);
int serializerFlatten(Serializer* serializer);
int serializerFlattenEx(Serializer* serializer, int charset);
uint8_t* serializerDetachResult(Serializer* serializer, int* length);

// XML formatter (91-94).
XmlFormatter* xmlfCreate(Node* node, CodePageNameLookup lookup);
void xmlfDestroy(XmlFormatter* formatter);
int xmlfFlatten(XmlFormatter* formatter);
tchar* xmlfDetachResult(XmlFormatter* formatter, int* length);

// Allocator (95-98).
BulkAllocator* bulkCreate(unsigned chunkSize);
void bulkDestroy(BulkAllocator* allocator);
void* bulkAlloc(BulkAllocator* allocator, unsigned size);
void bulkFree(void* block);

}  // extern "C"

#endif
