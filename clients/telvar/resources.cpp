// The client's resources as data; see resources.h. Control positions are
// the program's own choice (only ids, kinds, texts and styles are fixed);
// they are laid out on the 240 x 320 screen so that centring means
// something.
#include "clients/telvar/resources.h"

using namespace ui;

namespace {

// Builds the client's resource record once: the string table, six dialog templates, the File and
// Help menu, the accelerator table and the icon list. Each dialog function returns a
// DialogTemplate with a title, a bounding Rect and its controls, whose ids are the ones the dialog
// procedures read and write. control only packs its arguments into a ControlTemplate.
// makeResources files everything under its resource id, and clientResources keeps the result in a
// function-local static and returns its address as the program's Instance. Every loadString,
// dialogBox and loadAccelerators call therefore reads this one record. kEditStyle is the shared
// style of the bordered, tab-stop, horizontally scrolling edits.
const unsigned kEditStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

ControlTemplate control(const char* className, int id, const tchar* text, unsigned style, Rect rect) {
  return ControlTemplate{className, id, text, style, rect};
}

DialogTemplate aboutDialog() {
  // Each Rect is left, top, right, bottom, as the 16-high edit rows show, so this dialog is 160 x
  // 80. It alone has the extended style WS_EX_CAPTIONOKBTN.
  DialogTemplate d{T("About Telvar"), Rect{0, 0, 160, 80}, {}, WS_EX_CAPTIONOKBTN};
  // The icon control's text is 101, the number of IDI_TELVAR, which is the only icon in the
  // record.
  d.controls = {control("STATIC", -1, T("101"), SS_ICON, Rect{8, 8, 40, 40}),
                control("STATIC", -1, T("Telvar"), SS_LEFT, Rect{48, 16, 150, 32})};
  return d;
}

DialogTemplate settingsDialog() {
  // The title is empty; the group box at the top carries the dialog's label.
  DialogTemplate d{T(""), Rect{0, 0, 220, 200}, {}};
  // Rows step 24 down from y 20, with each label at x 10 to 80 and its edit at x 84 to 210. The
  // password edit hides its text, the port edit accepts digits only, and the device id edit is
  // read-only.
  d.controls = {
      control("BUTTON", IDC_SETTINGS_GROUP, T("Settings"), BS_GROUPBOX, Rect{4, 4, 216, 170}),
      control("STATIC", IDC_DEVICE_ID_LABEL, T("Device ID"), SS_LEFT, Rect{10, 20, 80, 36}),
      control("EDIT", IDC_DEVICE_ID, T(""), kEditStyle | ES_READONLY, Rect{84, 20, 210, 36}),
      control("STATIC", IDC_SERVER_LABEL, T("Server IP"), SS_LEFT, Rect{10, 44, 80, 60}),
      control("EDIT", IDC_SERVER, T(""), kEditStyle, Rect{84, 44, 210, 60}),
      control("STATIC", IDC_PORT_LABEL, T("Port #"), SS_LEFT, Rect{10, 68, 80, 84}),
      control("EDIT", IDC_PORT, T(""), kEditStyle | ES_NUMBER, Rect{84, 68, 210, 84}),
      control("STATIC", IDC_USER_LABEL, T("User ID"), SS_LEFT, Rect{10, 92, 80, 108}),
      control("EDIT", IDC_USER, T(""), kEditStyle, Rect{84, 92, 210, 108}),
      control("STATIC", IDC_PASSWORD_LABEL, T("Password"), SS_LEFT, Rect{10, 116, 80, 132}),
      control("EDIT", IDC_PASSWORD, T(""), kEditStyle | ES_PASSWORD, Rect{84, 116, 210, 132}),
      control("BUTTON", IDC_SAVE_PASSWORD, T("Save Password"), BS_AUTOCHECKBOX | WS_TABSTOP, Rect{84, 140, 210, 156}),
      control("BUTTON", IDOK, T("OK"), BS_DEFPUSHBUTTON | WS_TABSTOP, Rect{40, 178, 100, 196}),
      control("BUTTON", IDCANCEL, T("Cancel"), BS_PUSHBUTTON | WS_TABSTOP, Rect{120, 178, 180, 196}),
  };
  return d;
}

DialogTemplate syncDialog() {
  DialogTemplate d{T("Synchronization"), Rect{0, 0, 220, 120}, {}};
  // The run line and the multiline progress edit are both read-only. Cancel is the only button,
  // and its IDCANCEL id is also the one the worker's end notice carries.
  d.controls = {
      control("EDIT", IDC_RUN_LINE, T(""), kEditStyle | ES_READONLY, Rect{4, 4, 216, 20}),
      control("EDIT", IDC_PROGRESS, T(""), WS_BORDER | ES_MULTILINE | ES_READONLY, Rect{4, 24, 216, 80}),
      control("BUTTON", IDCANCEL, T("Cancel"), BS_PUSHBUTTON | WS_TABSTOP, Rect{80, 88, 140, 108}),
  };
  return d;
}

DialogTemplate subsSetsDialog() {
  DialogTemplate d{T(""), Rect{0, 0, 230, 220}, {}};
  // The list keeps its entries sorted, notifies its owner and uses tab stops, under the
  // Subscription Set label at x 10 and the Mode label at x 130. WS_GROUP on Skip starts the group
  // of the four mode radio buttons, and WS_GROUP on OK starts the next group, which closes it.
  d.controls = {
      control("BUTTON", IDC_SUBSSETS_GROUP, T("Define Subscription Set Settings"), BS_GROUPBOX, Rect{4, 4, 226, 190}),
      control("STATIC", IDC_SUBSSET_LABEL, T("Subscription Set"), SS_LEFT, Rect{10, 18, 120, 32}),
      control("STATIC", IDC_MODE_LABEL, T("Mode"), SS_LEFT, Rect{130, 18, 220, 32}),
      control("LISTBOX", IDC_SUBSSET_LIST, T(""),
              LBS_SORT | LBS_USETABSTOPS | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, Rect{10, 34, 220, 120}),
      control("BUTTON", IDC_MODE_SKIP, T("Skip"), BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, Rect{10, 126, 110, 142}),
      control("BUTTON", IDC_MODE_SYNCHRONIZE, T("Synchronize"), BS_AUTORADIOBUTTON, Rect{110, 126, 220, 142}),
      control("BUTTON", IDC_MODE_REFRESH, T("Refresh"), BS_AUTORADIOBUTTON, Rect{10, 148, 110, 164}),
      control("BUTTON", IDC_MODE_RESUME, T("Resume"), BS_AUTORADIOBUTTON, Rect{110, 148, 220, 164}),
      control("BUTTON", IDOK, T("OK"), BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, Rect{85, 196, 145, 214}),
  };
  return d;
}

DialogTemplate logDialog() {
  DialogTemplate d{T(""), Rect{0, 0, 230, 240}, {}};
  // The log edit is built separately because control takes no extended style and WS_EX_CLIENTEDGE
  // must be set here.
  ControlTemplate log = control("EDIT", IDC_LOG, T(""), ES_MULTILINE | ES_READONLY | WS_VSCROLL, Rect{10, 20, 220, 206});
  log.exStyle = WS_EX_CLIENTEDGE;
  d.controls = {control("BUTTON", -1, T("Log File"), BS_GROUPBOX, Rect{4, 4, 226, 212}), log,
                control("BUTTON", IDOK, T("OK"), BS_DEFPUSHBUTTON | WS_TABSTOP, Rect{85, 216, 145, 234})};
  return d;
}

DialogTemplate passwordDialog() {
  DialogTemplate d{T("Password"), Rect{0, 0, 200, 110}, {}};
  // The entry and check box ids differ from the Settings dialog's password controls, and
  // PasswordDlgProc reads these two.
  d.controls = {
      control("BUTTON", -1, T("Enter your password:"), BS_GROUPBOX, Rect{4, 4, 196, 70}),
      control("EDIT", IDC_PASSWORD_ENTRY, T(""), kEditStyle | ES_PASSWORD, Rect{10, 20, 190, 36}),
      control("BUTTON", IDC_PASSWORD_SAVE, T("Save Password"), BS_AUTOCHECKBOX | WS_TABSTOP, Rect{10, 44, 190, 60}),
      control("BUTTON", IDOK, T("OK"), BS_DEFPUSHBUTTON | WS_TABSTOP, Rect{30, 80, 90, 100}),
      control("BUTTON", IDCANCEL, T("Cancel"), BS_PUSHBUTTON | WS_TABSTOP, Rect{110, 80, 170, 100}),
  };
  return d;
}

Resources makeResources() {
  Resources r;
  // IDS_SYNCHRONIZE is the sync button's label, which createChildren loads; IDS_APP_TITLE and
  // IDS_CLASS_NAME are both Telvar.
  r.strings = {
      {IDS_APP_TITLE, T("Telvar")},
      {IDS_CLASS_NAME, T("Telvar")},
      {IDS_SYNCHRONIZE, T("Synchronize")},
      {IDS_SKIP, T("Skip")},
      {IDS_REFRESH, T("Refresh")},
      {IDS_RESUME, T("Resume")},
      {IDS_NOTICE, T("Notice")},
      {IDS_UNKNOWN_MODE, T("An unknown application mode has been selected.")},
      {IDS_CANCELLING, T("Cancelling synchronization...")},
      {IDS_CANNOT_START, T("The synchronization could not be started.")},
  };
  r.dialogs = {{IDD_ABOUT, aboutDialog()},         {IDD_SETTINGS, settingsDialog()}, {IDD_SYNC, syncDialog()},
               {IDD_SUBSSETS, subsSetsDialog()},   {IDD_LOGFILE, logDialog()},       {IDD_PASSWORD, passwordDialog()}};
  // The entries' ids are the IDM_ commands that MainWndProc routes; the empty MenuItem sits
  // between View Logfile and Exit.
  r.menus[IDM_MENU] = {
      MenuItem{0,
               T("File"),
               {MenuItem{IDM_SETTINGS, T("Settings"), {}}, MenuItem{IDM_SUBSSETS, T("Subscription Sets"), {}},
                MenuItem{IDM_SYNCHRONIZE, T("Synchronize"), {}}, MenuItem{IDM_VIEWLOG, T("View Logfile"), {}},
                MenuItem{}, MenuItem{IDM_EXIT, T("Exit"), {}}}},
      MenuItem{0, T("Help"), {MenuItem{IDM_ABOUT, T("About"), {}}}},
  };
  // IDC_TELVAR, id 3, is the table WinMain loads; the '/' key gives About and VK_F4 gives Exit.
  r.accelerators[IDC_TELVAR] = {Accelerator{true, false, '/', IDM_ABOUT}, Accelerator{true, true, VK_F4, IDM_EXIT}};
  r.icons = {IDI_TELVAR};
  return r;
}

}  // namespace

Instance clientResources() {
  // The record is built on the first call and lives until the process ends, so the returned
  // pointer stays valid for every later lookup.
  static const Resources resources = makeResources();
  return &resources;
}
