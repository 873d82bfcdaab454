// The installers' shared skeleton: see installer.h.
#include "installers/common/installer.h"

#include <sys/stat.h>

#include <iterator>
#include <utility>

#include "platform/sys/sys.h"

namespace installer {

namespace {

// The shared captions of the installers' dialogs.
const char kClientCaption[] = "Kelvo Anyroam 從屬站";
// Its Path value is the sync server folder; whether it reads decides syncServerInstalled, apart
// from the product keys.
const char kSyncClientCaption[] = "Kelvo Anyroam Sync Server 從屬站";
const char kSyncGroupCaption[] = "Kelvo Anyroam Sync Server 元件";
const char kComponentsCaption[] = "Kelvo Anyroam 元件";
const char kOkCaption[] = "確定";
const char kCancelCaption[] = "取消";

// The product's keys, both under HKEY_LOCAL_MACHINE, read in this order;
// the later one found wins.
const char* const kProductKeys[] = {"Software\\Veskar\\Kelvo Allroam\\CurrentVersion",
                                    "Software\\Veskar\\Kelvo Anyroam\\CurrentVersion"};
const char kSyncServerKey[] = "Software\\Veskar\\Kelvo Anyroam Sync Server\\CurrentVersion";
const char kPathValue[] = "Path";

// Reads one value into a 500-byte text; false when the key or the value is
// missing or the value does not fit.
bool readValue(registry::Hive hive, const char* key, const char* name, std::string& value) {
  // A key that does not open gives false without a query; only Status::Ok counts, so a value
  // longer than kRegistryTextSize bytes reads as missing.
  std::optional<registry::Key> opened = registry::openKey(hive, key);
  return opened && registry::queryValue(*opened, name, kRegistryTextSize, value) == registry::Status::Ok;
}

}  // namespace

ui::ControlTemplate control(const char* className, int id, const std::string& caption, unsigned style,
                            ui::Rect rect, bool hidden) {
  ui::ControlTemplate made;
  made.className = className;
  made.id = id;
  made.text = caption;
  // WS_CHILD and WS_TABSTOP are always added, so callers pass only the class's own style bits,
  // such as BS_AUTOCHECKBOX.
  made.style = ui::WS_CHILD | ui::WS_TABSTOP | style;
  made.rect = rect;
  made.hidden = hidden;
  return made;
}

bool readsRightToLeft(uint16_t languageId) {
  // The low 10 bits of a language id are its primary language: 0x0401 gives 1 and 0x040D gives 13,
  // both true, while 0x0409 gives 9, false.
  unsigned primary = languageId & 0x3FF;
  return primary == 1 || primary == 13;
}

unsigned messageFlags(unsigned buttons, bool rightToLeft) { return buttons | (rightToLeft ? kRightToLeftFlags : 0); }

Probe probeRegistry(const PlatformKey& platform) {
  Probe probe;
  probe.platformFound = readValue(platform.hive, platform.key, platform.valueName, probe.platformValue);
  // Both keys are always read; productFound stays true once either read succeeds, and a successful
  // read of the second key overwrites the folder of the first.
  for (const char* key : kProductKeys) {
    if (readValue(registry::Hive::LocalMachine, key, kPathValue, probe.productFolder)) probe.productFound = true;
  }
  probe.syncServerInstalled =
      readValue(registry::Hive::LocalMachine, kSyncServerKey, kPathValue, probe.syncServerFolder);
  return probe;
}

ui::DialogTemplate dialogTemplate(const std::string& caption, ui::Rect rect, std::vector<ui::ControlTemplate> before,
                                  const DialogIds& ids, const std::string& applyCaption,
                                  const std::vector<ui::ControlTemplate>& after) {
  ui::DialogTemplate made;
  made.caption = caption;
  made.rect = rect;
  // The caller's own controls come first, moved rather than copied, then the shared ones, then
  // `after`, in that order.
  made.controls = std::move(before);
  // The shared controls have fixed places, the client box at 10,30 to 200,44 and the buttons on
  // 140 to 154, so an installer's own controls must fit around them; the sync box and its group
  // start hidden.
  const ui::ControlTemplate shared[] = {
      control("BUTTON", ids.clientBox, kClientCaption, ui::BS_AUTOCHECKBOX, {10, 30, 200, 44}),
      control("BUTTON", ids.syncClientBox, kSyncClientCaption, ui::BS_AUTOCHECKBOX, {10, 110, 200, 124}, true),
      control("BUTTON", ids.syncGroupBox, kSyncGroupCaption, ui::BS_GROUPBOX, {4, 100, 220, 130}, true),
      control("BUTTON", -1, kComponentsCaption, ui::BS_GROUPBOX, {4, 20, 220, 96}),
      control("BUTTON", ui::IDOK, kOkCaption, ui::BS_DEFPUSHBUTTON, {10, 140, 70, 154}),
      control("BUTTON", ui::IDCANCEL, kCancelCaption, ui::BS_PUSHBUTTON, {80, 140, 140, 154}),
      control("BUTTON", ids.applyButton, applyCaption, ui::BS_PUSHBUTTON, {150, 140, 210, 154}),
  };
  made.controls.insert(made.controls.end(), std::begin(shared), std::end(shared));
  made.controls.insert(made.controls.end(), after.begin(), after.end());
  return made;
}

bool fileStatusReadable(const std::string& windowsPath) {
  struct stat status;
  // The Windows path is turned into a desktop path before stat; any stat failure, not only a
  // missing file, gives false.
  return ::stat(desktopPath(windowsPath).c_str(), &status) == 0;
}

std::string messageText(ui::Instance instance, int id) {
  auto found = instance->strings.find(id);
  // An id missing from the string table gives an empty text, so the box then shows no message.
  return found != instance->strings.end() ? found->second : std::string();
}

InstallerDialog::InstallerDialog(ui::Instance instance, const DialogIds& ids)
    : ui::Dialog(instance, ids.templateId), ids_(ids) {}

int InstallerDialog::showMessage(int id, unsigned buttons) {
  return messageBox(messageText(instance(), id), messageFlags(buttons, rightToLeft));
}

int InstallerDialog::showPlainMessage(int id) { return messageBox(messageText(instance(), id), ui::MB_OK); }

void InstallerDialog::doDataExchange(ui::DataExchange& exchange) {
  exchange.control(ui::IDOK, okButton_);
  exchange.control(ids_.applyButton, applyButton_);
  exchange.control(ids_.syncClientBox, syncClientBox_);
  exchange.control(ids_.syncGroupBox, syncGroupBox_);
  exchange.checkBox(ids_.clientBox, components.client);
  exchange.checkBox(ids_.syncClientBox, components.syncClient);
  // Installers without samples or QBE boxes give id 0, and those flags are then never exchanged.
  if (ids_.samplesBox != 0) exchange.checkBox(ids_.samplesBox, components.samples);
  if (ids_.qbeBox != 0) exchange.checkBox(ids_.qbeBox, components.qbe);
}

int* InstallerDialog::componentFlag(int id) {
  if (id == ids_.clientBox) return &components.client;
  if (id == ids_.syncClientBox) return &components.syncClient;
  // The zero checks keep an id of 0 from matching an absent box; the client id is tested first, so
  // a duplicate id turns the client flag.
  if (ids_.samplesBox != 0 && id == ids_.samplesBox) return &components.samples;
  if (ids_.qbeBox != 0 && id == ids_.qbeBox) return &components.qbe;
  return nullptr;
}

bool InstallerDialog::onCommand(int id, unsigned notification) {
  if (notification != ui::BN_CLICKED) return false;
  if (int* flag = componentFlag(id)) {
    *flag = *flag != 0 ? 0 : 1;
    updateActionButtons();
    return true;
  }
  // Apply runs the action and leaves the dialog open; OK runs the same action and then closes with
  // IDOK, unless the action ends the process.
  if (id == ids_.applyButton) {
    installAction();
    return true;
  }
  if (id == ui::IDOK) {
    installAction();
    endDialog(ui::IDOK);
    return true;
  }
  return ui::Dialog::onCommand(id, notification);
}

void InstallerDialog::updateActionButtons() {
  bool any = components.any();
  // OK and Apply are disabled together when no component is ticked, so neither button can start
  // the action with nothing chosen.
  ui::enableWindow(okButton_, any);
  ui::enableWindow(applyButton_, any);
  invalidate();
}

void InstallerDialog::onPaint() {
  // Without the sync server its box and group stay hidden as the template made them; otherwise
  // each paint re-applies the flag's tick and shows both.
  if (!syncServerInstalled) return;
  ui::sendMessage(syncClientBox_, ui::BM_SETCHECK, components.syncClient != 0 ? ui::BST_CHECKED : ui::BST_UNCHECKED);
  ui::showWindow(syncClientBox_, ui::SW_SHOW);
  ui::showWindow(syncGroupBox_, ui::SW_SHOW);
}

bool InstallerApp::initInstance() {
  bool rightToLeft = readsRightToLeft(userDefaultLanguageId());
  // There is no dialog yet, so the boxes have no owner window; they still follow the language's
  // right-to-left rule.
  auto show = [&](int id) { ui::appMessageBox(nullptr, messageText(instance_, id), messageFlags(ui::MB_OK, rightToLeft)); };
  Probe probe = probeRegistry(spec_.platform);
  if (!probe.platformFound) {
    show(spec_.platformMissingMessage);
    // The process ends here with code 1, so the product checks never run without the platform.
    ui::endProcess(1);
  }
  if (!probe.productFound) {
    show(probe.syncServerInstalled ? spec_.productMissingSyncServerMessage : spec_.productMissingMessage);
    return false;
  }
  std::unique_ptr<InstallerDialog> dialog = makeDialog_();
  dialog->rightToLeft = rightToLeft;
  dialog->syncServerInstalled = probe.syncServerInstalled;
  dialog->components = spec_.startingComponents;
  // The spec's sync client flag is replaced: it is ticked exactly when the sync server was found.
  dialog->components.syncClient = probe.syncServerInstalled ? 1 : 0;
  dialog->productFolder = probe.productFolder;
  dialog->syncServerFolder = probe.syncServerFolder;
  dialog->platformValue = probe.platformValue;
  dialog->doModal();
  return false;
}

}  // namespace installer
