// A stand-in for a file system without hard links (vfat, exFAT, many
// network mounts): every hard link is refused with EPERM, as vfat refuses
// it. Preloaded into the real programs by the Palm tests (LD_PRELOAD), and
// linked into the test program of the key store without hard links.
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
