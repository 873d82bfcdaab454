// The skeleton the three installers share: the start-up probe of the
// registry, the application object that runs the installer's one dialog,
// the dialog's component check boxes with their OK and Apply buttons, and
// the message-box rule. Each installer (installers/ostvin, kellwyn, brevan)
// gives its registry key, its messages, its dialog template and its install
// action.
#ifndef TELVAR_INSTALLERS_COMMON_INSTALLER_H
#define TELVAR_INSTALLERS_COMMON_INSTALLER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/dialog_app.h"

namespace installer {

// The registry values are read into texts of this many bytes; longer
// values count as not read.
constexpr size_t kRegistryTextSize = 500;

// Both flags of the message-box rule together: right alignment and
// right-to-left reading.
constexpr unsigned kRightToLeftFlags = ui::MB_RIGHT | ui::MB_RTLREADING;

// True when the language reads right to left: its primary language (the low
// 10 bits) is Arabic (1) or Hebrew (13).
bool readsRightToLeft(uint16_t languageId);

// The flags of a message box under the rule: the buttons, and both
// right-to-left flags when `rightToLeft` is set.
unsigned messageFlags(unsigned buttons, bool rightToLeft);

// The platform software an installer looks for: the key, its hive and the
// value read under it.
struct PlatformKey {
  registry::Hive hive;
  const char* key;
  const char* valueName;
};

// What the start-up probe found.
struct Probe {
  bool platformFound = false;
  std::string platformValue;
  bool productFound = false;
  std::string productFolder;
  bool syncServerInstalled = false;
  std::string syncServerFolder;
};

// Reads the platform value, the product folder (the later of the two
// product keys wins) and the sync server folder, each into a 500-byte text.
Probe probeRegistry(const PlatformKey& platform);

// The component flags, each 0 or 1. An installer uses those it has.
struct Components {
  int client = 0;
  int syncClient = 0;
  int samples = 0;
  int qbe = 0;
  bool any() const { return client != 0 || syncClient != 0 || samples != 0 || qbe != 0; }
};

// The control ids of the controls every installer's dialog has, and those of
// the component check boxes it has besides (0: none).
struct DialogIds {
  int templateId;
  int clientBox;
  int syncClientBox;
  int syncGroupBox;
  int applyButton;
  int samplesBox;
  int qbeBox;
};

// One control of a dialog template: a child window with a tab stop and the
// style given, visible unless `hidden`.
ui::ControlTemplate control(const char* className, int id, const std::string& caption, unsigned style,
                            ui::Rect rect, bool hidden = false);

// An installer's dialog template: its caption and size, the installer's own
// controls before the shared ones, the shared ones (the client check box,
// the hidden sync client check box and sync group box, the components group
// box, OK, Cancel and Apply with its caption), then its own controls after
// them.
ui::DialogTemplate dialogTemplate(const std::string& caption, ui::Rect rect, std::vector<ui::ControlTemplate> before,
                                  const DialogIds& ids, const std::string& applyCaption,
                                  const std::vector<ui::ControlTemplate>& after);

// An installer's dialog: the component flags and the folders the probe
// found, the check boxes' clicks, the OK and Apply buttons' state, and the
// install action behind them.
class InstallerDialog : public ui::Dialog {
 public:
  InstallerDialog(ui::Instance instance, const DialogIds& ids);

  // Set by the application before the dialog runs.
  bool rightToLeft = false;
  bool syncServerInstalled = false;
  Components components;
  std::string productFolder;
  std::string syncServerFolder;
  std::string platformValue;

  // Shows string-table message `id` under the message-box rule; answers the
  // box's answer.
  int showMessage(int id, unsigned buttons = ui::MB_OK);
  // Shows message `id` with a plain box, whatever the language.
  int showPlainMessage(int id);

 protected:
  void doDataExchange(ui::DataExchange& exchange) override;
  bool onCommand(int id, unsigned notification) override;
  void onPaint() override;

  // The install action of Apply; OK runs it and then closes the dialog.
  virtual void installAction() = 0;

  // Enables OK and Apply when any component is chosen, else disables them.
  void updateActionButtons();

  const DialogIds ids_;
  ui::Window okButton_ = nullptr;
  ui::Window applyButton_ = nullptr;
  ui::Window syncClientBox_ = nullptr;
  ui::Window syncGroupBox_ = nullptr;

 private:
  // The flag a component check box turns, or NULL for another control.
  int* componentFlag(int id);
};

// What an installer gives the application object.
struct InstallerSpec {
  const char* name;  // the program's name, its message boxes' caption
  PlatformKey platform;
  int platformMissingMessage;
  int productMissingMessage;
  int productMissingSyncServerMessage;
  Components startingComponents;  // the sync client aside: ticked when the sync server is found
};

// The application object of an installer: the start-up probe, then the
// installer's dialog.
class InstallerApp : public ui::DialogApp {
 public:
  typedef std::function<std::unique_ptr<InstallerDialog>()> MakeDialog;
  InstallerApp(const InstallerSpec& spec, ui::Instance instance, MakeDialog makeDialog)
      : ui::DialogApp(spec.name), spec_(spec), instance_(instance), makeDialog_(std::move(makeDialog)) {}

 protected:
  // Probes the registry and runs the dialog. Ends the process with exit code
  // 1 when the platform software is missing; returns false in every other
  // case, so the program ends when it returns.
  bool initInstance() override;

 private:
  const InstallerSpec& spec_;
  ui::Instance instance_;
  MakeDialog makeDialog_;
};

// True when the status of the file at the desktop path can be read (the
// file is there).
bool fileStatusReadable(const std::string& windowsPath);

// The text of string-table message `id`, or empty.
std::string messageText(ui::Instance instance, int id);

}  // namespace installer

#endif
