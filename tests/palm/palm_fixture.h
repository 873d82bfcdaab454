// A scratch folder for the Palm tests: the working directory, with the
// Palm root ("palm") and the drive root ("drives") inside it, and the
// programs run in it with their input typed at once.
#ifndef TELVAR_TESTS_PALM_FIXTURE_H
#define TELVAR_TESTS_PALM_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_folder.h"

using Bytes = std::vector<unsigned char>;

// Runs a program that kills itself at the fault point `point`
// ("<name>[:<count>]", platform/sys/fault_point.h).
inline ProgramRun runKilledAt(const std::string& point, const char* program,
                              const std::vector<std::string>& arguments, const std::string& input = "") {
  ::setenv("TELVAR_FAULT_POINT", point.c_str(), 1);
  ProgramRun run = runProgram(program, arguments, input);
  ::unsetenv("TELVAR_FAULT_POINT");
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

  // The names in a folder below the scratch folder, sorted, without the
  // lock files (the tools' palmtools.lock, a table's writer lock file
  // KvoeWRITER_<TABLE>.lock): they stay once a run has taken the lock,
  // holding nothing.
  std::vector<std::string> filesIn(const std::filesystem::path& name) const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / name, error)) {
      std::string file = entry.path().filename().string();
      bool lockFile = file == "palmtools.lock" || (file.starts_with("KvoeWRITER_") && file.ends_with(".lock"));
      if (!lockFile) names.push_back(file);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  ScratchFolder folder_;
};

#endif
