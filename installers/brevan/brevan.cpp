// brevan, the Windows CE installer: connects to the handheld through the
// remote interface to learn its OS version, chooses the section keys of the
// chosen components by that version, and runs the application manager
// "CEAppMgr.exe" once with every .ini file its section file "BREVAN.dat"
// lists for them, waiting until it ends. The start-up probe, the check
// boxes and the message-box rule are the installers' skeleton
// (installers/common).
#include <cstdint>
#include <string>
#include <vector>

#include "installers/common/installer.h"
#include "installers/common/section_file.h"
#include "platform/process/process.h"
#include "platform/rapi/rapi.h"
#include "platform/sys/sys.h"

namespace {

// Resource ids: the dialog template and its controls, and the messages.
enum : int {
  kDialogTemplate = 102,
  kApplyButton = 3,
  kClientBox = 1000,
  kQbeBox = 1001,
  kSamplesBox = 1002,
  kSyncClientBox = 1003,
  kSyncGroupBox = 1005,
};
enum : int {
  kServicesMissing = 3,
  kProductMissing = 4,
  kProductMissingSyncServer = 5,
  kCannotConnect = 6,
  kNoVersion = 7,
  kManagerMissing = 9,
  kIniMissing = 10,
  kPlaceDevice = 11,
  kConnected = 12,
  kCopyFailed = 13,
  kSectionFileUnopened = 15,
  kManagerFailed = 16,
  kSyncClientNeeds211 = 17,
};

const char kSectionFile[] = "BREVAN.dat";
const char kManagerFile[] = "\\CEAppMgr.exe";

// The wait for the handheld's answer to the connection.
constexpr uint32_t kConnectWaitMs = 5000;

// The lengths of the texts the install step builds: the short base folder,
// a listed path and the manager's argument text.
constexpr size_t kMaxShortFolder = 255;
constexpr size_t kMaxListedPath = 499;
constexpr size_t kMaxArgumentText = 499;

const installer::DialogIds kIds = {kDialogTemplate, kClientBox, kSyncClientBox, kSyncGroupBox,
                                   kApplyButton,    kSamplesBox, kQbeBox};

ui::Resources makeResources() {
  ui::Resources resources;
  resources.strings = {
      {kServicesMissing, "找不到 WinCE 服務"},
      {kProductMissing, "找不到 Kelvo Anyroam 軟體"},
      {kProductMissingSyncServer, "請先安裝 Kelvo Anyroam"},
      {kCannotConnect, "無法連接到 WinCE 裝置"},
      {kNoVersion, "無法在裝置上取得 WinCE OS 的版本"},
      {kManagerMissing, "找不到 WinCE 應用程式管理程式"},
      {kIniMissing, "找不到必要的 .ini 檔案"},
      {kPlaceDevice, "請將 WinCE 裝置放置在底座上，並請登入裝置"},
      {kConnected, "WinCE 裝置連接成功"},
      {kCopyFailed, "複製檔案期間發生錯誤"},
      {kSectionFileUnopened, "無法開啟輸入檔"},
      {kManagerFailed, "執行 WinCE 應用程式管理程式時發生錯誤"},
      {kSyncClientNeeds211, "Kvoe DoruDidezo 從屬站需要 WinCE 版本 2.11 或較新版本"},
  };
  resources.dialogs[kDialogTemplate] = installer::dialogTemplate(
      "在 WinCE 裝置上安裝 Kelvo Anyroam", {0, 0, 230, 170},
      {installer::control("STATIC", -1, "選取您要安裝到裝置的元件：", ui::SS_LEFT, {4, 2, 226, 12})}, kIds, "引用",
      {installer::control("BUTTON", kSamplesBox, "Kelvo Anyroam 範例", ui::BS_AUTOCHECKBOX, {10, 46, 200, 58}),
       installer::control("BUTTON", kQbeBox, "Kelvo Anyroam QBE", ui::BS_AUTOCHECKBOX, {10, 60, 200, 72}, true)});
  return resources;
}

const ui::Resources kResources = makeResources();

class BrevanDialog : public installer::InstallerDialog {
 public:
  BrevanDialog() : installer::InstallerDialog(&kResources, kIds) {}

 protected:
  void installAction() override {
    if (showMessage(kPlaceDevice, ui::MB_OKCANCEL) != ui::IDOK) return;
    if (!connectDevice()) return;
    if (!installComponents()) showPlainMessage(kCopyFailed);
  }

 private:
  // Connects to the handheld and keeps its OS version; false (its message
  // shown) when the handheld cannot be reached or tell its version.
  bool connectDevice() {
    auto fail = [](int message, BrevanDialog& dialog) {
      dialog.showMessage(message);
      rapi::ceRapiUninit();
      return false;
    };
    rapi::RapiInit init{sizeof(rapi::RapiInit), 0, 0};
    if (rapi::ceRapiInitEx(&init) < 0) return fail(kCannotConnect, *this);
    if (rapi::waitForEvent(init.event, kConnectWaitMs) != rapi::kWaitSignalled) return fail(kCannotConnect, *this);
    if (init.result < 0) return fail(kCannotConnect, *this);
    showMessage(kConnected);
    rapi::CeOsVersionInfo version{};
    version.size = sizeof(rapi::CeOsVersionInfo);
    if (!rapi::ceGetVersionEx(&version)) return fail(kNoVersion, *this);
    majorVersion_ = version.majorVersion;
    minorVersion_ = version.minorVersion;
    rapi::ceRapiUninit();
    return true;
  }

  // The keys of one component by the handheld's version: each test on its
  // own, so version 3.1 gets both the "211" and the "300" key.
  void enterKeys(installer::SectionKeys& keys, const char* component, const std::string& folder, bool for200) {
    if (for200 && majorVersion_ == 2 && minorVersion_ == 0) keys[std::string(component) + "200"] = folder;
    if (minorVersion_ == 11 || minorVersion_ == 1) keys[std::string(component) + "211"] = folder;
    if (majorVersion_ == 3) keys[std::string(component) + "300"] = folder;
  }

  // Runs the application manager with every listed .ini file; false (its
  // message shown) on any failure.
  bool installComponents() {
    std::string manager = platformValue + kManagerFile;
    if (!installer::fileStatusReadable(manager)) {
      showPlainMessage(kManagerMissing);
      return false;
    }
    installer::SectionKeys keys;
    if (components.client) enterKeys(keys, "Kvoe", productFolder, true);
    if (components.syncClient) {
      if (majorVersion_ == 2 && minorVersion_ == 0) {
        showPlainMessage(kSyncClientNeeds211);
        return false;
      }
      enterKeys(keys, "Sync", syncServerFolder, false);
    }
    if (components.samples) enterKeys(keys, "Samples", productFolder, true);

    std::string argumentText;
    std::vector<std::string> arguments = {desktopPath(manager)};
    bool listed = true;
    installer::SectionRead read = installer::readSectionFile(
        kSectionFile, keys, [&](const std::string&, const std::string& baseFolder, const std::string& line) {
          std::string shortFolder = shortPathName(baseFolder);
          std::string path = shortFolder + line;
          if (shortFolder.size() > kMaxShortFolder || path.size() > kMaxListedPath || !installer::fileStatusReadable(path)) {
            showPlainMessage(kIniMissing);
            return listed = false;
          }
          if (argumentText.size() + 1 + path.size() > kMaxArgumentText) {
            showMessage(kManagerFailed);
            return listed = false;
          }
          argumentText += " " + path;
          arguments.push_back(path);
          return true;
        });
    switch (read) {
      case installer::SectionRead::CannotOpen:
        showMessage(kSectionFileUnopened);
        return false;
      case installer::SectionRead::FileError:
        ui::reportFileError(window(), kSectionFile);
        return false;
      case installer::SectionRead::Stopped:
        return false;
      case installer::SectionRead::Finished:
        break;
    }
    // The manager's exit code 0 means it failed.
    std::optional<process::Child> child = process::start(arguments[0], arguments, "", manager + " " + argumentText);
    std::optional<int> exitCode = child ? process::wait(*child) : std::nullopt;
    if (!exitCode || *exitCode == 0) {
      showMessage(kManagerFailed);
      return false;
    }
    return listed;
  }

  uint32_t majorVersion_ = 0;
  uint32_t minorVersion_ = 0;
};

const installer::InstallerSpec kSpec = {
    "brevan",
    {registry::Hive::LocalMachine, "Software\\Microsoft\\Windows CE Services", "InstalledDir"},
    kServicesMissing,
    kProductMissing,
    kProductMissingSyncServer,
    {1, 0, 1, 0},  // client and samples ticked
};

}  // namespace

int main() {
  installer::InstallerApp app(kSpec, &kResources, [] { return std::make_unique<BrevanDialog>(); });
  return app.run();
}
