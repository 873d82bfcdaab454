// Listing a folder: see folder_listing.h. The search is a POSIX directory
// stream over the folder's Linux path (desktopPath).
#include "tools/quenby/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "common/text.h"
#include "platform/sys/sys.h"

namespace palmtools {

// isListing checks this magic, so readDir and closeDir refuse a pointer that openDir did not make;
// closeDir clears it before the delete.
constexpr uint32_t kListingMagic = 0xFEFEABAB;
constexpr size_t kMaxPatternLength = 255;

struct FolderListing {
  uint32_t magic = kListingMagic;
  DIR* search = nullptr;
  long returned = 0;
  char pattern[kMaxPatternLength + 1] = {};
  FolderEntry entry{};
  std::string hostFolder;  // the folder's Linux path, searched on the first read
};

namespace {

bool isListing(const FolderListing* listing) { return listing != nullptr && listing->magic == kListingMagic; }

}  // namespace

FolderListing* openDir(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') {
    errno = EINVAL;
    return nullptr;
  }
  try {
    std::string pattern = folder;
    if (pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
    pattern += '*';
    if (pattern.size() > kMaxPatternLength) {
      errno = EINVAL;
      return nullptr;
    }
    std::string hostFolder = desktopPath(folder);
    struct stat info {};
    // stat follows links, so a link to a folder is listed as that folder.
    if (::stat(hostFolder.c_str(), &info) != 0) {
      errno = ENOENT;
      return nullptr;
    }
    if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return nullptr;
    }
    auto* listing = new FolderListing;
    text::copyBounded(listing->pattern, sizeof listing->pattern, std::string_view(pattern));
    listing->hostFolder = std::move(hostFolder);
    return listing;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

FolderEntry* readDir(FolderListing* listing) {
  if (!isListing(listing)) {
    errno = EINVAL;
    return nullptr;
  }
  // The stream opens on the first read only; a failed opendir leaves search null and returned 0,
  // so the next read tries to open it again.
  if (listing->search == nullptr && listing->returned == 0) {
    listing->search = ::opendir(listing->hostFolder.c_str());
  }
  if (listing->search == nullptr) return nullptr;
  for (;;) {
    const dirent* found = ::readdir(listing->search);
    // The end of the stream gives NULL but keeps the stream open until closeDir.
    if (found == nullptr) return nullptr;
    // A name too long for the entry is skipped rather than cut short, so no returned name is ever
    // truncated.
    if (std::strlen(found->d_name) >= sizeof listing->entry.name) continue;
    listing->entry.number = -1;
    // Each read overwrites the one entry, so a returned pointer's name changes on the next read
    // and is gone after closeDir.
    text::copyBounded(listing->entry.name, sizeof listing->entry.name, found->d_name);
    ++listing->returned;
    return &listing->entry;
  }
}

int closeDir(FolderListing* listing) {
  if (!isListing(listing)) {
    errno = EINVAL;
    return -1;
  }
  if (listing->search != nullptr) ::closedir(listing->search);
  listing->magic = 0;
  delete listing;
  return 0;
}

}  // namespace palmtools
