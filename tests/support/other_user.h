// Parts of a test run as another user than the test's own: a lock file or a
// file that root left, a folder the user may only read, a group the user
// may not give. Only root can become another user, so a test that needs
// one asks otherUser() and skips itself (GTEST_SKIP) when there is none.
//
// runAs forks and runs a piece of the test in the child as that user;
// runProgramAs runs a built program as that user, as runProgram does.
#ifndef TELVAR_TESTS_SUPPORT_OTHER_USER_H
#define TELVAR_TESTS_SUPPORT_OTHER_USER_H

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

struct OtherUser {
  uid_t uid;
  gid_t gid;
};

// The user "nobody" when this process runs as root, else nullopt.
inline std::optional<OtherUser> otherUser() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
  return OtherUser{entry->pw_uid, entry->pw_gid};
}

// Becomes `user` for good (in a child). False when the system refuses.
inline bool becomeUser(const OtherUser& user) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// Runs `body` as `user` in a child process; the body's result as the
// child's exit code (99 when the user could not be become).
inline int runAs(const OtherUser& user, const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) ::_exit(becomeUser(user) ? body() : 99);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `program` as `user` with `input` on its standard input, its standard
// output collected, in the working directory.
inline ProgramRun runProgramAs(const OtherUser& user, const std::string& program,
                               const std::vector<std::string>& arguments, const std::string& input = "") {
  int toProgram[2], fromProgram[2];
  if (::pipe(toProgram) != 0 || ::pipe(fromProgram) != 0) ::abort();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) ::abort();
  if (pid == 0) {
    ::dup2(toProgram[0], STDIN_FILENO);
    ::dup2(fromProgram[1], STDOUT_FILENO);
    for (int fd : {toProgram[0], toProgram[1], fromProgram[0], fromProgram[1]}) ::close(fd);
    if (becomeUser(user)) ::execvp(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(toProgram[0]);
  ::close(fromProgram[1]);
  ::signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && ::write(toProgram[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ::abort();
  }
  ::close(toProgram[1]);
  return finishProgram(StartedProgram{pid, fromProgram[0]});
}

#endif
