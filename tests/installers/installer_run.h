// Runs an installer program as a user would, in a fresh folder: the
// registry file, the drives, the Palm folder, the handheld's script and the
// driver's script all lie in that folder, and the run gives the exit code
// and the transcript of what was shown.
#ifndef TELVAR_TESTS_INSTALLERS_INSTALLER_RUN_H
#define TELVAR_TESTS_INSTALLERS_INSTALLER_RUN_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "platform/sys/sys.h"
#include "tests/support/scratch_folder.h"

struct InstallerResult {
  int exitCode = -1;
  std::string transcript;
};

class InstallerRun : public testing::Test {
 protected:
  static constexpr const char* kVariables[] = {
      "TELVAR_REGISTRY", "TELVAR_DRIVE_ROOT", "TELVAR_UI_SCRIPT", "TELVAR_UI_TRANSCRIPT", "TELVAR_FAKE_RECORD",
      "TELVAR_FAKE_EXIT", "TELVAR_FAKE_HOLD", "TELVAR_PALM_ROOT", "TELVAR_RAPI",       "TELVAR_LANGID"};

  void SetUp() override {
    setenv("TELVAR_REGISTRY", path("registry.txt").c_str(), 1);
    setenv("TELVAR_DRIVE_ROOT", path("drives").c_str(), 1);
    setenv("TELVAR_UI_SCRIPT", path("script.txt").c_str(), 1);
    setenv("TELVAR_UI_TRANSCRIPT", path("transcript.txt").c_str(), 1);
    setenv("TELVAR_FAKE_RECORD", path("record.txt").c_str(), 1);
    setenv("TELVAR_PALM_ROOT", path("palm").c_str(), 1);
    setenv("TELVAR_RAPI", path("handheld.txt").c_str(), 1);
    setenv("TELVAR_LANGID", "1028", 1);  // Chinese of Taiwan: left to right
  }
  void TearDown() override {
    for (const char* variable : kVariables) unsetenv(variable);
  }

  std::string path(const std::string& name) const { return (folder.path() / name).string(); }

  // Writes a file of the run's folder (a relative path) or of a drive
  // ("C:\x"), with the folders above it.
  void write(const std::string& name, const std::string& bytes) {
    std::filesystem::path at = name.size() > 1 && name[1] == ':' ? std::filesystem::path(desktopPath(name))
                                                                  : folder.path() / name;
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at, std::ios::binary) << bytes;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Puts the fake installation program at the Windows path.
  void installFake(const std::string& windowsPath) {
    std::filesystem::path at = desktopPath(windowsPath);
    std::filesystem::create_directories(at.parent_path());
    // A fake left running from an earlier step may still hold the old file.
    std::filesystem::remove(at);
    std::filesystem::copy_file(FAKE_INSTALLER, at);
  }

  // The fakes' record, its lines sorted, once it holds `lines` lines (the
  // fakes that nobody waits for write when they get to it); at most five
  // seconds are waited.
  std::string sortedRecord(size_t lines) {
    std::vector<std::string> sorted;
    for (int i = 0; i < 500; ++i) {
      sorted.clear();
      std::istringstream record(read("record.txt"));
      for (std::string line; std::getline(record, line);) sorted.push_back(line + "\n");
      if (sorted.size() >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    for (const std::string& line : sorted) joined += line;
    return joined;
  }

  // Runs the installer program (its file name in the build's program
  // folder) with the driver's script, in the run's folder.
  InstallerResult run(const std::string& program, const std::string& script) {
    write("script.txt", script);
    std::filesystem::remove(path("transcript.txt"));
    std::string file = std::string(PROGRAM_FOLDER) + "/" + program;
    std::optional<process::Child> child = process::start(file, {file}, folder.path().string(), program);
    InstallerResult result;
    if (!child) {
      ADD_FAILURE() << "cannot start " << file;
      return result;
    }
    result.exitCode = process::wait(*child).value_or(-1);
    result.transcript = read("transcript.txt");
    // Every step of the script must be done when the program asks for it:
    // a step the driver gave up on ("! ...") means the run went otherwise.
    EXPECT_EQ(result.transcript.find("! "), std::string::npos) << program << ":\n" << result.transcript;
    return result;
  }

  // The lines of the transcript that are message boxes, with their answers.
  static std::string boxes(const std::string& transcript) {
    std::string lines;
    size_t at = 0;
    while (at < transcript.size()) {
      size_t end = transcript.find('\n', at);
      if (end == std::string::npos) end = transcript.size();
      std::string line = transcript.substr(at, end - at);
      if (line.rfind("box ", 0) == 0 || line.rfind("answer box", 0) == 0) lines += line + "\n";
      at = end + 1;
    }
    return lines;
  }

  TemporaryFolder folder{"telvar-installer"};
};

#endif
