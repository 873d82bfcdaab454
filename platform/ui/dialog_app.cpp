// The dialog-application skeleton over the headless window system: see
// dialog_app.h.
#include "platform/ui/dialog_app.h"

#include <cstdio>
#include <cstdlib>

#include "platform/ui/driver.h"

namespace ui {

namespace {

// Set only while run() is inside initInstance. Outside that time, message boxes get a null
// caption.
DialogApp* runningApp = nullptr;

}  // namespace

std::string fileErrorMessage(const std::string& fileName) {
  return "An error occurred while reading the file " + fileName + ".";
}

int appMessageBox(Window owner, const std::string& text, unsigned flags) {
  const char* caption = runningApp != nullptr ? runningApp->name().c_str() : nullptr;
  return messageBox(owner, text.c_str(), caption, flags);
}

void reportFileError(Window owner, const std::string& fileName) {
  appMessageBox(owner, fileErrorMessage(fileName), MB_OK | MB_ICONEXCLAMATION);
}

void endProcess(int exitCode) {
  std::fflush(nullptr);
  std::exit(exitCode);
}

void DataExchange::checkBox(int id, int& value) {
  if (saving_) {
    // Any state other than BST_CHECKED reads as 0.
    value = isDlgButtonChecked(dialog_.window(), id) == BST_CHECKED ? 1 : 0;
  } else {
    checkDlgButton(dialog_.window(), id, value != 0 ? BST_CHECKED : BST_UNCHECKED);
  }
}

void DataExchange::radioGroup(int firstId, int lastId, int& value) {
  if (!saving_) {
    // For example, with firstId 100 and value 2, button 102 is checked. A negative value passes 0
    // instead of an id in the range.
    checkRadioButton(dialog_.window(), firstId, lastId, value >= 0 ? firstId + value : 0);
    return;
  }
  // Every button is scanned, so -1 stays when none is checked, and the last checked one wins when
  // several are.
  value = -1;
  for (int id = firstId; id <= lastId; ++id) {
    if (isDlgButtonChecked(dialog_.window(), id) == BST_CHECKED) value = id - firstId;
  }
}

void DataExchange::control(int id, Window& control) {
  // The handle is looked up only while it is null, so later exchanges keep the first one bound.
  if (control == nullptr) control = dialog_.item(id);
}

intptr_t Dialog::doModal(Window owner) {
  // The Dialog's address goes as the init parameter; procedure stores it at WM_INITDIALOG. window_
  // is cleared again once the modal loop returns.
  intptr_t result = dialogBox(instance_, templateId_, owner, &Dialog::procedure, reinterpret_cast<intptr_t>(this));
  window_ = nullptr;
  return result;
}

int Dialog::messageBox(const std::string& text, unsigned flags) {
  int answer = appMessageBox(window_, text, flags);
  // The box covered the dialog, so a repaint is asked for; procedure posts it after the current
  // handler.
  invalidate();
  return answer;
}

bool Dialog::updateData(bool saveAndValidate) {
  if (window_ == nullptr) return false;
  DataExchange exchange(*this, saveAndValidate);
  doDataExchange(exchange);
  return true;
}

void Dialog::endDialog(intptr_t result) { ui::endDialog(window_, result); }

bool Dialog::onInitDialog() {
  updateData(false);
  return true;
}

bool Dialog::onCommand(int id, unsigned notification) {
  // Only clicks count; any other notification, even from IDOK or IDCANCEL, answers false.
  if (notification != BN_CLICKED) return false;
  if (id == IDOK) {
    onOK();
    return true;
  }
  if (id == IDCANCEL) {
    onCancel();
    return true;
  }
  return false;
}

void Dialog::onOK() {
  // The dialog ends only when the exchange could run, that is, while the window exists.
  if (updateData(true)) endDialog(IDOK);
}

void Dialog::onCancel() { endDialog(IDCANCEL); }

intptr_t Dialog::procedure(Window window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  Dialog* dialog = nullptr;
  // Messages that come before WM_INITDIALOG find no stored pointer and answer 0 unhandled.
  if (message == WM_INITDIALOG) {
    dialog = reinterpret_cast<Dialog*>(lParam);
    dialog->window_ = window;
    setWindowLong(window, lParam);
  } else {
    dialog = reinterpret_cast<Dialog*>(getWindowLong(window));
  }
  if (dialog == nullptr) return 0;
  if (message == WM_PAINT) {
    // Both flags are cleared before onPaint, so an invalidate inside onPaint posts another
    // repaint.
    dialog->paintPosted_ = false;
    dialog->invalid_ = false;
    dialog->onPaint();
    return 1;
  }
  intptr_t result = 0;
  try {
    result = dialog->handle(message, wParam, lParam);
  } catch (const FileException& error) {
    reportFileError(window, error.fileName);
    result = 1;
  }
  // As on the screen, the repaint comes once the messages before it have
  // been served.
  if (dialog->invalid_ && !dialog->paintPosted_ && isWindow(window)) {
    // paintPosted_ keeps a second WM_PAINT from being queued. A post that fails leaves it false,
    // so the next message tries again. A window the handler destroyed gets no post.
    dialog->paintPosted_ = postMessage(window, WM_PAINT);
  }
  // From here on updateData answers false, and onOK no longer ends the dialog.
  if (message == WM_DESTROY) dialog->window_ = nullptr;
  return result;
}

intptr_t Dialog::handle(unsigned message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // A failing onCreate ends the dialog with -1 and skips onInitDialog and the first repaint.
      if (onCreate() == -1) {
        endDialog(-1);
        return 0;
      }
      invalidate();  // the dialog is painted once it shows
      return onInitDialog() ? 1 : 0;
    case WM_COMMAND:
      // The low word of wParam is the control id and the high word the notification.
      return onCommand(static_cast<int>(loWord(wParam)), hiWord(wParam)) ? 1 : 0;
    default:
      return 0;
  }
}

int DialogApp::run() {
  std::string error;
  if (!setUpFromEnvironment(&error)) {
    std::fprintf(stderr, "%s: %s\n", name_.c_str(), error.c_str());
    // Setup failure returns before runningApp is set or any window is made.
    return 2;
  }
  runningApp = this;
  // The result of initInstance is not used. run answers 0 whatever it returns, and the caption
  // source is cleared afterwards.
  initInstance();
  runningApp = nullptr;
  return 0;
}

}  // namespace ui
