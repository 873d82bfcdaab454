// kellwyn, the Symbian installer: for every package file that its section
// file "KELLWYN6.dat" lists for the chosen components it starts the
// connectivity software's package installer "Epocinst.exe", one instance per
// package, without waiting for them. The start-up probe, the check boxes
// and the message-box rule are the installers' skeleton (installers/common).
#include <string>

#include "installers/common/installer.h"
#include "installers/common/section_file.h"
#include "platform/process/process.h"
#include "platform/sys/sys.h"

namespace {

// Resource ids: the dialog template and its controls, and the messages.
enum : int {
  kDialogTemplate = 102,
  kApplyButton = 3,
  kClientBox = 1000,
  kSyncClientBox = 1001,
  kSyncGroupBox = 1002,
  kCrystalButton = 1003,
  kQuartzButton = 1004,
};
enum : int {
  kConnectivityMissing = 3,
  kProductMissing = 4,
  kProductMissingSyncServer = 5,
  kPackageInstallerMissing = 7,
  kSectionFileUnopened = 8,
  kPackageInstallerFailed = 9,
  kPackageMissing = 10,
  kConnectDevice = 12,
  kCopyFailed = 13,
};

const char kSectionFile[] = "KELLWYN6.dat";
const char kPackageInstaller[] = "Epocinst.exe";

// The platform value names the connectivity software's "Prc32Eng.exe": the
// folder is the value without that name and the separator before it.
constexpr size_t kServerFileNameLength = 13;

// A listed file's path holds at most this many characters.
constexpr size_t kMaxListedPath = 499;

const installer::DialogIds kIds = {kDialogTemplate, kClientBox, kSyncClientBox, kSyncGroupBox, kApplyButton, 0, 0};

ui::Resources makeResources() {
  ui::Resources resources;
  resources.strings = {
      {kConnectivityMissing, "找不到 EPOC 軟體"},
      {kProductMissing, "找不到 Kelvo Anyroam 軟體"},
      {kProductMissingSyncServer, "請先安裝 Kelvo Anyroam"},
      {kPackageInstallerMissing, "找不到 Symbian 版本 6.0 安裝程式"},
      {kSectionFileUnopened, "無法開啟輸入檔"},
      {kPackageInstallerFailed, "執行 Symbian 版本 6.0 安裝軟體時發生錯誤"},
      {kPackageMissing, "找不到 .sis 檔案"},
      {kConnectDevice, "請確定在繼續之前裝置已連接到 PC"},
      {kCopyFailed, "複製檔案期間有錯誤發生"},
  };
  resources.dialogs[kDialogTemplate] = installer::dialogTemplate(
      "在 Symbian v6.0 裝置安裝 Kelvo Anyroam", {0, 0, 230, 200},
      {installer::control("STATIC", -1, "選取您要安裝到裝置上的元件：", ui::SS_LEFT, {4, 2, 226, 12})}, kIds, "套用",
      {installer::control("BUTTON", -1, "裝置類型", ui::BS_GROUPBOX, {4, 160, 220, 190}),
       installer::control("BUTTON", kCrystalButton, "Crystal", ui::BS_AUTORADIOBUTTON | ui::WS_GROUP, {10, 170, 100, 182}),
       installer::control("BUTTON", kQuartzButton, "Quartz", ui::BS_AUTORADIOBUTTON | ui::WS_DISABLED,
                          {110, 170, 200, 182})});
  return resources;
}

const ui::Resources kResources = makeResources();

// The connectivity folder of the platform value. A value too short to hold
// the file name is cut at its last separator (nothing when it has none).
std::string connectivityFolder(const std::string& localServer) {
  if (localServer.size() >= kServerFileNameLength) return localServer.substr(0, localServer.size() - kServerFileNameLength);
  size_t separator = localServer.rfind('\\');
  return separator == std::string::npos ? std::string() : localServer.substr(0, separator);
}

class KellwynDialog : public installer::InstallerDialog {
 public:
  KellwynDialog() : installer::InstallerDialog(&kResources, kIds) {}

 protected:
  void doDataExchange(ui::DataExchange& exchange) override {
    installer::InstallerDialog::doDataExchange(exchange);
    exchange.radioGroup(kCrystalButton, kQuartzButton, deviceType_);
  }

  bool onCommand(int id, unsigned notification) override {
    if (id == kCrystalButton && notification == ui::BN_CLICKED) {
      deviceType_ = 0;
      return true;
    }
    if (id == kQuartzButton && notification == ui::BN_CLICKED) return true;
    return installer::InstallerDialog::onCommand(id, notification);
  }

  void installAction() override {
    if (showMessage(kConnectDevice, ui::MB_OKCANCEL) != ui::IDOK) return;
    if (!installComponents()) {
      showMessage(kCopyFailed);
      ui::endProcess(1);
    }
  }

 private:
  // Starts the package installer once per listed package. A file error
  // while the section file is read escapes as ui::FileException, for the
  // dialog's message handling to show.
  bool installComponents() {
    std::string folder = connectivityFolder(platformValue);
    std::string packageInstaller = folder + "\\" + kPackageInstaller;
    if (!installer::fileStatusReadable(packageInstaller)) {
      showMessage(kPackageInstallerMissing);
      return false;
    }
    installer::SectionKeys keys;
    if (components.client && components.syncClient) {
      keys["All"] = syncServerFolder;
      components.syncClient = 0;
    } else if (components.client) {
      keys["Kvoe"] = productFolder;
    } else if (components.syncClient) {
      keys["Sync"] = syncServerFolder;
    }
    bool started = true;
    installer::SectionRead read = installer::readSectionFile(
        kSectionFile, keys, [&](const std::string& path, const std::string&, const std::string&) {
          if (path.size() > kMaxListedPath || !installer::fileStatusReadable(path)) {
            showMessage(kPackageMissing);
            return started = false;
          }
          std::optional<process::Child> child =
              process::start(desktopPath(packageInstaller), {desktopPath(packageInstaller), path}, desktopPath(folder),
                             "\"" + packageInstaller + "\" " + path);
          if (!child) {
            showMessage(kPackageInstallerFailed);
            return started = false;
          }
          process::leaveRunning(*child);
          return true;
        });
    switch (read) {
      case installer::SectionRead::CannotOpen:
        showMessage(kSectionFileUnopened);
        return false;
      case installer::SectionRead::FileError:
        throw ui::FileException{kSectionFile};
      default:
        return started;
    }
  }

  int deviceType_ = 0;  // 0: Crystal
};

const installer::InstallerSpec kSpec = {
    "kellwyn",
    {registry::Hive::LocalMachine, "Software\\Nokia\\NokiaConnect6\\Prc32\\Client", "LocalServer"},
    kConnectivityMissing,
    kProductMissing,
    kProductMissingSyncServer,
    {1, 0, 0, 0},  // client ticked
};

}  // namespace

int main() {
  installer::InstallerApp app(kSpec, &kResources, [] { return std::make_unique<KellwynDialog>(); });
  return app.run();
}
