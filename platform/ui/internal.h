// Inside the headless window system: the window records, the thread queues
// and the hooks between the windows (window.cpp), the loops (loops.cpp), the
// driver (driver.cpp) and the transcript (transcript.cpp). Not for programs.
#ifndef TELVAR_PLATFORM_UI_INTERNAL_H
#define TELVAR_PLATFORM_UI_INTERNAL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"

namespace ui::detail {

enum class Kind { Custom, Dialog, Static, Button, Edit, ListBox, ComboBox, CommandBar, MessageBox };

struct ListLine {
  text::tstring text;
  intptr_t data = 0;
};

// One window. Its fields are read and written only on the owner thread.
struct WindowRecord {
  uintptr_t handle = 0;
  std::thread::id owner;
  Kind kind = Kind::Custom;
  text::tstring className;
  WindowProc proc = nullptr;
  DialogProc dialogProc = nullptr;
  Instance instance = nullptr;
  unsigned style = 0;
  unsigned exStyle = 0;
  int id = 0;
  Window parent = nullptr;  // a child's parent, a dialog's or box's owner
  std::vector<Window> children;
  text::tstring text;
  Rect rect;  // a child's relative to its parent's client area
  bool enabled = true;
  bool visible = false;
  intptr_t userData = 0;
  // Buttons.
  int check = BST_UNCHECKED;
  // Lists and combo boxes.
  std::vector<ListLine> lines;
  int selection = -1;
  std::vector<int> tabStops;
  bool tabStopsSet = false;
  // Dialogs and message boxes.
  int templateId = 0;
  bool opened = false;  // shown in the transcript
  bool ended = false;
  intptr_t result = 0;
  unsigned boxFlags = 0;
  text::tstring caption;
  // Command bars.
  const std::vector<MenuItem>* menu = nullptr;
  bool adornments = false;
};

// The window record of a handle, or NULL when it is not (or no longer) a
// window. REQUIRES: only used on the owner thread.
std::shared_ptr<WindowRecord> find(Window window);
Window handleOf(const WindowRecord& record);
// Every window of the calling thread, oldest first.
std::vector<Window> windowsOfThisThread();

// Runs fn on the window's owner thread and answers its result: at once when
// that is the calling thread, else through the owner's queue, served by its
// running loop. Answers `failed` when the window is unknown.
intptr_t onOwner(Window window, intptr_t failed, const std::function<intptr_t(WindowRecord&)>& fn);

// The queue of one thread: posted messages and calls sent from other
// threads.
struct SentCall {
  std::function<intptr_t()> fn;
  intptr_t result = 0;
  bool done = false;
};
struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Message> posted;
  std::deque<std::shared_ptr<SentCall>> sent;
  bool quit = false;
  int quitCode = 0;
};
ThreadQueue& queueOfThisThread();

// The modal windows of the calling thread, innermost last: the dialogs and
// message boxes whose loops run.
std::vector<Window>& modalStack();

// The name of a window in the transcript: a dialog's template id, a
// top-level window's class name, a child's "<parent>/<id>".
std::string nameOf(const WindowRecord& record);
std::string quoted(const text::tstring& text, bool masked = false);
// A control's line when its dialog opens.
std::string describeControl(const WindowRecord& record);
void note(const std::string& line);

// Makes the record of a window and registers it (a child also with its
// parent); sends nothing.
Window createRecord(const text::tstring& className, Kind kind, const tchar* title, unsigned style, Rect rect,
                    Window parent, int id, Instance instance);
// Forgets the window and its children; sends nothing.
void destroyRecord(Window window);
// Hands a message to the window's procedure or its built-in behaviour, on
// the owner thread.
intptr_t deliver(WindowRecord& record, unsigned message, uintptr_t wParam, intptr_t lParam);

// Ends a dialog's or message box's loop with the result.
void endModal(WindowRecord& record, intptr_t result);
// Forgets every registered window class.
void resetClasses();

// Control behaviour of the driver's steps, on the owner thread.
void clickButton(WindowRecord& button);
void selectLine(WindowRecord& list, int index, bool notify);
void typeText(WindowRecord& edit, const text::tstring& text);

// The answers a message box offers, by its flags, first to last.
std::vector<int> boxButtons(unsigned flags);
// The line of a message box when it opens.
std::string describeBox(const WindowRecord& box);

// Loops tell the driver that they served something: a script that has
// ended fails only after its loops have stayed idle for the time-out.
void markActivity();

// Runs one idle point of the driver for the calling thread's innermost loop
// (modal is NULL for the message loop). Answers true when it did something.
bool driverIdle(Window modal);
// True once the driver has failed: loops end as the failure asks.
bool driverAborted();

}  // namespace ui::detail

#endif
