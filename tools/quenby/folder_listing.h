// Listing a folder's entries, one at a time, as the export tool does with
// the HotSync install folder.
//
// A listing holds the magic 0xFEFEABAB, the search (none until the first
// read), the number of entries returned, the search pattern (the folder and
// "/*", without the "/" when the folder ends in a separator; at most 255
// characters) and one entry, reused by every read. Failures set errno.
#ifndef TELVAR_TOOLS_QUENBY_FOLDER_LISTING_H
#define TELVAR_TOOLS_QUENBY_FOLDER_LISTING_H

#include <cstdint>

namespace palmtools {

struct FolderListing;

struct FolderEntry {
  int16_t number;   // always -1
  char name[256];   // NUL-terminated
};

// Starts a listing of the folder (a desktop path). NULL with errno EINVAL
// for no folder or a pattern too long, ENOENT when the folder's attributes
// cannot be read, ENOTDIR when it is not a folder; NULL with errno
// untouched when memory runs out.
FolderListing* openDir(const char* folder);

// The next entry ("." and ".." included), or NULL at the end or when the
// search cannot start. NULL with errno EINVAL for a missing or wrong
// listing.
FolderEntry* readDir(FolderListing* listing);

// Ends the search and frees the listing. 0, or -1 with errno EINVAL for a
// missing or wrong listing.
int closeDir(FolderListing* listing);

}  // namespace palmtools

#endif
