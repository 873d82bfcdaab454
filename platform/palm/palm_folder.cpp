// The Palm desktop folder: see palm_folder.h.
//
// Files are reached through desktopPath, so a root given as "C:\Palm"
// lives under the drive root like every other desktop path.
#include "platform/palm/palm_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/palm/palm_desktop.h"
#include "platform/sys/file_replace.h"
#include "platform/sys/positional_io.h"
#include "platform/sys/sys.h"

namespace palm {

namespace {

const char kUserListFile[] = "users.txt";

// Makes the folder when it is missing; true when it is there.
bool ensureFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }
  return false;
}

// Closes a descriptor once, when the holder goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies the whole file `from` into the new file `to` (which must not
// exist; made with the mode the umask gives) and syncs it; false, with `to`
// removed, when anything fails.
bool copyIntoNewFile(const std::string& from, const std::string& to) {
  Descriptor in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return false;
  Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (out.fd < 0) return false;
  char chunk[65536];
  uint64_t copied = 0;
  for (;;) {
    size_t n = positional_io::readAt(in.fd, copied, chunk, sizeof chunk);
    if (n > 0 && !positional_io::writeAt(out.fd, copied, chunk, n)) {
      ::unlink(to.c_str());
      return false;
    }
    copied += n;
    if (n < sizeof chunk) break;
  }
  // A short read ends the loop as the end of the file does: only the
  // whole file counts.
  struct stat info {};
  if (::fstat(in.fd, &info) != 0 || copied != static_cast<uint64_t>(info.st_size)) {
    ::unlink(to.c_str());
    return false;
  }
  bool synced = ::fsync(out.fd) == 0;
  bool closed = ::close(out.fd) == 0;
  out.fd = -1;
  if (!synced || !closed) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string palmRoot() {
  const char* root = std::getenv("TELVAR_PALM_ROOT");
  return (root != nullptr && root[0] != '\0') ? root : "./palm";
}

bool isPlainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUserNameLength || name == "." || name.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> readUserList() {
  std::string path = desktopPath(palmRoot()) + "/" + kUserListFile;
  std::vector<std::string> users;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return users;
    return std::nullopt;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (!isPlainName(line)) return std::nullopt;
    users.push_back(line);
  }
  if (in.bad()) return std::nullopt;
  return users;
}

std::optional<std::string> userFolder(std::string_view user) {
  std::optional<std::vector<std::string>> users = readUserList();
  if (!users) return std::nullopt;
  for (const std::string& listed : *users) {
    if (listed != user) continue;
    std::string folder = palmRoot();
    for (char& c : folder) {
      if (c == '/') c = '\\';
    }
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder + listed;
  }
  return std::nullopt;
}

std::string_view fileNameOf(std::string_view path) {
  size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

int queueInstallFile(std::string_view user, std::string_view path) {
  std::string_view name = fileNameOf(path);
  std::optional<std::string> folder = userFolder(user);
  if (!folder || !isPlainName(name)) return kInstAideFailed;
  std::string userPath = desktopPath(*folder);
  std::string installPath = userPath + "/Install";
  if (!ensureFolder(userPath) || !ensureFolder(installPath)) return kInstAideFailed;
  std::string queued = installPath + "/" + std::string(name);
  struct stat info {};
  if (::lstat(queued.c_str(), &info) == 0) return kAlreadyQueued;
  // The copy is made under a name HotSync passes over and renamed into
  // place whole, so a half-copied file is never queued and a file queued
  // meanwhile is never replaced. No hard link is needed, so the folder may
  // lie on a file system without them (vfat, exFAT).
  std::string partial = installPath + "/.queueing-" + std::to_string(::getpid()) + "-" + std::string(name);
  ::unlink(partial.c_str());
  if (!copyIntoNewFile(desktopPath(path), partial)) return kInstAideFailed;
  if (renameWithoutReplacing(partial, queued)) {
    syncFolderOf(queued);
    return kInstallQueued;
  }
  int renameError = errno;
  ::unlink(partial.c_str());
  return renameError == EEXIST ? kAlreadyQueued : kInstAideFailed;
}

int removeInstallFile(std::string_view user, std::string_view fileOrPath) {
  std::string_view name = fileNameOf(fileOrPath);
  std::optional<std::string> folder = userFolder(user);
  if (!folder || !isPlainName(name)) return kInstAideFailed;
  std::string queued = desktopPath(*folder) + "/Install/" + std::string(name);
  return ::unlink(queued.c_str()) == 0 ? kRemoved : kInstAideFailed;
}

}  // namespace palm
