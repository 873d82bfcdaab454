// The file adapter's use of "FILES1": find a file entry by its id, and mark
// an entry up to date after its download. Each call opens the store and
// closes it again before it returns, while the engine keeps its own handle
// on "CONFIG1"; the store writes through, so the engine sees the change.
#ifndef TELVAR_HALVO_FILE_ENTRIES_H
#define TELVAR_HALVO_FILE_ENTRIES_H

#include <optional>

#include "common/text.h"

namespace halvo {

// The target of the first "FILES1" record whose id equals id exactly;
// nothing when there is none or the store cannot be opened.
std::optional<text::tstring> findFileEntryTarget(const text::tstring& id);

enum class MarkResult { kDone, kNotFound, kWriteFailed };

// Sets the status of the entry with the id to 'O' (up to date).
MarkResult markEntryDone(const text::tstring& id);

}  // namespace halvo

#endif
