// The About, Settings, Password and Log dialogs; see dialogs.h.
#include "clients/telvar/dialogs.h"

#include <memory>
#include <new>
#include <string>

#include "clients/telvar/client_context.h"
#include "clients/telvar/placement.h"
#include "clients/telvar/resources.h"
#include "common/data_folder.h"
#include "common/engine_files.h"
#include "platform/sys/sys.h"

using namespace ui;

namespace {

// The engine's log file, in the engine's data folder.
std::string logFilePath() { return std::string(kDataFolderNarrow) + engine_files::kLog; }

// Runs the About, Settings, Password and Log dialogs as dialog procedures that pass text between
// the shared settings record and the engine's preference calls. On open, Settings fills the record
// from the engine's preferences and shows it. On OK, Settings writes the edited fields back.
// Password and Settings both store the password through setPassword, which picks the saved or the
// session preference from the check box. The Log dialog reads the engine's log file as UTF-16 text
// into an edit. Every procedure ends its dialog on OK or Cancel and returns that id, and sizeOf
// gives each buffer's length in tchar units from its array type.
template <size_t N>
int sizeOf(const tchar (&)[N]) {
  return static_cast<int>(N);
}

void centre(Window dialog) { CenterWindow(dialog, nullptr, nullptr, 0, 0); }

// OK and Cancel end the dialog with their id; answers whether it did.
bool endOnOkOrCancel(Window dialog, unsigned command) {
  if (command != IDOK && command != IDCANCEL) return false;
  endDialog(dialog, command);
  return true;
}

// Sets the password as saved when it is not empty and the check box is
// checked, else as typed for this process only.
void setPassword(Window dialog, int checkBox, const tchar* password) {
  ClientContext& context = clientContext();
  // An empty password is never saved, whatever the check box shows; it goes to PREF_PASSWORD.
  bool save = password[0] != 0 && isDlgButtonChecked(dialog, checkBox) == BST_CHECKED;
  context.table.setPref(context.engine, save ? PREF_SAVED_PASSWORD : PREF_PASSWORD, password);
}

}  // namespace

intptr_t AboutDlgProc(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    centre(dialog);
    return 1;
  }
  return message == WM_COMMAND && endOnOkOrCancel(dialog, loWord(wParam));
}

intptr_t SettingsDlgProc(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
  ClientContext& context = clientContext();
  const EngineTable& engine = context.table;
  PrefsRecord& settings = settingsRecord();
  if (message == WM_INITDIALOG) {
    // Each buffer's length is passed as the number of tchar its array holds, taken from the array
    // type.
    engine.getPref(context.engine, PREF_DEVICE_ID, settings.deviceId, sizeOf(settings.deviceId));
    engine.getPref(context.engine, PREF_SERVER, settings.serverHost, sizeOf(settings.serverHost));
    engine.getPref(context.engine, PREF_PORT, settings.serverPort, sizeOf(settings.serverPort));
    engine.getPref(context.engine, PREF_USER, settings.userName, sizeOf(settings.userName));
    engine.getPref(context.engine, PREF_SAVED_PASSWORD, settings.password, sizeOf(settings.password));
    centre(dialog);
    setDlgItemText(dialog, IDC_DEVICE_ID, settings.deviceId);
    setDlgItemText(dialog, IDC_SERVER, settings.serverHost);
    setDlgItemText(dialog, IDC_PORT, settings.serverPort);
    setDlgItemText(dialog, IDC_USER, settings.userName);
    setDlgItemText(dialog, IDC_PASSWORD, settings.password);
    // The edit already shows the saved password. This read reuses settings.password as its buffer,
    // and the box is checked only when getPref returns 1.
    bool saved = engine.getPref(context.engine, PREF_PASSWORD, settings.password, sizeOf(settings.password)) == 1;
    checkDlgButton(dialog, IDC_SAVE_PASSWORD, saved ? BST_CHECKED : BST_UNCHECKED);
    // The device id is shown but cannot be edited. On OK, the deviceId read at open is what gets
    // written back, not the edit's text.
    sendMessage(getDlgItem(dialog, IDC_DEVICE_ID), EM_SETREADONLY, 1);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  unsigned command = loWord(wParam);
  if (command == IDOK) {
    // The whole record is first filled from the engine. The four editable fields are then taken
    // from the edits, overwriting what the engine gave.
    engine.getPrefs(context.engine, &settings);
    getDlgItemText(dialog, IDC_SERVER, settings.serverHost, sizeOf(settings.serverHost));
    getDlgItemText(dialog, IDC_PORT, settings.serverPort, sizeOf(settings.serverPort));
    getDlgItemText(dialog, IDC_USER, settings.userName, sizeOf(settings.userName));
    getDlgItemText(dialog, IDC_PASSWORD, settings.password, sizeOf(settings.password));
    engine.setPref(context.engine, PREF_DEVICE_ID, settings.deviceId);
    engine.setPref(context.engine, PREF_SERVER, settings.serverHost);
    engine.setPref(context.engine, PREF_PORT, settings.serverPort);
    engine.setPref(context.engine, PREF_USER, settings.userName);
    // The password is stored last, as saved or session-only depending on the check box and on
    // whether it is empty.
    setPassword(dialog, IDC_SAVE_PASSWORD, settings.password);
  }
  return endOnOkOrCancel(dialog, command);
}

intptr_t PasswordDlgProc(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    centre(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  unsigned command = loWord(wParam);
  if (command == IDOK) {
    PrefsRecord& settings = settingsRecord();
    // The typed password stays in the shared record until HasPassword's next read replaces it.
    getDlgItemText(dialog, IDC_PASSWORD_ENTRY, settings.password, sizeOf(settings.password));
    setPassword(dialog, IDC_PASSWORD_SAVE, settings.password);
  }
  return endOnOkOrCancel(dialog, command);
}

intptr_t LogDlgProc(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    // If the log is missing or cannot be opened, the edit stays empty, but the dialog still opens
    // centred.
    if (FILE* file = std::fopen(hostPath(logFilePath()).c_str(), "r")) {
      LoadLogIntoEdit(dialog, IDC_LOG, file);
      std::fclose(file);
    }
    centre(dialog);
    return 1;
  }
  return message == WM_COMMAND && endOnOkOrCancel(dialog, loWord(wParam));
}

long FileLength(FILE* file) {
  std::fseek(file, 0, SEEK_END);
  long length = std::ftell(file);
  // Seeking back to the start lets the caller read from the first byte.
  std::fseek(file, 0, SEEK_SET);
  return length;
}

int LoadLogIntoEdit(Window dialog, int editId, FILE* file) {
  long length = FileLength(file);
  // An empty file, or a failed ftell that returns -1, leaves the edit unchanged.
  if (length <= 0) return 0;
  // One unit more than the file holds, for the terminator after what was
  // actually read; an odd last byte is left out.
  size_t units = static_cast<size_t>(length) / 2;
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[units * 2]);
  std::unique_ptr<tchar[]> text(new (std::nothrow) tchar[units + 1]);
  if (!bytes || !text) return 0;
  // fread counts whole 2-byte units, so a short read makes read smaller and the terminator moves
  // down with it.
  size_t read = std::fread(bytes.get(), 2, units, file);
  for (size_t i = 0; i < read; ++i) {
    // The first byte is the low half: the bytes 0x41 0x00 give 'A'.
    text[i] = static_cast<tchar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));  // little-endian on disk
  }
  text[read] = 0;
  // The last line end is not shown; a log without one is shown whole.
  for (size_t i = read; i >= 2; --i) {
    if (text[i - 2] == '\r' && text[i - 1] == '\n') {
      text[i - 2] = 0;
      break;
    }
  }
  setDlgItemText(dialog, editId, text.get());
  return 1;
}
