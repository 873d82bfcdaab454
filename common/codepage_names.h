// The names of the protocol vocabulary (the tokens of common/codepages.h),
// and the two lookups through which the tree library turns tokens into names
// (parser, XML formatter) and names into tokens (serializer). Names are the
// flavour's text (8-bit on the desktop, UTF-16 in the CE flavour); case,
// underscores and spelling are part of the protocol ("STAUS" is right).
//
// Written here, inline, because every library that writes or reads whole
// messages needs them: the engine's transport and the remote query agent,
// which may not call the engine's folders. Each table lists its names in
// token order from its first token; tokens are contiguous, so a name is
// found by index and a token by comparing the whole name with each entry.
#ifndef TELVAR_COMMON_CODEPAGE_NAMES_H
#define TELVAR_COMMON_CODEPAGE_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

#include "common/codepages.h"
#include "common/dorrit.h"
#include "common/tchar.h"
#include "common/text.h"

namespace codepage_names {

inline const tchar* const kTagNames[] = {
    T("ADD"),        T("ALERT"),          T("ATOMIC"),          T("COPY"),          T("DATA"),
    T("DATA_COL"),   T("DESCRIPTION"),    T("DATA_ELEM"),       T("DATA_ID"),       T("ERROR"),
    T("ERROR_LIST"), T("EXECUTE"),        T("GET"),             T("GET_RESULT"),    T("MAP"),
    T("MAP_ELEM"),   T("MAP_OP"),         T("ZANT_MESSAGE"),    T("OPERATIONS"),    T("PROPERTY"),
    T("PROPERTY_MAP"), T("REFRESH"),      T("REFRESH_RESULT"),  T("REMOVE"),        T("SEARCH"),
    T("SEARCH_RESULT"), T("STAUS"),       T("STRUCTURED_DATA"), T("SYNCHRONIZE"),   T("UPDATE"),
    T("VECTOR"),     T("VERSION"),        T("RELATION_DATA_BLOCK"), T("SUBSET"),
};

inline const tchar* const kAttributeNames[] = {
    T("archive"),        T("count"),          T("data"),           T("dimensions"),
    T("error"),          T("format"),         T("id"),             T("map"),
    T("mark"),           T("message"),        T("message_id"),     T("name"),
    T("operation"),      T("operation_id"),   T("reply"),          T("replace"),
    T("return_address"), T("size"),           T("source"),         T("target"),
    T("type"),           T("version"),        T("version_format"), T("ID"),
    T("password"),       T("unique_id"),      T("session"),        T("last_message"),
    T("xml_lang"),       T("verb"),           T("data_after"),     T("data_before"),
    T("max_message_size"), T("sequence"),     T("client_version"),
};

inline const tchar* const kValueNames[] = {
    T("user"),
    T("device"),
    T("cumulative"),
    T("unitary"),
    T("zant.operation_not_supported"),
    T("zant.format_not_supported"),
    T("zant.not_found"),
    T("zant.not_authorized"),
    T("zant.update_conflict"),
    T("zant.already_exists"),
    T("zant.atomic_failed"),
    T("zant.ok"),
    T("zant.in_progress"),
    T("zant.string"),
    T("zant.short"),
    T("zant.integer"),
    T("zant.real"),
    T("zant.double"),
    T("zant.decimal"),
    T("zant.date"),
    T("zant.time"),
    T("xml.zant"),
    T("xml.kelvo"),
    T("xml.sorn"),
    T("char"),
    T("int"),
    T("base64"),
    T("null"),
    T("true"),
    T("false"),
};

// One code page: names in token order from `first`. `renamedToken`, when not
// 0, is written under `renamedAs` in the name-to-token direction, and its
// listed name is not recognised there.
struct CodePage {
  uint16_t first;
  const tchar* const* names;
  size_t count;
  uint16_t renamedToken;
  const tchar* renamedAs;
};

template <size_t N>
constexpr CodePage page(uint16_t first, const tchar* const (&names)[N], uint16_t renamedToken = 0,
                        const tchar* renamedAs = nullptr) {
  return CodePage{first, names, N, renamedToken, renamedAs};
}

inline const CodePage kTags = page(TAG_ADD, kTagNames);
inline const CodePage kAttributes = page(ATTR_ARCHIVE, kAttributeNames, ATTR_VERB, T("max_verb"));
inline const CodePage kValues = page(VALUE_USER, kValueNames);

static_assert(sizeof kTagNames / sizeof kTagNames[0] == TAG_SUBSET - TAG_ADD + 1);
static_assert(sizeof kAttributeNames / sizeof kAttributeNames[0] == ATTR_CLIENT_VERSION - ATTR_ARCHIVE + 1);
static_assert(sizeof kValueNames / sizeof kValueNames[0] == VALUE_FALSE - VALUE_USER + 1);

inline const CodePage* pageOf(int kind) {
  switch (kind) {
    case CODEPAGE_TAG: return &kTags;
    case CODEPAGE_ATTRIBUTE: return &kAttributes;
    case CODEPAGE_VALUE: return &kValues;
    default: return nullptr;
  }
}

inline const tchar* nameIn(const CodePage* page, uint16_t token) {
  if (page == nullptr || token < page->first || static_cast<size_t>(token - page->first) >= page->count) return nullptr;
  return page->names[token - page->first];
}

inline uint16_t tokenIn(const CodePage* page, const tchar* name) {
  if (page == nullptr || name == nullptr) return 0;
  text::tstring_view wanted(name, text::length(name));
  for (size_t i = 0; i < page->count; ++i) {
    uint16_t token = static_cast<uint16_t>(page->first + i);
    const tchar* spelling = token == page->renamedToken ? page->renamedAs : page->names[i];
    if (wanted == spelling) return token;
  }
  return 0;
}

}  // namespace codepage_names

// The name of a token in the table of `kind` (a CodePageKind): a constant
// NUL-terminated name, never to be freed or written; NULL when the token is
// not in that table or the kind is not 0, 1 or 2. The system's
// CodePageNameLookup. Attribute token 0x27 is named "verb".
inline const tchar* codePageName(int kind, uint16_t token) {
  return codepage_names::nameIn(codepage_names::pageOf(kind), token);
}

// The token of a name in the table of `kind`: the whole name compared
// exactly, case-sensitively; 0 when no name matches, the name is NULL or the
// kind is not 0, 1 or 2. The system's CodePageTokenLookup. The attribute
// table answers "max_verb" with 0x27 and "verb" with 0.
inline uint16_t codePageToken(int kind, const tchar* name) {
  return codepage_names::tokenIn(codepage_names::pageOf(kind), name);
}

// The same per table.
inline const tchar* tagName(uint16_t token) { return codepage_names::nameIn(&codepage_names::kTags, token); }
inline const tchar* attributeName(uint16_t token) {
  return codepage_names::nameIn(&codepage_names::kAttributes, token);
}
inline const tchar* valueName(uint16_t token) { return codepage_names::nameIn(&codepage_names::kValues, token); }
inline uint16_t tagToken(const tchar* name) { return codepage_names::tokenIn(&codepage_names::kTags, name); }
inline uint16_t attributeToken(const tchar* name) {
  return codepage_names::tokenIn(&codepage_names::kAttributes, name);
}
inline uint16_t valueToken(const tchar* name) { return codepage_names::tokenIn(&codepage_names::kValues, name); }

#endif
