// The dialog-application skeleton of the desktop installers, standing in for
// the class library they are built on: an application object whose
// initInstance runs one modal dialog, dialog objects made from templates of
// the program's resources with their handlers as virtual functions, dialog
// data exchange between members and controls (check boxes, radio groups,
// control handles), repaints, message boxes, and the library's own message
// for a file error.
//
// It runs on the headless window system (ui.h): the driver's script steps
// reach the dialogs, and the transcript shows them, as for any other window.
// 8-bit text (UTF-8); built into telvar_ui only.
#ifndef TELVAR_PLATFORM_UI_DIALOG_APP_H
#define TELVAR_PLATFORM_UI_DIALOG_APP_H

#include <cstdint>
#include <string>
#include <utility>

#include "platform/ui/ui.h"

namespace ui {

// Styles the dialogs of the installers use besides the core's: the combo
// box "drop-down with an edit field" (text typed into the edit is not a
// selection of the list), and a button whose caption takes several lines.
enum : unsigned { CBS_DROPDOWN = 0x0002, BS_MULTILINE = 0x2000 };

// A file error the class library raises while a file is read. A handler
// that lets it escape has it shown by the dialog's message handling with
// the library's standard message (reportFileError); the handler ends there.
struct FileException {
  std::string fileName;
};

// A message box owned by `owner` (NULL: none) with the running
// application's name as its caption; answers the box's answer.
int appMessageBox(Window owner, const std::string& text, unsigned flags);

// The library's standard message for a file error while `fileName` was read.
std::string fileErrorMessage(const std::string& fileName);

// Shows fileErrorMessage in a message box (OK, exclamation icon) owned by
// `owner`.
void reportFileError(Window owner, const std::string& fileName);

// Ends the program at once with the exit code: windows are not closed and
// no handler runs any more; what the transcript holds is written out.
[[noreturn]] void endProcess(int exitCode);

class Dialog;

// One exchange between a dialog's members and its controls: towards the
// controls (`saving` false, when the dialog opens) or from them.
class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  bool saving() const { return saving_; }

  // A check box and a member that is 0 or 1.
  void checkBox(int id, int& value);
  // A group of radio buttons with the ids firstId to lastId, and the index
  // of the checked one from firstId on (-1: none).
  void radioGroup(int firstId, int lastId, int& value);
  // The control's window, bound once.
  void control(int id, Window& control);

 private:
  Dialog& dialog_;
  bool saving_;
};

// A modal dialog made from a template of the program's resources.
class Dialog {
 public:
  Dialog(Instance instance, int templateId) : instance_(instance), templateId_(templateId) {}
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog until it ends; answers the endDialog result, -1 when
  // the dialog cannot be made.
  intptr_t doModal(Window owner = nullptr);

  // The resources the dialog's template and texts come from.
  Instance instance() const { return instance_; }
  // The dialog's window while it runs, else NULL.
  Window window() const { return window_; }
  // The control with the id, or NULL.
  Window item(int id) const { return getDlgItem(window_, id); }

  // A message box owned by the dialog, with the application's name as its
  // caption. It covers the dialog, which is repainted after the handler
  // that showed it.
  int messageBox(const std::string& text, unsigned flags);

  // Exchanges data with the controls; false when it cannot (no window).
  bool updateData(bool saveAndValidate);
  // Ends the dialog with the result.
  void endDialog(intptr_t result);
  // Asks for a repaint: onPaint runs once the messages already waiting have
  // been served.
  void invalidate() { invalid_ = true; }

 protected:
  virtual void doDataExchange(DataExchange& exchange) {}
  // When the window has been created, before the dialog is initialised:
  // 0 to go on, -1 to fail. The default goes on.
  virtual int onCreate() { return 0; }
  // The default shows the members in the controls; answers true.
  virtual bool onInitDialog();
  // A command from a control. The default sends IDOK to onOK and IDCANCEL to
  // onCancel; true when the command was handled.
  virtual bool onCommand(int id, unsigned notification);
  // The default takes the members from the controls and ends with IDOK.
  virtual void onOK();
  // The default ends with IDCANCEL.
  virtual void onCancel();
  // The dialog is repainted: once it shows, and after every message that
  // invalidated it, when the messages waiting before the repaint are served.
  virtual void onPaint() {}

 private:
  static intptr_t procedure(Window window, unsigned message, uintptr_t wParam, intptr_t lParam);
  intptr_t handle(unsigned message, uintptr_t wParam, intptr_t lParam);

  Instance instance_;
  int templateId_;
  Window window_ = nullptr;
  bool invalid_ = false;
  bool paintPosted_ = false;
};

// The application object of a dialog program.
class DialogApp {
 public:
  // `name` is the application's name, the caption of its message boxes.
  explicit DialogApp(std::string name) : name_(std::move(name)) {}
  virtual ~DialogApp() = default;

  // Runs the program: sets up the driver and the transcript from the
  // environment (driver.h), then runs initInstance. Returns the exit code:
  // 0, as initInstance ends the program in every case; 2 when the driver
  // cannot be set up (its reason on standard error).
  int run();

  const std::string& name() const { return name_; }

 protected:
  // Starts the program; the program ends when it returns.
  virtual bool initInstance() = 0;

 private:
  std::string name_;
};

}  // namespace ui

#endif
