// The protocol vocabulary: the element tags, attribute names and attribute
// values of every sync message, all in WBXML code page 0, with their token
// numbers. The token numbers below are their one definition; the engine, the
// plug-ins and the test server build and read elements and attributes by
// these numbers. The names of the tokens, and the lookups through which the
// tree library turns tokens into names and back, are in
// common/codepage_names.h: case, underscores and spelling there are part of
// the protocol ("STAUS" is right).
#ifndef TELVAR_COMMON_CODEPAGES_H
#define TELVAR_COMMON_CODEPAGES_H

#include <stdint.h>

// Element tags (CODEPAGE_TAG): below 0x40, so a WBXML tag byte keeps its
// content and attribute bits free.
enum ProtocolTag : uint16_t {
  TAG_ADD = 0x0A,
  TAG_ALERT = 0x0B,
  TAG_ATOMIC = 0x0C,
  TAG_COPY = 0x0D,
  TAG_DATA = 0x0E,
  TAG_DATA_COL = 0x0F,
  TAG_DESCRIPTION = 0x10,
  TAG_DATA_ELEM = 0x11,
  TAG_DATA_ID = 0x12,
  TAG_ERROR = 0x13,
  TAG_ERROR_LIST = 0x14,
  TAG_EXECUTE = 0x15,
  TAG_GET = 0x16,
  TAG_GET_RESULT = 0x17,
  TAG_MAP = 0x18,
  TAG_MAP_ELEM = 0x19,
  TAG_MAP_OP = 0x1A,
  TAG_ZANT_MESSAGE = 0x1B,
  TAG_OPERATIONS = 0x1C,
  TAG_PROPERTY = 0x1D,
  TAG_PROPERTY_MAP = 0x1E,
  TAG_REFRESH = 0x1F,
  TAG_REFRESH_RESULT = 0x20,
  TAG_REMOVE = 0x21,
  TAG_SEARCH = 0x22,
  TAG_SEARCH_RESULT = 0x23,
  TAG_STAUS = 0x24,
  TAG_STRUCTURED_DATA = 0x25,
  TAG_SYNCHRONIZE = 0x26,
  TAG_UPDATE = 0x27,
  TAG_VECTOR = 0x28,
  TAG_VERSION = 0x29,
  TAG_RELATION_DATA_BLOCK = 0x2A,
  TAG_SUBSET = 0x2B,
};

// Attribute names (CODEPAGE_ATTRIBUTE): below 0x80, the range of WBXML
// attribute-start tokens. 0x27 is named "verb" but written as "max_verb".
enum ProtocolAttribute : uint16_t {
  ATTR_ARCHIVE = 0x0A,
  ATTR_COUNT = 0x0B,
  ATTR_DATA = 0x0C,
  ATTR_DIMENSIONS = 0x0D,
  ATTR_ERROR = 0x0E,
  ATTR_FORMAT = 0x0F,
  ATTR_ID = 0x10,
  ATTR_MAP = 0x11,
  ATTR_MARK = 0x12,
  ATTR_MESSAGE = 0x13,
  ATTR_MESSAGE_ID = 0x14,
  ATTR_NAME = 0x15,
  ATTR_OPERATION = 0x16,
  ATTR_OPERATION_ID = 0x17,
  ATTR_REPLY = 0x18,
  ATTR_REPLACE = 0x19,
  ATTR_RETURN_ADDRESS = 0x1A,
  ATTR_SIZE = 0x1B,
  ATTR_SOURCE = 0x1C,
  ATTR_TARGET = 0x1D,
  ATTR_TYPE = 0x1E,
  ATTR_VERSION = 0x1F,
  ATTR_VERSION_FORMAT = 0x20,
  ATTR_UPPER_ID = 0x21,  // "ID", distinct from "id"
  ATTR_PASSWORD = 0x22,
  ATTR_UNIQUE_ID = 0x23,
  ATTR_SESSION = 0x24,
  ATTR_LAST_MESSAGE = 0x25,
  ATTR_XML_LANG = 0x26,
  ATTR_VERB = 0x27,
  ATTR_DATA_AFTER = 0x28,
  ATTR_DATA_BEFORE = 0x29,
  ATTR_MAX_MESSAGE_SIZE = 0x2A,
  ATTR_SEQUENCE = 0x2B,
  ATTR_CLIENT_VERSION = 0x2C,
};

// Attribute values (CODEPAGE_VALUE): 0x80 and above, the range of WBXML
// attribute-value tokens.
enum ProtocolValue : uint16_t {
  VALUE_USER = 0x8C,
  VALUE_DEVICE = 0x8D,
  VALUE_CUMULATIVE = 0x8E,
  VALUE_UNITARY = 0x8F,
  VALUE_ZANT_OPERATION_NOT_SUPPORTED = 0x90,
  VALUE_ZANT_FORMAT_NOT_SUPPORTED = 0x91,
  VALUE_ZANT_NOT_FOUND = 0x92,
  VALUE_ZANT_NOT_AUTHORIZED = 0x93,
  VALUE_ZANT_UPDATE_CONFLICT = 0x94,
  VALUE_ZANT_ALREADY_EXISTS = 0x95,
  VALUE_ZANT_ATOMIC_FAILED = 0x96,
  VALUE_ZANT_OK = 0x97,
  VALUE_ZANT_IN_PROGRESS = 0x98,
  VALUE_ZANT_STRING = 0x99,
  VALUE_ZANT_SHORT = 0x9A,
  VALUE_ZANT_INTEGER = 0x9B,
  VALUE_ZANT_REAL = 0x9C,
  VALUE_ZANT_DOUBLE = 0x9D,
  VALUE_ZANT_DECIMAL = 0x9E,
  VALUE_ZANT_DATE = 0x9F,
  VALUE_ZANT_TIME = 0xA0,
  VALUE_XML_ZANT = 0xA1,
  VALUE_XML_KELVO = 0xA2,
  VALUE_XML_SORN = 0xA3,
  VALUE_CHAR = 0xA4,
  VALUE_INT = 0xA5,
  VALUE_BASE64 = 0xA6,
  VALUE_NULL = 0xA7,
  VALUE_TRUE = 0xA8,
  VALUE_FALSE = 0xA9,
};

#endif
