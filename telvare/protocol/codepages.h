// The names of the protocol vocabulary (the tokens of common/codepages.h),
// and the two lookups through which the tree library turns tokens into names
// (parser, XML formatter) and names into tokens (serializer). Names are the
// flavour's text (8-bit on the desktop, UTF-16 in the CE flavour); case,
// underscores and spelling are part of the protocol ("STAUS" is right).
#ifndef TELVAR_PROTOCOL_CODEPAGES_H
#define TELVAR_PROTOCOL_CODEPAGES_H

#include <stdint.h>

#include "common/codepages.h"
#include "common/dorrit.h"
#include "common/tchar.h"


// The name of a token in the table of `kind` (a CodePageKind): a constant
// NUL-terminated name, never to be freed or written; NULL when the token is
// not in that table or the kind is not 0, 1 or 2. The system's
// CodePageNameLookup. Attribute token 0x27 is named "verb".
const tchar* codePageName(int kind, uint16_t token);

// The token of a name in the table of `kind`: the whole name compared
// exactly, case-sensitively; 0 when no name matches, the name is NULL or the
// kind is not 0, 1 or 2. The system's CodePageTokenLookup. The attribute
// table answers "max_verb" with 0x27 and "verb" with 0.
uint16_t codePageToken(int kind, const tchar* name);

// The same per table.
const tchar* tagName(uint16_t token);
const tchar* attributeName(uint16_t token);
const tchar* valueName(uint16_t token);
uint16_t tagToken(const tchar* name);
uint16_t attributeToken(const tchar* name);
uint16_t valueToken(const tchar* name);

#endif
