// ostvin, the Palm OS installer: queues the files of the chosen components,
// as its section file "OSTVIN.dat" lists them, for the next HotSync of the
// Palm desktop user chosen in its dialog, through the Palm desktop's install
// aide. The start-up probe, the check boxes and the message-box rule are the
// installers' skeleton (installers/common).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "installers/common/installer.h"
#include "installers/common/section_file.h"
#include "platform/palm/palm_desktop.h"

namespace {

// Resource ids: the dialog template and its controls, and the messages.
enum : int {
  kDialogTemplate = 130,
  kUserCombo = 1000,
  kClientBox = 1002,
  kColourBox = 1003,
  kSamplesBox = 1004,
  kApplyButton = 1005,
  kQbeBox = 1006,
  kSyncClientBox = 1007,
  kSyncGroupBox = 1026,
};
enum : int {
  kPalmDesktopMissing = 1,
  kProductMissing = 2,
  kProductMissingSyncServer = 3,
  kNoUserChosen = 7,
  kQueuedForHotSync = 8,
  kCopyFailed = 9,
};

const char kSectionFile[] = "OSTVIN.dat";

// A listed file's path holds at most this many characters.
constexpr size_t kMaxListedPath = 503;

const installer::DialogIds kIds = {kDialogTemplate, kClientBox, kSyncClientBox, kSyncGroupBox,
                                   kApplyButton,    kSamplesBox, kQbeBox};

// The program's resources: its one dialog and its string table.
ui::Resources makeResources() {
  ui::Resources resources;
  resources.strings = {
      {kPalmDesktopMissing, "沒有 Palm OS 連接軟體"},
      {kProductMissing, "錯誤，未安裝 Kelvo Anyroam for Palm OS"},
      {kProductMissingSyncServer, "您需要先安裝 Kelvo Anyroam"},
      {kNoUserChosen, "您沒有選取使用者。"},
      {kQueuedForHotSync, "下次執行 HotSync 作業時，將會安裝 Kelvo Anyroam 檔案在選取的使用者的手提機器上。"},
      {kCopyFailed, "複製檔案時發生錯誤。架構檔遺失或毀損。"},
  };
  resources.dialogs[kDialogTemplate] = installer::dialogTemplate(
      "安裝 Kelvo Anyroam 於 Palm 裝置上", {0, 0, 230, 200},
      {installer::control("STATIC", -1, "選取 Palm 使用者以安裝 Kelvo Anyroam：", ui::SS_LEFT, {4, 2, 226, 12}),
       installer::control("STATIC", -1, "使用者", ui::SS_LEFT, {4, 14, 40, 26}),
       installer::control("COMBOBOX", kUserCombo, "", ui::CBS_DROPDOWN | ui::CBS_SORT | ui::WS_VSCROLL,
                          {44, 14, 220, 80})},
      kIds, "引用",
      {installer::control("BUTTON", kQbeBox, "Kelvo Anyroam QBE", ui::BS_AUTOCHECKBOX, {10, 46, 200, 58}),
       installer::control("BUTTON", kSamplesBox, "Kelvo Anyroam 範例", ui::BS_AUTOCHECKBOX, {10, 60, 200, 72}),
       installer::control("BUTTON", kColourBox, "若裝置可顯示色彩，請勾選此項目",
                          ui::BS_AUTOCHECKBOX | ui::BS_MULTILINE, {20, 74, 200, 94})});
  return resources;
}

const ui::Resources kResources = makeResources();

class OstvinDialog : public installer::InstallerDialog {
 public:
  OstvinDialog(const palm::InstAide& aide, const palm::PalmUser& users)
      : installer::InstallerDialog(&kResources, kIds), aide_(aide), users_(users) {}

 protected:
  void doDataExchange(ui::DataExchange& exchange) override {
    installer::InstallerDialog::doDataExchange(exchange);
    exchange.control(kUserCombo, userCombo_);
    exchange.checkBox(kColourBox, colour_);
  }

  // Fills the user list from the Palm desktop's user library: as many users
  // as its 500 slots hold.
  bool onInitDialog() override {
    installer::InstallerDialog::onInitDialog();
    int count = users_.numberUsers();
    if (count > palm::kUserSlots) count = palm::kUserSlots;
    if (count <= 0) return true;
    auto slots = std::make_unique<char[][palm::kUserSlotSize]>(palm::kUserSlots);
    int filled = users_.getUserList(slots.get());
    if (filled < count) count = filled;
    for (int i = 0; i < count; ++i) {
      slots[i][palm::kUserSlotSize - 1] = '\0';
      ui::sendMessage(userCombo_, ui::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(slots[i]));
    }
    return true;
  }

  // The colour check box only turns its flag.
  bool onCommand(int id, unsigned notification) override {
    if (id == kColourBox && notification == ui::BN_CLICKED) {
      colour_ = colour_ != 0 ? 0 : 1;
      return true;
    }
    return installer::InstallerDialog::onCommand(id, notification);
  }

  // Installs for the user chosen in the list: a line of the list must be
  // selected; text typed into the edit field does not count.
  void installAction() override {
    intptr_t chosen = ui::sendMessage(userCombo_, ui::CB_GETCURSEL);
    if (chosen == ui::CB_ERR) {
      showMessage(kNoUserChosen);
      return;
    }
    std::vector<char> name(static_cast<size_t>(ui::sendMessage(userCombo_, ui::CB_GETLBTEXTLEN, chosen)) + 1);
    ui::sendMessage(userCombo_, ui::CB_GETLBTEXT, static_cast<uintptr_t>(chosen), reinterpret_cast<intptr_t>(name.data()));
    userName_ = name.data();
    if (installComponents()) {
      showMessage(kQueuedForHotSync);
    } else {
      showMessage(kCopyFailed);
      ui::endProcess(1);
    }
  }

 private:
  // Queues every listed file of the chosen components for the user, each
  // taken out of the queue first so that a file queued before is replaced.
  // False when the section file cannot be opened or read, or a file cannot
  // be queued.
  bool installComponents() {
    installer::SectionKeys keys;
    if (components.client) keys["Kvoe"] = productFolder;
    if (components.syncClient) keys["Sync"] = syncServerFolder;
    if (components.qbe) keys[colour_ ? "QBEclr" : "QBE"] = productFolder;
    if (components.samples) keys["Samples"] = productFolder;
    bool queued = true;
    installer::SectionRead read = installer::readSectionFile(
        kSectionFile, keys, [&](const std::string& path, const std::string&, const std::string&) {
          if (path.size() > kMaxListedPath) {
            queued = false;
            return false;
          }
          aide_.removeFile(userName_.c_str(), path.c_str());
          if (aide_.installFile(userName_.c_str(), path.c_str()) != palm::kInstallQueued) queued = false;
          return queued;
        });
    if (read == installer::SectionRead::FileError) ui::reportFileError(window(), kSectionFile);
    return read == installer::SectionRead::Finished && queued;
  }

  const palm::InstAide& aide_;
  const palm::PalmUser& users_;
  ui::Window userCombo_ = nullptr;
  int colour_ = 0;
  std::string userName_;
};

const installer::InstallerSpec kSpec = {
    "ostvin",
    {registry::Hive::CurrentUser, "Software\\U.S. Robotics\\Pilot Desktop\\Core", "Path"},
    kPalmDesktopMissing,
    kProductMissing,
    kProductMissingSyncServer,
    {1, 0, 1, 1},  // client, samples and QBE ticked
};

}  // namespace

int main() {
  // The Palm desktop's libraries are bound at start; without them the
  // program does not start.
  palm::InstAide aide;
  palm::PalmUser users;
  if (!palm::bindInstAide(&aide) || !palm::bindPalmUser(&users)) {
    std::fprintf(stderr, "ostvin: the Palm desktop libraries INSTAIDE.dll and PalmUser.dll cannot be bound\n");
    return 1;
  }
  installer::InstallerApp app(kSpec, &kResources, [&] { return std::make_unique<OstvinDialog>(aide, users); });
  return app.run();
}
