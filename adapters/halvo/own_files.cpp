// The client's own files and the device database's folders: see own_files.h.
#include "adapters/halvo/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "adapters/halvo/target_path.h"
#include "common/data_folder.h"
#include "common/engine_files.h"
#include "common/text.h"
#include "platform/kvoe/storage_files.h"
#include "platform/sys/sys.h"
#if !(defined(TELVAR_CE) && TELVAR_CE)
#include "platform/crypto/crypto.h"
#endif

namespace halvo {

namespace {

// One file of the client's: its folder as a Linux path, and its name.
struct OwnFile {
  std::string folder;
  std::string name;
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The Linux folder of a folder as the system names it ("" is the working
// directory).
std::string hostFolder(std::string_view systemFolder) {
  std::string folder = hostPath(systemFolder);
  return folder.empty() ? std::string(".") : folder;
}

// The file at a Linux path, as its folder and its name.
OwnFile ownFileAt(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// Every file of the client's, where it lies now (the device root and the
// key container's folder come from the environment).
std::vector<OwnFile> ownFiles() {
  std::vector<OwnFile> files;
  const std::string engineFolder = hostFolder(kDataFolderNarrow);
  for (const char* name : engine_files::kAll) files.push_back({engineFolder, name});
  files.push_back(ownFileAt(hostTargetPath(kPositionsFileName)));
#if !(defined(TELVAR_CE) && TELVAR_CE)
  const std::string container = crypto::keyContainerPath(crypto::keyContainerName);
  if (!container.empty()) files.push_back(ownFileAt(container));
#endif
  return files;
}

bool beginsWithNoCase(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && text::equalsNoCaseAscii(name.substr(0, prefix.size()), prefix);
}

}  // namespace

bool isDatabaseFolder(int folder) {
  struct stat status;
  return ::fstatat(folder, kvoe::kCatalogDataFile, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool isOwnFile(int folder, const std::string& name) {
  if (beginsWithNoCase(name, kvoe::kStorageFilePrefix)) return true;
  struct stat target;
  if (::fstat(folder, &target) != 0) return true;  // a folder that cannot be judged is not written in
  struct stat existing;
  const bool exists = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  for (const OwnFile& own : ownFiles()) {
    struct stat ownFolder;
    if (::stat(own.folder.c_str(), &ownFolder) == 0 && sameFile(ownFolder, target) &&
        text::equalsNoCaseAscii(std::string_view(name), std::string_view(own.name))) {
      return true;
    }
    struct stat ownFile;
    if (exists && ::stat((own.folder + "/" + own.name).c_str(), &ownFile) == 0 && sameFile(ownFile, existing)) {
      return true;
    }
  }
  return false;
}

}  // namespace halvo
