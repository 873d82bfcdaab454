// The windowed client's start, main window and menu; see main_window.h.
// The dialogs are in dialogs.cpp and subs_sets.cpp, the run in sync_run.cpp.
#include "clients/telvar/main_window.h"

#include "clients/telvar/client_context.h"
#include "clients/telvar/dialogs.h"
#include "clients/telvar/placement.h"
#include "clients/telvar/resources.h"
#include "clients/telvar/subs_sets.h"
#include "clients/telvar/sync_run.h"

using namespace ui;

namespace {

// Room for the class name and the title.
enum { NAME_SIZE = 100 };
// The sync button's size.
enum { SYNC_BUTTON_WIDTH = 135, SYNC_BUTTON_HEIGHT = 45 };
// Room for the engine's text of why it refused a session.
enum { REFUSAL_TEXT_SIZE = 200 };
// Where the status line goes, below the command bar.
enum { STATUS_LINE_Y = 30, STATUS_LINE_CHARACTERS = 1024 };

// Starts the client, builds the main window and routes its menu and button commands to the
// dialogs. WinMain calls CreateMainWindow, which binds the engine table and opens the engine
// session before any window is created, and then runs the message loop with the accelerators. On
// WM_CREATE, MainWndProc builds the command bar, status line and sync button through
// createChildren, which stores their handles in the shared ClientWindows. WM_COMMAND passes the
// seven client commands to onCommand, which opens the chosen dialog with the main window as owner.
// WM_DESTROY closes the engine session and posts the quit message that ends the loop.
void createChildren(Window window) {
  ClientWindows& windows = clientWindows();
  windows.commandBar = commandBarCreate(windows.instance, window, IDC_COMMAND_BAR);
  commandBarInsertMenubar(windows.commandBar, windows.instance, IDM_MENU, 0);
  commandBarAddAdornments(windows.commandBar);
  TextMetrics metrics = getTextMetrics(window);
  // The status line is 1024 average characters wide and one text line plus external leading tall;
  // with an average width of 5, that is 5120 units.
  windows.status = createWindow(T("STATIC"), T(""), WS_CHILD | WS_VISIBLE, 0, 0,
                                STATUS_LINE_CHARACTERS * metrics.averageCharWidth,
                                metrics.height + metrics.externalLeading, window, IDC_STATUS, windows.instance);
  MoveWindowTo(windows.status, 0, STATUS_LINE_Y);
  tchar label[NAME_SIZE];
  loadString(windows.instance, IDS_SYNCHRONIZE, label, NAME_SIZE);
  windows.syncButton = createWindow(T("BUTTON"), label, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0,
                                    SYNC_BUTTON_WIDTH, SYNC_BUTTON_HEIGHT, window, IDC_SYNC_BUTTON,
                                    windows.instance);
  int x = 0;
  int y = 0;
  // Centres the 135 x 45 button in the main window's client area; in a 240-wide area its left edge
  // is (240 - 135) / 2 = 52.
  CenterWindow(windows.syncButton, &x, &y, 0, 0);
}

void runDialog(int templateId, DialogProc proc) {
  // The main window is the owner, so CenterWindow centres each dialog relative to it.
  dialogBox(clientWindows().instance, templateId, clientWindows().main, proc);
}

void onCommand(Window window, unsigned command) {
  switch (command) {
    case IDC_SYNC_BUTTON:
      // Without a password the user is asked for one; the run starts at the
      // next press.
      if (HasPassword()) runDialog(IDD_SYNC, SyncDlgProc);
      else runDialog(IDD_PASSWORD, PasswordDlgProc);
      break;
    case IDM_SYNCHRONIZE: runDialog(IDD_SYNC, SyncDlgProc); break;
    case IDM_SETTINGS: runDialog(IDD_SETTINGS, SettingsDlgProc); break;
    case IDM_SUBSSETS: runDialog(IDD_SUBSSETS, SubsSetDlgProc); break;
    case IDM_VIEWLOG: runDialog(IDD_LOGFILE, LogDlgProc); break;
    case IDM_ABOUT: runDialog(IDD_ABOUT, AboutDlgProc); break;
    // Destroying the main window reaches the WM_DESTROY case below, which closes the session and
    // ends the loop.
    case IDM_EXIT: destroyWindow(window); break;
  }
}

// Only these seven ids go to onCommand; MainWndProc hands any other command to defWindowProc.
bool isClientCommand(unsigned command) {
  switch (command) {
    case IDC_SYNC_BUTTON: case IDM_SYNCHRONIZE: case IDM_SETTINGS: case IDM_SUBSSETS: case IDM_VIEWLOG:
    case IDM_ABOUT: case IDM_EXIT:
      return true;
  }
  return false;
}

}  // namespace

bool HasPassword() {
  ClientContext& context = clientContext();
  PrefsRecord& settings = settingsRecord();
  // Reads the saved-password preference into the shared record, replacing whatever the dialogs
  // left there. An empty first character means there is no password.
  context.table.getPref(context.engine, PREF_SAVED_PASSWORD, settings.password, 56);
  return settings.password[0] != 0;
}

bool RegisterMainClass(Instance instance, const tchar* className) {
  WindowClass windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.proc = MainWndProc;
  windowClass.instance = instance;
  windowClass.icon = IDI_TELVAR;
  windowClass.name = className;
  return registerClass(windowClass);
}

intptr_t MainWndProc(Window window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CREATE:
      createChildren(window);
      return 0;
    case WM_PAINT:
      beginPaint(window);
      endPaint(window);
      return 0;
    case WM_COMMAND:
      if (!isClientCommand(loWord(wParam))) break;
      onCommand(window, loWord(wParam));
      return 0;
    case WM_DESTROY: {
      ClientContext& context = clientContext();
      // The session is closed and its handle cleared before the command bar is destroyed and the
      // quit message is posted.
      context.table.close(context.engine);
      context.engine = nullptr;
      destroyWindow(clientWindows().commandBar);
      postQuitMessage(0);
      return 0;
    }
  }
  return defWindowProc(window, message, wParam, lParam);
}

int CreateMainWindow(Instance instance, int showCommand) {
  ClientContext& context = clientContext();
  if (!FillEngineTable(&context.table)) return 0;
  // Without a session no dialog and no run could work: end here, telling
  // the user why when the engine says (another session holds the folder).
  int refusal = 0;
  tchar refusalText[REFUSAL_TEXT_SIZE] = {};
  // openEx fills refusal and refusalText. SetEngineHandle stores the returned handle and answers 0
  // when it is NULL.
  if (SetEngineHandle(context.table.openEx(&refusal, refusalText, REFUSAL_TEXT_SIZE)) == 0) {
    // When the engine gives no text, the program ends without any message.
    if (refusalText[0] != 0) messageBox(nullptr, refusalText, nullptr, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  ClientWindows& windows = clientWindows();
  // The handles are reset before createWindow, so only the ones createChildren stores on WM_CREATE
  // remain.
  windows = ClientWindows{};
  // The instance must be stored first, because createChildren reads windows.instance to create the
  // children.
  windows.instance = instance;
  tchar className[NAME_SIZE];
  tchar title[NAME_SIZE];
  loadString(instance, IDS_CLASS_NAME, className, NAME_SIZE);
  loadString(instance, IDS_APP_TITLE, title, NAME_SIZE);
  RegisterMainClass(instance, className);
  windows.main = createWindow(className, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, 0, instance);
  // The session opened above is closed again when the window cannot be made, so no handle is left
  // behind.
  if (windows.main == nullptr) {
    context.table.close(context.engine);
    context.engine = nullptr;
    return 0;
  }
  showWindow(windows.main, showCommand);
  updateWindow(windows.main);
  commandBarShow(windows.commandBar, true);
  return 1;
}

int WinMain(Instance instance, int showCommand) {
  if (!CreateMainWindow(instance, showCommand)) return 0;
  const std::vector<Accelerator>* accelerators = loadAccelerators(instance, IDC_TELVAR);
  Message message;
  // getMessage returns false at the quit message; its wParam, the 0 from postQuitMessage, becomes
  // the exit code.
  while (getMessage(&message)) {
    // A message that matches an accelerator becomes that accelerator's command and is not
    // translated or dispatched.
    if (!translateAccelerator(message.window, accelerators, message)) {
      translateMessage(message);
      dispatchMessage(message);
    }
  }
  return static_cast<int>(message.wParam);
}
