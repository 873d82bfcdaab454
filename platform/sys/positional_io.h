// Whole positional reads and writes of an open file descriptor.
//
// pread and pwrite may move fewer bytes than asked (a signal, a large
// request) without anything being wrong; the file formats of the system
// (store slots, key store records) are read and written whole, so every
// caller needs the same loop around them. This is that loop, once. Neither
// call moves the file offset, so callers that share a descriptor between
// reads and writes need no seek.
//
// Header only: a thin layer over the C library that any library may use.
#ifndef TELVAR_PLATFORM_SYS_POSITIONAL_IO_H
#define TELVAR_PLATFORM_SYS_POSITIONAL_IO_H

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace positional_io {

// Reads up to size bytes at offset, repeating short and interrupted reads.
// Returns the number of bytes read: fewer than size only at the end of the
// file or on a read error.
inline size_t readAt(int fd, uint64_t offset, void* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, static_cast<char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Writes size bytes at offset, repeating short and interrupted writes. True
// when all of them were written.
inline bool writeAt(int fd, uint64_t offset, const void* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, static_cast<const char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace positional_io

#endif
