// Program start over posix_spawn: see process.h.
#include "platform/process/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

extern char** environ;

namespace process {

namespace {

const char kCommandLineVariable[] = "TELVAR_COMMAND_LINE=";

// Children left to run, not yet reaped.
std::mutex runningMutex;
std::vector<pid_t> running;

// Reaps the children left to run that have ended.
void reapEnded() {
  std::lock_guard<std::mutex> lock(runningMutex);
  std::erase_if(running, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// The caller's environment without its own TELVAR_COMMAND_LINE, with the
// child's appended.
std::vector<std::string> childEnvironment(std::string_view commandLine) {
  std::vector<std::string> variables;
  std::string_view prefix = kCommandLineVariable;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).substr(0, prefix.size()) != prefix) variables.emplace_back(*variable);
  }
  variables.push_back(std::string(prefix) + std::string(commandLine));
  return variables;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

std::optional<Child> start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingFolder, std::string_view commandLine) {
  reapEnded();
  std::vector<std::string> argumentTexts = arguments;
  std::vector<std::string> environment = childEnvironment(commandLine);
  std::vector<char*> argv = pointersTo(argumentTexts);
  std::vector<char*> envp = pointersTo(environment);
  FileActions files;
  if (!workingFolder.empty() &&
      posix_spawn_file_actions_addchdir_np(&files.actions, workingFolder.c_str()) != 0) {
    return std::nullopt;
  }
  // The child changes to its working folder before the program is looked up,
  // so a relative program path is made absolute from the caller's folder.
  std::error_code unknown;
  std::string programPath = std::filesystem::absolute(program, unknown).string();
  if (unknown) return std::nullopt;
  pid_t pid = 0;
  if (posix_spawn(&pid, programPath.c_str(), &files.actions, nullptr, argv.data(), envp.data()) != 0) {
    return std::nullopt;
  }
  return Child{pid};
}

std::optional<int> wait(Child child) {
  reapEnded();
  int status = 0;
  pid_t ended;
  do {
    ended = waitpid(child.pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  if (ended != child.pid) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

void leaveRunning(Child child) {
  {
    std::lock_guard<std::mutex> lock(runningMutex);
    running.push_back(child.pid);
  }
  reapEnded();
}

}  // namespace process
