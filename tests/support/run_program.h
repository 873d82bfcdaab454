// Runs a built program to its end for a test: the arguments, `input` on its
// standard input, its standard output collected, in the working directory.
// A program named without a '/' is looked up through PATH, as a shell would.
// startProgram and finishProgram do the same in two steps, so that a test
// can run several programs at once.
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

inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& input = "") {
  return finishProgram(startProgram(program, arguments, input));
}

#endif
