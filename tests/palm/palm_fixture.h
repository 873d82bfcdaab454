// A scratch folder for the Palm tests: the working directory, with the
// Palm root ("palm") and the drive root ("drives") inside it, and the
// programs run in it with their input typed at once.
#ifndef TELVAR_TESTS_PALM_FIXTURE_H
#define TELVAR_TESTS_PALM_FIXTURE_H

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.h"

extern char** environ;

using Bytes = std::vector<unsigned char>;

struct ProgramRun {
  std::string output;
  int exitCode;
};

// Runs a program with the arguments, `input` on its standard input and its
// standard output collected, in the working directory.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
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
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) ::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(toProgram[0]);
  ::close(fromProgram[1]);
  if (!input.empty() && ::write(toProgram[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ::abort();
  ::close(toProgram[1]);
  ProgramRun run{"", -1};
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fromProgram[0], chunk, sizeof chunk)) > 0) run.output.append(chunk, static_cast<size_t>(n));
  ::close(fromProgram[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class PalmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TELVAR_PALM_ROOT", (folder_.path() / "palm").c_str(), 1);
    ::setenv("TELVAR_DRIVE_ROOT", (folder_.path() / "drives").c_str(), 1);
    std::filesystem::create_directories(folder_.path() / "palm");
  }
  void TearDown() override {
    ::unsetenv("TELVAR_PALM_ROOT");
    ::unsetenv("TELVAR_DRIVE_ROOT");
  }

  const std::filesystem::path& path() const { return folder_.path(); }

  // Writes the user list.
  void setUsers(std::initializer_list<std::string> users) {
    std::string list;
    for (const std::string& user : users) list += user + "\n";
    writeText("palm/users.txt", list);
  }

  void writeText(const std::filesystem::path& name, const std::string& text) {
    writeBytes(name, Bytes(text.begin(), text.end()));
  }

  void writeBytes(const std::filesystem::path& name, const Bytes& bytes) {
    std::filesystem::path full = folder_.path() / name;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  Bytes read(const std::filesystem::path& name) const { return folder_.read(name); }
  bool exists(const std::filesystem::path& name) const { return std::filesystem::exists(folder_.path() / name); }

  // The files of a folder below the scratch folder, sorted.
  std::vector<std::string> filesIn(const std::filesystem::path& name) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / name, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  ScratchFolder folder_;
};

#endif
