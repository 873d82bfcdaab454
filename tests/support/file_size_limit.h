// A full disk, as a test makes one: while a FileSizeLimit is in place, a
// write that would make a file of this process larger than the limit fails
// with EFBIG (SIGXFSZ is ignored meanwhile), as a write to a full disk
// fails with ENOSPC.
#ifndef TELVAR_TESTS_SUPPORT_FILE_SIZE_LIMIT_H
#define TELVAR_TESTS_SUPPORT_FILE_SIZE_LIMIT_H

#include <signal.h>
#include <sys/resource.h>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_;
  sighandler_t previousHandler_;
};

#endif
