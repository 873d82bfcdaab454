// Runs a built program to its end for a test: the arguments, `input` on its
// standard input, its standard output collected, in the working directory.
// A program named without a '/' is looked up through PATH, as a shell would.
// startProgram and finishProgram do the same in two steps, so that a test
// can run several programs at once; PausingProgram holds a program at a
// named pause point (TELVAR_PAUSE_POINT, platform/sys/fault_point.h) while
// another runs.
#ifndef TELVAR_TESTS_SUPPORT_RUN_PROGRAM_H
#define TELVAR_TESTS_SUPPORT_RUN_PROGRAM_H

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
  std::string output;
  int exitCode;  // 128 + the signal for a program ended by a signal
};

// A program started and not yet waited for.
struct StartedProgram {
  pid_t pid;
  int output;  // its standard output, to be read to the end
};

inline StartedProgram startProgram(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& input = "") {
  int toProgram[2], fromProgram[2];
  if (::pipe(toProgram) != 0 || ::pipe(fromProgram) != 0) ::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toProgram[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromProgram[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, toProgram[1]);
  posix_spawn_file_actions_addclose(&actions, fromProgram[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) ::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(toProgram[0]);
  ::close(fromProgram[1]);
  ::signal(SIGPIPE, SIG_IGN);  // a program that ends without reading its input
  if (!input.empty() && ::write(toProgram[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ::abort();
  }
  ::close(toProgram[1]);
  return StartedProgram{pid, fromProgram[0]};
}

// Reads the program's output to its end and waits for it.
inline ProgramRun finishProgram(const StartedProgram& started) {
  ProgramRun run{"", -1};
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(started.output, chunk, sizeof chunk)) > 0) run.output.append(chunk, static_cast<size_t>(n));
  ::close(started.output);
  int status = 0;
  ::waitpid(started.pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A program started to stop at a named pause point (TELVAR_PAUSE_POINT,
// "<name>[:<count>]"), so that a test runs another beside it there. Killed
// when the object goes before finish(), so a failed test leaves no
// program behind.
class PausingProgram {
 public:
  PausingProgram(const std::string& pausePoint, const std::string& program,
                 const std::vector<std::string>& arguments) {
    ::setenv("TELVAR_PAUSE_POINT", pausePoint.c_str(), 1);
    started_ = startProgram(program, arguments);
    ::unsetenv("TELVAR_PAUSE_POINT");
  }
  ~PausingProgram() {
    if (finished_) return;
    if (ended_ < 0) ::kill(started_.pid, SIGKILL);
    finish();
  }
  PausingProgram(const PausingProgram&) = delete;
  PausingProgram& operator=(const PausingProgram&) = delete;

  // Waits until the program stops at its pause point; false when it ended
  // instead (finish() then gives what it printed).
  bool waitForPause() {
    int status = 0;
    if (::waitpid(started_.pid, &status, WUNTRACED) != started_.pid) return false;
    if (WIFSTOPPED(status)) return true;
    ended_ = status;
    return false;
  }

  // Lets the stopped program go on.
  void resume() { ::kill(started_.pid, SIGCONT); }

  // Reads what the program printed to its end and waits for it.
  ProgramRun finish() {
    finished_ = true;
    if (ended_ < 0) return finishProgram(started_);
    ProgramRun run{"", -1};
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(started_.output, chunk, sizeof chunk)) > 0) run.output.append(chunk, static_cast<size_t>(n));
    ::close(started_.output);
    run.exitCode = WIFEXITED(ended_) ? WEXITSTATUS(ended_) : 128 + WTERMSIG(ended_);
    return run;
  }

 private:
  StartedProgram started_{};
  int ended_ = -1;  // the status of a program that ended before it paused
  bool finished_ = false;
};

inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& input = "") {
  return finishProgram(startProgram(program, arguments, input));
}

#endif
