// Runs the real telvarcli program for a test: in the working directory
// (the test's scratch folder) or a folder of the test's choice, with its standard input and output on pipes,
// or on a pseudo-terminal when the test needs a terminal. A test writes the
// lines a user would type, waits for text to appear, sends Ctrl-C, and
// collects everything the program printed and its exit code.
#ifndef TELVAR_TESTS_TELVARCLI_CLI_PROCESS_H
#define TELVAR_TESTS_TELVARCLI_CLI_PROCESS_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

extern char** environ;

class CliProcess {
 public:
  enum class Console { kPipes, kTerminal };

  // Starts the program, in `folder` when one is given, else in the working
  // directory. REQUIRES: TELVARCLI_PROGRAM names the built program.
  explicit CliProcess(Console console = Console::kPipes, const std::string& folder = "") {
    int programIn, programOut, programErr;
    if (console == Console::kTerminal) {
      int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::abort();
      terminal_ = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal_ < 0) ::abort();
      input_ = master;
      output_ = master;
      programIn = programOut = programErr = terminal_;
    } else {
      int toProgram[2];
      int fromProgram[2];
      int errorsFromProgram[2];
      if (::pipe2(toProgram, O_CLOEXEC) != 0 || ::pipe2(fromProgram, O_CLOEXEC) != 0 ||
          ::pipe2(errorsFromProgram, O_CLOEXEC) != 0) {
        ::abort();
      }
      input_ = toProgram[1];
      output_ = fromProgram[0];
      errors_ = errorsFromProgram[0];
      programIn = toProgram[0];
      programOut = fromProgram[1];
      programErr = errorsFromProgram[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, programIn, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, programOut, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, programErr, STDERR_FILENO);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char program[] = TELVARCLI_PROGRAM;
    char* arguments[] = {program, nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, arguments, environ) != 0) ::abort();
    posix_spawn_file_actions_destroy(&actions);
    if (console == Console::kPipes) {
      ::close(programIn);
      ::close(programOut);
      ::close(programErr);
    }
  }

  ~CliProcess() {
    if (pid_ > 0 && endStatus_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (input_ != output_) closeInput();
    ::close(output_);
    if (errors_ >= 0) ::close(errors_);
    if (terminal_ >= 0) ::close(terminal_);
  }
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // Types text (lines end in "\n"). A program that has stopped reading makes
  // no difference.
  void write(std::string_view text) {
    ::signal(SIGPIPE, SIG_IGN);
    while (!text.empty() && input_ >= 0) {
      ssize_t n = ::write(input_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }

  // The end of input (pipes only: a terminal's input ends when the
  // program has gone).
  void closeInput() {
    if (input_ >= 0 && input_ != output_) ::close(input_);
    input_ = -1;
  }

  // Ctrl-C.
  void interrupt() { ::kill(pid_, SIGINT); }

  // Kills the program at once (SIGKILL), as a power cut would stop it;
  // finish() then gives 128 + SIGKILL.
  void kill() { ::kill(pid_, SIGKILL); }

  // Waits until the program stops at a pause point (TELVAR_PAUSE_POINT,
  // platform/sys/fault_point.h), reading its output meanwhile, at most
  // `limit`; false when it ended or did not stop in time. resume() lets it
  // go on.
  bool waitForPause(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t got = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
      if (got == pid_) {
        if (WIFSTOPPED(status)) return true;
        endStatus_ = status;  // it ended: finish() reports this
        return false;
      }
      if (got != 0 || std::chrono::steady_clock::now() > deadline) return false;
      readSome(50);
    }
  }
  void resume() { ::kill(pid_, SIGCONT); }

  // Whether the terminal echoes typed characters now (terminal only).
  bool terminalEchoes() const {
    struct termios settings {};
    ::tcgetattr(terminal_, &settings);
    return (settings.c_lflag & ECHO) != 0;
  }

  // Reads output until it holds `text` (counted from `from`), at most
  // `limit`; true when it does.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds limit, size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (output.find(text, from) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  // Closes the input, reads the rest of the output and waits for the end of
  // the program, at most `limit` (then it is killed). The exit code, or 128
  // plus the signal that ended it.
  int finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    closeInput();
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = endStatus_;
    while (endStatus_ < 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      readSome(50);
    }
    pid_ = -1;
    while (readSome(0)) {
    }
    char chunk[4096];
    ssize_t n;
    while (errors_ >= 0 && (n = ::read(errors_, chunk, sizeof chunk)) > 0) {
      errorOutput.append(chunk, static_cast<size_t>(n));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string output;       // standard output so far
  std::string errorOutput;  // standard error, after finish (pipes only)

 private:
  // Waits for output at most `milliseconds` and appends what came; false at
  // the end of the output or when nothing came in time.
  bool readSome(int milliseconds) {
    struct pollfd ready {output_, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n <= 0) return false;
    output.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int endStatus_ = -1;  // the status of a program waitForPause saw end
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int terminal_ = -1;  // the program's side of the pseudo-terminal
};

struct CliResult {
  std::string output;
  std::string errorOutput;
  int exitCode;
};

// Runs the program with all of `input` typed at once, then the end of input.
inline CliResult runTelvarcli(std::string_view input) {
  CliProcess process;
  process.write(input);
  int code = process.finish();
  return {process.output, process.errorOutput, code};
}

#endif
