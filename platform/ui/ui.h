// The headless window system: windows with window procedures, the standard
// controls, resources as data, modal dialog and message-box loops, messages
// sent from other threads, threads with exit codes and fixed text metrics.
//
// Nothing is drawn. A driver (driver.h) runs a script of user steps at the
// idle point of every modal loop, and a transcript (transcript.h) records what
// would be shown. The names and numbers of messages, styles and answers are
// the usual ones of the window systems this stands in for, so that programs
// written against them read as they would there.
//
// Text is `tchar`: 8-bit (UTF-8) in telvar_ui, UTF-16 in telvar_ui_ce.
//
// Threads: every window belongs to the thread that created it, and its
// procedure runs only there. A call on a window from another thread (sending
// a message, setting a text, showing a message box it owns) is handed to the
// owner thread and waits until that thread's running loop (message loop,
// dialog or message box) has served it.
#ifndef TELVAR_PLATFORM_UI_UI_H
#define TELVAR_PLATFORM_UI_UI_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"

namespace ui {

// A window handle. It names a window without pointing to it: a handle of a
// destroyed window is simply not found, and every call on it fails.
struct WindowHandle;
typedef WindowHandle* Window;

typedef intptr_t (*WindowProc)(Window window, unsigned message, uintptr_t wParam, intptr_t lParam);
// A dialog procedure answers TRUE (1) when it handled the message.
typedef intptr_t (*DialogProc)(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam);

// Messages.
inline constexpr unsigned WM_CREATE = 0x0001;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_QUIT = 0x0012;
inline constexpr unsigned WM_SETTEXT = 0x000C;
inline constexpr unsigned WM_GETTEXT = 0x000D;
inline constexpr unsigned WM_GETTEXTLENGTH = 0x000E;
inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_CHAR = 0x0102;
inline constexpr unsigned WM_SYSKEYDOWN = 0x0104;
inline constexpr unsigned WM_SYSCHAR = 0x0106;
inline constexpr unsigned WM_INITDIALOG = 0x0110;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned BM_GETCHECK = 0x00F0;
inline constexpr unsigned BM_SETCHECK = 0x00F1;
inline constexpr unsigned BM_CLICK = 0x00F5;
inline constexpr unsigned EM_SETREADONLY = 0x00CF;
inline constexpr unsigned EM_LIMITTEXT = 0x00C5;
inline constexpr unsigned LB_ADDSTRING = 0x0180;
inline constexpr unsigned LB_DELETESTRING = 0x0182;
inline constexpr unsigned LB_RESETCONTENT = 0x0184;
inline constexpr unsigned LB_SETCURSEL = 0x0186;
inline constexpr unsigned LB_GETCURSEL = 0x0188;
inline constexpr unsigned LB_GETTEXT = 0x0189;
inline constexpr unsigned LB_GETTEXTLEN = 0x018A;
inline constexpr unsigned LB_GETCOUNT = 0x018B;
inline constexpr unsigned LB_FINDSTRING = 0x018F;
inline constexpr unsigned LB_SETTABSTOPS = 0x0192;
inline constexpr unsigned LB_GETITEMDATA = 0x0199;
inline constexpr unsigned LB_SETITEMDATA = 0x019A;
inline constexpr unsigned CB_ADDSTRING = 0x0143;
inline constexpr unsigned CB_DELETESTRING = 0x0144;
inline constexpr unsigned CB_GETCOUNT = 0x0146;
inline constexpr unsigned CB_GETCURSEL = 0x0147;
inline constexpr unsigned CB_GETLBTEXT = 0x0148;
inline constexpr unsigned CB_GETLBTEXTLEN = 0x0149;
inline constexpr unsigned CB_RESETCONTENT = 0x014B;
inline constexpr unsigned CB_FINDSTRING = 0x014C;
inline constexpr unsigned CB_SETCURSEL = 0x014E;
inline constexpr unsigned CB_GETITEMDATA = 0x0150;
inline constexpr unsigned CB_SETITEMDATA = 0x0151;

// Notification codes in the high word of WM_COMMAND's wParam.
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned LBN_SELCHANGE = 1;
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned EN_CHANGE = 0x0300;

// List and combo answers.
enum : intptr_t { LB_ERR = -1, CB_ERR = -1 };

// Window styles, shared by every class.
inline constexpr unsigned WS_VISIBLE = 0x10000000;
inline constexpr unsigned WS_DISABLED = 0x08000000;
inline constexpr unsigned WS_CHILD = 0x40000000;
inline constexpr unsigned WS_GROUP = 0x00020000;
inline constexpr unsigned WS_TABSTOP = 0x00010000;
inline constexpr unsigned WS_VSCROLL = 0x00200000;
inline constexpr unsigned WS_BORDER = 0x00800000;
inline constexpr unsigned WS_CAPTION = 0x00C00000;
// Extended styles.
inline constexpr unsigned WS_EX_CLIENTEDGE = 0x0200;
inline constexpr unsigned WS_EX_CAPTIONOKBTN = 0x80000000u;

// Class styles.
inline constexpr unsigned CS_VREDRAW = 0x0001;
inline constexpr unsigned CS_HREDRAW = 0x0002;

// Control styles, by class.
// "BUTTON": the low four bits are the kind.
inline constexpr unsigned BS_PUSHBUTTON = 0x0;
inline constexpr unsigned BS_DEFPUSHBUTTON = 0x1;
inline constexpr unsigned BS_CHECKBOX = 0x2;
inline constexpr unsigned BS_AUTOCHECKBOX = 0x3;
inline constexpr unsigned BS_RADIOBUTTON = 0x4;
inline constexpr unsigned BS_GROUPBOX = 0x7;
inline constexpr unsigned BS_AUTORADIOBUTTON = 0x9;
inline constexpr unsigned BS_TYPEMASK = 0xF;
// "STATIC"
inline constexpr unsigned SS_LEFT = 0x0;
inline constexpr unsigned SS_ICON = 0x3;
// "EDIT"
inline constexpr unsigned ES_MULTILINE = 0x0004;
inline constexpr unsigned ES_PASSWORD = 0x0020;
inline constexpr unsigned ES_AUTOHSCROLL = 0x0080;
inline constexpr unsigned ES_READONLY = 0x0800;
inline constexpr unsigned ES_NUMBER = 0x2000;
// "LISTBOX"
inline constexpr unsigned LBS_NOTIFY = 0x0001;
inline constexpr unsigned LBS_SORT = 0x0002;
inline constexpr unsigned LBS_USETABSTOPS = 0x0080;
// "COMBOBOX"
inline constexpr unsigned CBS_DROPDOWNLIST = 0x0003;
inline constexpr unsigned CBS_SORT = 0x0100;

// Button check states.
enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1 };

// showWindow commands.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };

// Message-box flags: buttons (low four bits), icon, default button, options.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
inline constexpr unsigned MB_ICONHAND = 0x10;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONASTERISK = 0x40;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_TOPMOST = 0x40000;
inline constexpr unsigned MB_RIGHT = 0x80000;
inline constexpr unsigned MB_RTLREADING = 0x100000;

// Command ids of the standard buttons, and the answers of message boxes.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Virtual keys the driver can press.
inline constexpr unsigned VK_RETURN = 0x0D;
inline constexpr unsigned VK_ESCAPE = 0x1B;
inline constexpr unsigned VK_F4 = 0x73;

// The position of a window that asks for the default one.
enum : int { CW_USEDEFAULT = static_cast<int>(0x80000000u) };

// The screen every top-level window is placed on, in pixels.
enum : int { SCREEN_WIDTH = 240, SCREEN_HEIGHT = 320 };

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// The metrics of the one fixed font: every character is as wide as the
// average.
struct TextMetrics {
  int height;
  int averageCharWidth;
  int externalLeading;
};
enum : int { FONT_HEIGHT = 16, FONT_AVERAGE_CHAR_WIDTH = 8 };

inline unsigned loWord(uintptr_t v) { return static_cast<unsigned>(v & 0xFFFF); }
inline unsigned hiWord(uintptr_t v) { return static_cast<unsigned>((v >> 16) & 0xFFFF); }
inline uintptr_t makeWParam(unsigned low, unsigned high) {
  return static_cast<uintptr_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

// ---------------------------------------------------------------------------
// Resources as data. A program describes its resources once, in a Resources
// record, and hands it round as its instance.

// One control of a dialog template. className is "STATIC", "BUTTON",
// "EDIT", "LISTBOX" or "COMBOBOX"; id -1 marks a control without an id.
struct ControlTemplate {
  std::string className;
  int id;
  text::tstring text;
  unsigned style;  // WS_VISIBLE is implied unless `hidden`
  Rect rect;
  unsigned exStyle = 0;
  bool hidden = false;
};

struct DialogTemplate {
  text::tstring caption;  // empty: no caption
  Rect rect;              // size (and position relative to the owner)
  std::vector<ControlTemplate> controls;
  unsigned exStyle = 0;
};

struct MenuItem {
  int id = 0;               // command id; 0 for a popup or separator
  text::tstring text;       // empty with id 0 and no items: a separator
  std::vector<MenuItem> items;  // a popup's items
};

struct Accelerator {
  bool alt = false;
  bool virtualKey = false;  // key is a virtual key, else a character
  unsigned key = 0;
  int command = 0;
};

struct Resources {
  std::map<int, text::tstring> strings;
  std::map<int, DialogTemplate> dialogs;
  std::map<int, std::vector<MenuItem>> menus;  // a menu bar: its popups
  std::map<int, std::vector<Accelerator>> accelerators;
  std::vector<int> icons;
};
typedef const Resources* Instance;

// Copies string `id` into buffer (at most size - 1 characters, always
// terminated when size > 0). Returns the characters copied, 0 when there is
// no such string.
int loadString(Instance instance, int id, tchar* buffer, int size);
// The accelerator table, or NULL.
const std::vector<Accelerator>* loadAccelerators(Instance instance, int id);
// True when the instance has the icon.
bool hasIcon(Instance instance, int id);

// ---------------------------------------------------------------------------
// Window classes and windows.

struct WindowClass {
  unsigned style = 0;
  WindowProc proc = nullptr;
  Instance instance = nullptr;
  int icon = 0;
  text::tstring name;
};

// Registers a class; false when the name is taken or the record is
// incomplete. Classes last for the process (unregisterClass drops one).
bool registerClass(const WindowClass& windowClass);
bool unregisterClass(const tchar* name);

// Creates a window of a registered class or one of the control classes. A
// top-level window (parent NULL) with CW_USEDEFAULT takes the whole screen.
// `id` is a child's control id. Sends WM_CREATE (lParam: createParam); a
// window whose procedure answers -1 to it is destroyed, and NULL comes back.
Window createWindow(const tchar* className, const tchar* title, unsigned style, int x, int y, int width,
                    int height, Window parent, int id, Instance instance, void* createParam = nullptr);
// Sends WM_DESTROY to the window's procedure, then destroys its children
// and the window. False for an unknown window.
bool destroyWindow(Window window);
bool isWindow(Window window);

intptr_t defWindowProc(Window window, unsigned message, uintptr_t wParam, intptr_t lParam);

// Sends a message and waits for its answer (from another thread: until the
// owner thread's loop has served it). 0 for an unknown window.
intptr_t sendMessage(Window window, unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
// Queues a message for the window's thread loop. window NULL posts to the
// calling thread.
bool postMessage(Window window, unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
void postQuitMessage(int exitCode);

Window getParent(Window window);
Window getDlgItem(Window dialog, int id);
int getDlgCtrlID(Window control);

bool setWindowText(Window window, const tchar* text);
// Copies at most size - 1 characters and terminates; answers the count.
int getWindowText(Window window, tchar* buffer, int size);
bool setDlgItemText(Window dialog, int id, const tchar* text);
int getDlgItemText(Window dialog, int id, tchar* buffer, int size);
// The whole text, for code that wants no fixed buffer.
text::tstring windowText(Window window);

bool enableWindow(Window window, bool enable);
bool isWindowEnabled(Window window);
bool showWindow(Window window, int command);
bool isWindowVisible(Window window);
bool updateWindow(Window window);

bool checkDlgButton(Window dialog, int id, int state);
int isDlgButtonChecked(Window dialog, int id);
// Checks `check` and unchecks the other buttons from first to last.
bool checkRadioButton(Window dialog, int first, int last, int check);

// Per-window value for the program (the user data slot).
intptr_t setWindowLong(Window window, intptr_t value);
intptr_t getWindowLong(Window window);

bool getWindowRect(Window window, Rect* rect);  // in screen pixels
bool getClientRect(Window window, Rect* rect);  // origin 0, 0
// Moves a window (children: relative to their parent) without resizing.
bool moveWindowTo(Window window, int x, int y);
bool moveWindow(Window window, int x, int y, int width, int height);
TextMetrics getTextMetrics(Window window);

// Painting: nothing is drawn; these only pair up.
bool beginPaint(Window window);
void endPaint(Window window);

// ---------------------------------------------------------------------------
// The command bar: the menu bar and adornments of a top-level window.

Window commandBarCreate(Instance instance, Window parent, int id);
bool commandBarInsertMenubar(Window bar, Instance instance, int menuId, int position);
bool commandBarAddAdornments(Window bar);
bool commandBarShow(Window bar, bool show);
int commandBarHeight(Window bar);

// ---------------------------------------------------------------------------
// Loops.

struct Message {
  Window window = nullptr;
  unsigned message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Waits for the next posted message of the calling thread, serving sent
// messages and running the driver while it waits. False on WM_QUIT (its
// wParam is the exit code).
bool getMessage(Message* message);
bool translateMessage(const Message& message);
intptr_t dispatchMessage(const Message& message);
// Turns a key message that matches the table into WM_COMMAND to the window
// (sent); true when it did.
bool translateAccelerator(Window window, const std::vector<Accelerator>* table, const Message& message);

// Runs a modal dialog from a template of the instance, owned by `owner`
// (disabled while the dialog runs). Sends WM_INITDIALOG with `param`, then
// serves messages until endDialog. Answers the endDialog result, -1 when
// the template is missing or the dialog cannot be made.
intptr_t dialogBox(Instance instance, int templateId, Window owner, DialogProc proc, intptr_t param = 0);
bool endDialog(Window dialog, intptr_t result);
// The template id of a dialog, 0 for any other window.
int dialogTemplateId(Window dialog);

// Shows a message box owned by `owner` (NULL: none) and waits for the
// answer (IDOK, IDCANCEL, IDYES, ...). With an owner of another thread the
// box runs on the owner's thread. caption NULL: no caption.
int messageBox(Window owner, const tchar* text, const tchar* caption, unsigned flags);

// ---------------------------------------------------------------------------
// Threads.

struct ThreadHandle;
typedef ThreadHandle* Thread;
typedef unsigned long (*ThreadProc)(void* param);

enum : unsigned long { STILL_ACTIVE = 259 };

// Starts a thread; NULL when it cannot be started. threadId may be NULL.
Thread createThread(ThreadProc proc, void* param, unsigned long* threadId);
// STILL_ACTIVE while the thread runs, then its exit code. False for NULL.
bool getExitCodeThread(Thread thread, unsigned long* exitCode);
// Waits for the thread to end; true when it did within the milliseconds
// (negative: no limit).
bool waitForThread(Thread thread, int milliseconds);
// Releases the handle; a running thread goes on without it.
bool closeHandle(Thread thread);
// Makes the next `count` createThread calls fail (for tests).
void failThreadStarts(int count);

}  // namespace ui

#endif
