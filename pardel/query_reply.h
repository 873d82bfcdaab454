// The reply of a remote call, read into the caller's record: the output
// parameters (or the server's error code) of the "Params" element and the
// result sets of the "ResultSets" element.
#ifndef TELVAR_PARDEL_QUERY_REPLY_H
#define TELVAR_PARDEL_QUERY_REPLY_H

#include <string_view>

#include "common/remote_query.h"

namespace pardel {

// Whether the content is a WBXML document at all: a whole header of a WBXML
// version. Anything else (an HTML error page) is no reply of the server's.
bool isWbxmlDocument(std::string_view content);

// Parses the content into a tree and reads the children of its ZANT_MESSAGE
// element in order: a DATA_ELEM named "Params" (any case) gives the output
// parameters, the first one named "ResultSets" (any case) the result sets
// (result_sets.h); others are skipped, and so is everything without a
// ZANT_MESSAGE. An output parameter is a DATA child with a first child whose
// name is "ErrorCode" (then sqlState receives the first five characters of
// the value and returnCode -1) or an index from 1 to paramCount: the value
// (text with a NUL after it, or opaque data as a 32-bit length and the bytes)
// goes into a new block of the agent's heap in paramValues at the index less
// one; a value that this reply set before is released first, the caller's
// own never. Other names are skipped. `tableEntries` is the length of
// resultTables (see readResultSets); the caller fits the array afterwards
// (fitResultTables). False when the tree library had no memory for the tree.
// Throws std::bad_alloc when memory runs out.
bool parseQueryReply(std::string_view content, RemoteQuery& query, int* tableEntries);

}  // namespace pardel

#endif
