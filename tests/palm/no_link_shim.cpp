// A stand-in for a file system without hard links (vfat, exFAT, many
// network mounts), preloaded into the real programs by the tests
// (LD_PRELOAD): every hard link is refused with EPERM, as vfat refuses it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

extern "C" int link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

extern "C" int linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}
