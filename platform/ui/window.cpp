// Windows of the headless window system: the handle registry, classes,
// creation and destruction, the built-in controls, texts, states and
// rectangles, resources and the command bar. The loops are in loops.cpp.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/internal.h"

namespace ui {
namespace detail {
namespace {

// Guards the window, class and queue registries below; it is held only for short lookups and never
// while a window procedure runs.
std::mutex gRegistryMutex;
// Maps each handle value to its record; a handle absent from this map is an unknown window, and
// every call on it takes its failure path.
std::map<uintptr_t, std::shared_ptr<WindowRecord>> gWindows;
// Handles start at 0x10 and step by 4 (0x10, 0x14, 0x18, ...) and are not handed out again, so the
// handle of a destroyed window is not found later.
uintptr_t gNextHandle = 0x10;
// Registered classes by exact name; lookup is case-sensitive here, while the built-in class names
// are matched without case in kindOfClass.
std::map<text::tstring, WindowClass> gClasses;
// One queue per thread, created on first use and kept for the life of the process.
std::map<std::thread::id, std::shared_ptr<ThreadQueue>> gQueues;

// Looks up a thread's queue, creating an empty one the first time; this lets a sender reach a
// thread that has not yet run a loop.
std::shared_ptr<ThreadQueue> queueOf(std::thread::id thread) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  std::shared_ptr<ThreadQueue>& queue = gQueues[thread];
  if (!queue) queue = std::make_shared<ThreadQueue>();
  return queue;
}

// True when changes of the window show in the transcript: its dialog or
// top-level window has been shown whole already.
bool isShown(const WindowRecord& record) {
  // A window with its own opened flag counts as shown; createWindow sets this flag on top-level
  // windows.
  if (record.opened) return true;
  // A child is shown when its parent chain reaches a shown window, so controls created before
  // their dialog opens leave no transcript lines.
  if (record.style & WS_CHILD) {
    std::shared_ptr<WindowRecord> parent = find(record.parent);
    return parent && isShown(*parent);
  }
  return false;
}

// The password style is passed to quoted so that the transcript line for an edit can differ from
// its plain text.
void noteText(const WindowRecord& record) {
  if (isShown(record)) note("text " + nameOf(record) + " " + quoted(record.text, record.style & ES_PASSWORD));
}

void noteState(const WindowRecord& record, const char* what, bool on) {
  if (isShown(record)) note(std::string(what) + " " + nameOf(record) + (on ? " on" : " off"));
}

// Compares the class name without ASCII case, so "Edit" and "EDIT" both give Kind::Edit; any other
// name is a program class.
Kind kindOfClass(const text::tstring& name) {
  std::string n = text::toNarrow(name);
  std::transform(n.begin(), n.end(), n.begin(), [](char c) { return static_cast<char>(text::foldAscii(c)); });
  if (n == "static") return Kind::Static;
  if (n == "button") return Kind::Button;
  if (n == "edit") return Kind::Edit;
  if (n == "listbox") return Kind::ListBox;
  if (n == "combobox") return Kind::ComboBox;
  return Kind::Custom;
}

// List boxes sort under LBS_SORT and combo boxes under CBS_SORT, because the two styles use
// different bits.
bool isSorted(const WindowRecord& list) {
  return list.kind == Kind::ListBox ? (list.style & LBS_SORT) != 0 : (list.style & CBS_SORT) != 0;
}

// Sorted lists order their lines by an ASCII case-insensitive compare of
// the whole line; a line goes after the lines that compare equal to it.
intptr_t addLine(WindowRecord& list, const tchar* line) {
  // A null line adds nothing and answers LB_ERR, leaving the list unchanged.
  if (line == nullptr) return LB_ERR;
  ListLine entry{text::tstring(line), 0};
  size_t at = list.lines.size();
  // Example: lines "apple", "Banana", "cherry" with "banana" added: "apple" and "Banana" compare
  // <= 0, so the scan stops at "cherry" and the line is inserted at 2.
  if (isSorted(list)) {
    at = 0;
    while (at < list.lines.size() &&
           text::compareNoCaseAscii<tchar>(list.lines[at].text, entry.text) <= 0) {
      ++at;
    }
  }
  // When a list is unsorted, the line goes at the end and the answer is the old count.
  list.lines.insert(list.lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
  // The selection moves with its line: a selection at 2 becomes 3 after an insert at 2, so it
  // still names the same text.
  if (list.selection >= static_cast<int>(at)) ++list.selection;
  if (isShown(list)) note("list " + nameOf(list) + " add " + quoted(entry.text));
  return static_cast<intptr_t>(at);
}

// Answers 0 without writing when there is no buffer or no room; otherwise it answers the count
// copyBounded returns.
intptr_t copyOut(const text::tstring& from, tchar* buffer, intptr_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  return static_cast<intptr_t>(text::copyBounded<tchar>(buffer, static_cast<size_t>(size), from));
}

// Searches from the line after `start`, wraps round, and matches a case-insensitive prefix.
intptr_t findLine(const WindowRecord& list, intptr_t start, const tchar* prefix) {
  if (prefix == nullptr) return LB_ERR;
  text::tstring_view p(prefix);
  size_t n = list.lines.size();
  for (size_t k = 0; k < n; ++k) {
    size_t i = (static_cast<size_t>(start + 1) + k) % n;
    text::tstring_view line = list.lines[i].text;
    if (line.size() >= p.size() && text::equalsNoCaseAscii(line.substr(0, p.size()), p)) {
      return static_cast<intptr_t>(i);
    }
  }
  return LB_ERR;
}

// The messages of lists and combo boxes, with the list message numbers.
intptr_t listMessage(WindowRecord& list, unsigned message, uintptr_t wParam, intptr_t lParam) {
  // The count is taken before the switch, so for LB_DELETESTRING it is the count before the erase.
  intptr_t count = static_cast<intptr_t>(list.lines.size());
  // wParam is read as signed, so -1 (all bits set) is out of range and not a huge index.
  bool inRange = static_cast<intptr_t>(wParam) >= 0 && static_cast<intptr_t>(wParam) < count;
  switch (message) {
    case LB_ADDSTRING:
      return addLine(list, reinterpret_cast<const tchar*>(lParam));
    case LB_DELETESTRING:
      if (!inRange) return LB_ERR;
      // The erased line's data goes with it; later lines shift down by one.
      list.lines.erase(list.lines.begin() + static_cast<std::ptrdiff_t>(wParam));
      // A selection on the deleted line is cleared; a selection after it moves down one so it
      // keeps naming the same line.
      if (list.selection == static_cast<int>(wParam)) list.selection = -1;
      else if (list.selection > static_cast<int>(wParam)) --list.selection;
      if (isShown(list)) note("list " + nameOf(list) + " delete " + std::to_string(wParam));
      // Answers the number of lines left.
      return count - 1;
    case LB_RESETCONTENT:
      list.lines.clear();
      list.selection = -1;
      if (isShown(list)) note("list " + nameOf(list) + " clear");
      return 0;
    case LB_SETCURSEL:
      // -1 clears the selection and still answers LB_ERR; no notification is sent, since notify is
      // false.
      if (static_cast<intptr_t>(wParam) == -1) {
        selectLine(list, -1, false);
        return LB_ERR;
      }
      if (!inRange) return LB_ERR;
      selectLine(list, static_cast<int>(wParam), false);
      return static_cast<intptr_t>(wParam);
    case LB_GETCURSEL:
      return list.selection;
    case LB_GETTEXT:
      // The copy size is the line length plus its terminator, so the caller's buffer must be at
      // least that large.
      if (!inRange) return LB_ERR;
      // Like the real call, the buffer must hold the whole line.
      return copyOut(list.lines[wParam].text, reinterpret_cast<tchar*>(lParam),
                     static_cast<intptr_t>(list.lines[wParam].text.size()) + 1);
    case LB_GETTEXTLEN:
      return inRange ? static_cast<intptr_t>(list.lines[wParam].text.size()) : LB_ERR;
    case LB_GETCOUNT:
      return count;
    // wParam is the index to search after; -1 searches from the first line.
    case LB_FINDSTRING:
      return findLine(list, static_cast<intptr_t>(wParam), reinterpret_cast<const tchar*>(lParam));
    case LB_GETITEMDATA:
      return inRange ? list.lines[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!inRange) return LB_ERR;
      list.lines[wParam].data = lParam;
      return 1;
    // Replaces any earlier stops with wParam values read from lParam; wParam 0 or a null array
    // leaves an empty set that is still marked as set.
    case LB_SETTABSTOPS: {
      list.tabStopsSet = true;
      list.tabStops.clear();
      const int* stops = reinterpret_cast<const int*>(lParam);
      for (uintptr_t i = 0; stops != nullptr && i < wParam; ++i) list.tabStops.push_back(stops[i]);
      return 1;
    }
  }
  // Unknown messages, including every non-list message sent to a list box, answer 0.
  return 0;
}

// Combo box messages mapped onto the list messages they mirror.
unsigned comboToList(unsigned message) {
  switch (message) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_SETCURSEL: return LB_SETCURSEL;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
  }
  return 0;
}

// Setting the state a button already has changes nothing and writes no transcript line.
void setCheck(WindowRecord& button, int state) {
  if (button.check == state) return;
  button.check = state;
  noteState(button, "check", state == BST_CHECKED);
}

// The built-in behaviour of every window kind: texts, and the messages of
// the controls.
intptr_t builtIn(WindowRecord& record, unsigned message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    // A null text is stored as empty, and the answer is always 1.
    case WM_SETTEXT: {
      const tchar* t = reinterpret_cast<const tchar*>(lParam);
      record.text = t != nullptr ? t : T("");
      noteText(record);
      return 1;
    }
    // wParam is the buffer size in characters, terminator included.
    case WM_GETTEXT:
      return copyOut(record.text, reinterpret_cast<tchar*>(lParam), static_cast<intptr_t>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<intptr_t>(record.text.size());
  }
  if (record.kind == Kind::Button) {
    switch (message) {
      case BM_GETCHECK:
        return record.check;
      case BM_SETCHECK:
        setCheck(record, static_cast<int>(wParam));
        return 0;
      case BM_CLICK:
        clickButton(record);
        return 0;
    }
  }
  // The read-only bit is changed, and noted, only when it differs; the answer is 1 either way.
  if (record.kind == Kind::Edit && message == EM_SETREADONLY) {
    bool on = wParam != 0;
    if (((record.style & ES_READONLY) != 0) != on) {
      record.style = on ? (record.style | ES_READONLY) : (record.style & ~ES_READONLY);
      noteState(record, "read-only", on);
    }
    return 1;
  }
  if (record.kind == Kind::ListBox) return listMessage(record, message, wParam, lParam);
  // Combo messages are turned into list messages and served by the same list code; other messages
  // to a combo fall through to 0.
  if (record.kind == Kind::ComboBox) {
    unsigned mirrored = comboToList(message);
    if (mirrored != 0) return listMessage(record, mirrored, wParam, lParam);
  }
  return 0;
}

// Only removes the registry entry; callers that still hold the record's shared pointer keep it
// alive.
void removeHandle(uintptr_t handle) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gWindows.erase(handle);
}

}  // namespace

// Drops every registered class; existing windows keep their copied procedures.
void resetClasses() {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gClasses.clear();
}

// The record is returned as a shared pointer, so it outlives a destroy that happens while the
// caller uses it.
std::shared_ptr<WindowRecord> find(Window window) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  auto it = gWindows.find(reinterpret_cast<uintptr_t>(window));
  return it == gWindows.end() ? nullptr : it->second;
}

Window handleOf(const WindowRecord& record) { return reinterpret_cast<Window>(record.handle); }

// A snapshot taken under the lock; windows created or destroyed afterwards are not reflected.
std::vector<Window> windowsOfThisThread() {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  std::vector<Window> out;
  for (const auto& [handle, record] : gWindows) {
    if (record->owner == std::this_thread::get_id()) out.push_back(reinterpret_cast<Window>(handle));
  }
  return out;
}

// Cached per thread, so the registry lock is taken only on this thread's first call.
ThreadQueue& queueOfThisThread() {
  thread_local std::shared_ptr<ThreadQueue> queue = queueOf(std::this_thread::get_id());
  return *queue;
}

// Runs fn on the window's owner thread: directly when the caller owns the window, otherwise as a
// sent call that the owner's loop serves while this thread blocks.
intptr_t onOwner(Window window, intptr_t failed, const std::function<intptr_t(WindowRecord&)>& fn) {
  std::shared_ptr<WindowRecord> record = find(window);
  if (!record) return failed;
  if (record->owner == std::this_thread::get_id()) return fn(*record);
  std::shared_ptr<ThreadQueue> queue = queueOf(record->owner);
  auto call = std::make_shared<SentCall>();
  // The window is looked up again when the call is served, because it may have been destroyed
  // while the call waited; fn is captured by reference, which holds because this thread blocks
  // until the call is done.
  call->fn = [window, failed, &fn]() -> intptr_t {
    std::shared_ptr<WindowRecord> again = find(window);
    return again ? fn(*again) : failed;
  };
  // The caller sleeps on the queue's wake condition, which the serving side shares; the predicate
  // keeps it asleep until this particular call is done.
  std::unique_lock<std::mutex> lock(queue->mutex);
  queue->sent.push_back(call);
  queue->wake.notify_all();
  queue->wake.wait(lock, [&] { return call->done; });
  return call->result;
}

// Fills and registers a record; it sends no message and writes no transcript line, which is left
// to the callers.
Window createRecord(const text::tstring& className, Kind kind, const tchar* title, unsigned style, Rect rect,
                    Window parent, int id, Instance instance) {
  auto record = std::make_shared<WindowRecord>();
  record->owner = std::this_thread::get_id();
  record->kind = kind;
  record->className = className;
  record->text = title != nullptr ? title : T("");
  record->style = style;
  record->rect = rect;
  record->parent = parent;
  record->id = id;
  record->instance = instance;
  // Visibility and enablement begin from the WS_VISIBLE and WS_DISABLED bits of the style.
  record->visible = (style & WS_VISIBLE) != 0;
  record->enabled = (style & WS_DISABLED) == 0;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    record->handle = gNextHandle;
    gNextHandle += 4;
    gWindows[record->handle] = record;
  }
  Window handle = handleOf(*record);
  // Only WS_CHILD windows join their parent's child list; that list keeps creation order, which
  // the radio groups and getDlgItem rely on.
  if (parent != nullptr && (style & WS_CHILD)) {
    if (std::shared_ptr<WindowRecord> p = find(parent)) p->children.push_back(handle);
  }
  return handle;
}

// Sends no messages: children are removed depth first without WM_DESTROY, then the window leaves
// its parent's list and the registry.
void destroyRecord(Window window) {
  std::shared_ptr<WindowRecord> record = find(window);
  if (!record) return;
  // The child list is copied because each recursive call erases its entry from this very vector.
  std::vector<Window> children = record->children;
  for (Window child : children) destroyRecord(child);
  if (record->style & WS_CHILD) {
    if (std::shared_ptr<WindowRecord> parent = find(record->parent)) {
      auto& siblings = parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
  }
  removeHandle(record->handle);
}

// Chooses who answers a message: a program class's procedure, a dialog's procedure with the
// built-in behaviour behind it, or the built-in behaviour alone.
intptr_t deliver(WindowRecord& record, unsigned message, uintptr_t wParam, intptr_t lParam) {
  Window window = handleOf(record);
  switch (record.kind) {
    case Kind::Custom:
      // A program window with no procedure falls back to the built-in behaviour.
      return record.proc != nullptr ? record.proc(window, message, wParam, lParam)
                                    : builtIn(record, message, wParam, lParam);
    case Kind::Dialog:
      if (record.dialogProc != nullptr) {
        intptr_t handled = record.dialogProc(window, message, wParam, lParam);
        // The dialog procedure's answer to WM_INITDIALOG is returned as it is; for other messages
        // a 0 answer lets the built-in code act, so a dialog still stores its text when its
        // procedure ignores WM_SETTEXT.
        if (message == WM_INITDIALOG || handled) return handled;
      }
      return builtIn(record, message, wParam, lParam);
    default:
      return builtIn(record, message, wParam, lParam);
  }
}

void clickButton(WindowRecord& button) {
  // Auto check boxes toggle, auto radio buttons check themselves and clear their group, and every
  // kind then notifies the parent.
  unsigned kind = button.style & BS_TYPEMASK;
  if (kind == BS_AUTOCHECKBOX) {
    setCheck(button, button.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  } else if (kind == BS_AUTORADIOBUTTON) {
    // The automatic radio buttons of one group: from the last control with
    // WS_GROUP at or before this one up to the next control with WS_GROUP.
    if (std::shared_ptr<WindowRecord> parent = find(button.parent)) {
      // Example: children A (WS_GROUP), B, C, D (WS_GROUP); clicking C walks back to A, then
      // clears A and B and stops at D.
      const std::vector<Window>& all = parent->children;
      auto self = std::find(all.begin(), all.end(), handleOf(button));
      auto first = self;
      // When no control at or before this one has WS_GROUP, the walk stops at the first child, so
      // the group begins there.
      while (first != all.begin()) {
        std::shared_ptr<WindowRecord> r = find(*first);
        if (r && (r->style & WS_GROUP)) break;
        --first;
      }
      for (auto it = first; it != all.end(); ++it) {
        std::shared_ptr<WindowRecord> r = find(*it);
        if (!r) continue;
        if (it != first && (r->style & WS_GROUP)) break;
        // Only auto radio buttons are cleared; other buttons inside the group are left alone.
        if (r->kind == Kind::Button && (r->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && r.get() != &button) {
          setCheck(*r, BST_UNCHECKED);
        }
      }
    }
    setCheck(button, BST_CHECKED);
  }
  // With id 5 the wParam is 0x00000005, BN_CLICKED being 0 in the high word; lParam carries the
  // button's handle.
  sendMessage(button.parent, WM_COMMAND, makeWParam(static_cast<unsigned>(button.id), BN_CLICKED),
              static_cast<intptr_t>(button.handle));
}

// Changes and notes the selection only when it differs, but with notify set it still sends a
// selection change for an unchanged selection.
void selectLine(WindowRecord& list, int index, bool notify) {
  if (list.selection != index) {
    list.selection = index;
    if (isShown(list)) {
      note("select " + nameOf(list) + " " + std::to_string(index) +
           (index >= 0 ? " " + quoted(list.lines[static_cast<size_t>(index)].text) : ""));
    }
  }
  // Combo boxes always notify and list boxes only with LBS_NOTIFY; LBN_SELCHANGE and CBN_SELCHANGE
  // are both 1, so one code serves both.
  bool notifies = list.kind == Kind::ComboBox || (list.style & LBS_NOTIFY);
  if (notify && notifies) {
    sendMessage(list.parent, WM_COMMAND, makeWParam(static_cast<unsigned>(list.id), LBN_SELCHANGE),
                static_cast<intptr_t>(list.handle));
  }
}

// Replaces the whole text rather than inserting; with ES_NUMBER, typing "12a3" leaves "123".
void typeText(WindowRecord& edit, const text::tstring& typed) {
  text::tstring kept;
  for (tchar c : typed) {
    if ((edit.style & ES_NUMBER) && (c < '0' || c > '9')) continue;  // refused, as the edit does
    kept.push_back(c);
  }
  edit.text = kept;
  noteText(edit);
  // EN_CHANGE goes in the high word, so for id 5 the wParam is 0x03000005; it is sent even when
  // the filtered text equals the old one.
  sendMessage(edit.parent, WM_COMMAND, makeWParam(static_cast<unsigned>(edit.id), EN_CHANGE),
              static_cast<intptr_t>(edit.handle));
}

}  // namespace detail

using namespace detail;

// --- resources --------------------------------------------------------------

int loadString(Instance instance, int id, tchar* buffer, int size) {
  // No buffer or no room writes nothing; a missing string still writes an empty terminated text.
  if (instance == nullptr || buffer == nullptr || size <= 0) return 0;
  auto it = instance->strings.find(id);
  if (it == instance->strings.end()) {
    buffer[0] = 0;
    return 0;
  }
  return static_cast<int>(text::copyBounded<tchar>(buffer, static_cast<size_t>(size), it->second));
}

const std::vector<Accelerator>* loadAccelerators(Instance instance, int id) {
  if (instance == nullptr) return nullptr;
  auto it = instance->accelerators.find(id);
  // The pointer refers into the instance's map, so it stays valid only while that Resources record
  // lives.
  return it == instance->accelerators.end() ? nullptr : &it->second;
}

bool hasIcon(Instance instance, int id) {
  return instance != nullptr && std::find(instance->icons.begin(), instance->icons.end(), id) != instance->icons.end();
}

// --- classes and windows ----------------------------------------------------

bool registerClass(const WindowClass& windowClass) {
  if (windowClass.proc == nullptr || windowClass.name.empty()) return false;
  // Built-in class names are refused in any case, such as "Button", so a program class cannot
  // shadow a control.
  if (kindOfClass(windowClass.name) != Kind::Custom) return false;
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  // emplace leaves an existing class in place and answers false for a taken name.
  return gClasses.emplace(windowClass.name, windowClass).second;
}

bool unregisterClass(const tchar* name) {
  if (name == nullptr) return false;
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  return gClasses.erase(name) == 1;
}

Window createWindow(const tchar* className, const tchar* title, unsigned style, int x, int y, int width,
                    int height, Window parent, int id, Instance instance, void* createParam) {
  // The process begins by resolving a procedure for program classes, checking the parent, building
  // the record, noting it, and only then sending WM_CREATE.
  if (className == nullptr) return nullptr;
  text::tstring name(className);
  Kind kind = kindOfClass(name);
  WindowProc proc = nullptr;
  if (kind == Kind::Custom) {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = gClasses.find(name);
    if (it == gClasses.end()) return nullptr;
    proc = it->second.proc;
  }
  // A child needs a live parent; a top-level window ignores `parent` here.
  if ((style & WS_CHILD) && !isWindow(parent)) return nullptr;
  // Only x is tested for CW_USEDEFAULT; width and height are then ignored, and the window covers
  // 0, 0, 240, 320.
  Rect rect = x == CW_USEDEFAULT ? Rect{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT} : Rect{x, y, x + width, y + height};
  Window window = createRecord(name, kind, title, style, rect, parent, id, instance);
  std::shared_ptr<WindowRecord> record = find(window);
  record->proc = proc;
  // Top-level windows count as shown as soon as they exist, so their later changes and controls
  // appear in the transcript.
  if (!(style & WS_CHILD)) {
    record->opened = true;
    note("window " + nameOf(*record) + " " + quoted(record->text));
  } else if (isShown(*record)) {
    note("control " + describeControl(*record));
  }
  // A -1 from WM_CREATE destroys the window through destroyWindow, so the procedure also gets
  // WM_DESTROY before NULL is returned.
  if (proc != nullptr && proc(window, WM_CREATE, 0, reinterpret_cast<intptr_t>(createParam)) == -1) {
    destroyWindow(window);
    return nullptr;
  }
  return window;
}

bool destroyWindow(Window window) {
  // Runs on the owner thread; WM_DESTROY reaches the window while its record and children still
  // exist, before destroyRecord removes them.
  return onOwner(window, 0, [window](WindowRecord& record) -> intptr_t {
           deliver(record, WM_DESTROY, 0, 0);
           if (!(record.style & WS_CHILD) && record.kind == Kind::Custom) note("destroy " + nameOf(record));
           destroyRecord(window);
           return 1;
         }) != 0;
}

bool isWindow(Window window) { return window != nullptr && find(window) != nullptr; }

intptr_t defWindowProc(Window window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  // WM_CLOSE destroys the window; everything else gets the built-in behaviour, as if the procedure
  // had not handled it.
  return onOwner(window, 0, [&](WindowRecord& record) -> intptr_t {
    if (message == WM_CLOSE) {
      destroyWindow(window);
      return 0;
    }
    return builtIn(record, message, wParam, lParam);
  });
}

intptr_t sendMessage(Window window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  return onOwner(window, 0, [&](WindowRecord& record) { return deliver(record, message, wParam, lParam); });
}

// Posting does not wait; a NULL window queues to the caller's own thread, and an unknown window
// answers false.
bool postMessage(Window window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<ThreadQueue> queue;
  if (window == nullptr) {
    queue = queueOf(std::this_thread::get_id());
  } else {
    std::shared_ptr<WindowRecord> record = find(window);
    if (!record) return false;
    queue = queueOf(record->owner);
  }
  std::lock_guard<std::mutex> lock(queue->mutex);
  queue->posted.push_back(Message{window, message, wParam, lParam});
  queue->wake.notify_all();
  return true;
}

// Quit is a flag with a code on the queue rather than a queued message, so it is seen however many
// messages were posted before it.
void postQuitMessage(int exitCode) {
  ThreadQueue& queue = queueOfThisThread();
  std::lock_guard<std::mutex> lock(queue.mutex);
  queue.quit = true;
  queue.quitCode = exitCode;
  queue.wake.notify_all();
}

Window getParent(Window window) {
  return reinterpret_cast<Window>(onOwner(window, 0, [](WindowRecord& r) {
    return reinterpret_cast<intptr_t>(r.parent);
  }));
}

// Answers the first child in creation order with that id; controls without an id share -1 and can
// be found only as the first of them.
Window getDlgItem(Window dialog, int id) {
  return reinterpret_cast<Window>(onOwner(dialog, 0, [id](WindowRecord& r) -> intptr_t {
    for (Window child : r.children) {
      std::shared_ptr<WindowRecord> c = find(child);
      if (c && c->id == id) return reinterpret_cast<intptr_t>(child);
    }
    return 0;
  }));
}

int getDlgCtrlID(Window control) {
  return static_cast<int>(onOwner(control, 0, [](WindowRecord& r) -> intptr_t { return r.id; }));
}

bool setWindowText(Window window, const tchar* newText) {
  return sendMessage(window, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(newText)) != 0;
}

int getWindowText(Window window, tchar* buffer, int size) {
  // The buffer is terminated first, so an unknown window, for which sendMessage answers 0, leaves
  // an empty text.
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  return static_cast<int>(
      sendMessage(window, WM_GETTEXT, static_cast<uintptr_t>(size), reinterpret_cast<intptr_t>(buffer)));
}

bool setDlgItemText(Window dialog, int id, const tchar* newText) {
  return setWindowText(getDlgItem(dialog, id), newText);
}

int getDlgItemText(Window dialog, int id, tchar* buffer, int size) {
  return getWindowText(getDlgItem(dialog, id), buffer, size);
}

text::tstring windowText(Window window) {
  text::tstring out;
  // An unknown window leaves the result empty, the same answer a window with no text gives.
  onOwner(window, 0, [&out](WindowRecord& r) -> intptr_t {
    out = r.text;
    return 1;
  });
  return out;
}

bool enableWindow(Window window, bool enable) {
  return onOwner(window, 0, [enable](WindowRecord& r) -> intptr_t {
           bool was = r.enabled;
           if (was != enable) {
             r.enabled = enable;
             // Only controls note the change; top-level windows and dialogs change without a
             // transcript line.
             if (r.style & WS_CHILD) noteState(r, "enable", enable);
           }
           return was ? 0 : 1;  // like the real call: nonzero when it was disabled
         }) != 0;
}

bool isWindowEnabled(Window window) {
  return onOwner(window, 0, [](WindowRecord& r) -> intptr_t { return r.enabled; }) != 0;
}

bool showWindow(Window window, int command) {
  return onOwner(window, 0, [command](WindowRecord& r) -> intptr_t {
           bool was = r.visible;
           bool show = command != SW_HIDE;
           if (was != show) {
             r.visible = show;
             if (r.style & WS_CHILD) noteState(r, "show", show);
           }
           // Answers whether the window was visible before the call, not whether the call changed
           // anything.
           return was;
         }) != 0;
}

bool isWindowVisible(Window window) {
  return onOwner(window, 0, [](WindowRecord& r) -> intptr_t { return r.visible; }) != 0;
}

bool updateWindow(Window window) { return isWindow(window); }

bool checkDlgButton(Window dialog, int id, int state) {
  Window button = getDlgItem(dialog, id);
  if (button == nullptr) return false;
  // Goes through BM_SETCHECK, so the check is noted but no WM_COMMAND reaches the dialog.
  sendMessage(button, BM_SETCHECK, static_cast<uintptr_t>(state), 0);
  return true;
}

int isDlgButtonChecked(Window dialog, int id) {
  return static_cast<int>(sendMessage(getDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

bool checkRadioButton(Window dialog, int first, int last, int check) {
  if (!isWindow(dialog)) return false;
  // Ids from first to last with no control are skipped; a check outside the range unchecks every
  // button in it.
  for (int id = first; id <= last; ++id) {
    Window button = getDlgItem(dialog, id);
    if (button != nullptr) sendMessage(button, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return true;
}

// Answers the previous value; an unknown window answers 0, the same as an unset slot.
intptr_t setWindowLong(Window window, intptr_t value) {
  return onOwner(window, 0, [value](WindowRecord& r) {
    intptr_t was = r.userData;
    r.userData = value;
    return was;
  });
}

intptr_t getWindowLong(Window window) {
  return onOwner(window, 0, [](WindowRecord& r) { return r.userData; });
}

bool getWindowRect(Window window, Rect* rect) {
  if (rect == nullptr) return false;
  return onOwner(window, 0, [rect](WindowRecord& r) -> intptr_t {
           Rect out = r.rect;
           if (r.style & WS_CHILD) {
             Rect parent;
             // A child's rectangle is relative to its parent and is shifted by the parent's screen
             // rectangle, recursively: a child at 4, 30, 84, 50 under a parent at 10, 20 gives 14,
             // 50, 94, 70.
             if (!getWindowRect(r.parent, &parent)) return 0;
             out = Rect{out.left + parent.left, out.top + parent.top, out.right + parent.left,
                        out.bottom + parent.top};
           }
           *rect = out;
           return 1;
         }) != 0;
}

bool getClientRect(Window window, Rect* rect) {
  if (rect == nullptr) return false;
  return onOwner(window, 0, [rect](WindowRecord& r) -> intptr_t {
           *rect = Rect{0, 0, r.rect.width(), r.rect.height()};
           return 1;
         }) != 0;
}

bool moveWindow(Window window, int x, int y, int width, int height) {
  return onOwner(window, 0, [=](WindowRecord& r) -> intptr_t {
           // Sets position and size at once, with no transcript line and no message to the window.
           r.rect = Rect{x, y, x + width, y + height};
           return 1;
         }) != 0;
}

bool moveWindowTo(Window window, int x, int y) {
  return onOwner(window, 0, [=](WindowRecord& r) -> intptr_t {
           // Keeps the width and height: a 100 by 20 rectangle moved to 5, 6 becomes 5, 6, 105,
           // 26.
           r.rect = Rect{x, y, x + r.rect.width(), y + r.rect.height()};
           return 1;
         }) != 0;
}

// Every window gets the same fixed metrics; the handle is not looked up.
TextMetrics getTextMetrics(Window window) { return TextMetrics{FONT_HEIGHT, FONT_AVERAGE_CHAR_WIDTH, 0}; }

bool beginPaint(Window window) { return isWindow(window); }
void endPaint(Window window) {}

// --- the command bar ----------------------------------------------------------

enum { COMMAND_BAR_HEIGHT = 26 };

// The bar is a child spanning the screen width at the top of its parent; it gets no WM_CREATE and
// writes no transcript line when made.
Window commandBarCreate(Instance instance, Window parent, int id) {
  if (!isWindow(parent)) return nullptr;
  Window bar = createRecord(T("CommandBar"), Kind::CommandBar, T(""), WS_CHILD | WS_VISIBLE,
                            Rect{0, 0, SCREEN_WIDTH, COMMAND_BAR_HEIGHT}, parent, id, instance);
  return bar;
}

bool commandBarInsertMenubar(Window bar, Instance instance, int menuId, int position) {
  if (instance == nullptr) return false;
  auto it = instance->menus.find(menuId);
  if (it == instance->menus.end()) return false;
  // The bar keeps a pointer into the instance's menu map, so the Resources record must outlive the
  // bar.
  const std::vector<MenuItem>* menu = &it->second;
  return onOwner(bar, 0, [menu](WindowRecord& r) -> intptr_t {
           // Any other window answers 0 and its menu stays unset.
           if (r.kind != Kind::CommandBar) return 0;
           r.menu = menu;
           std::string line = "menu " + nameOf(r);
           for (const MenuItem& popup : *menu) line += " " + quoted(popup.text);
           note(line);
           return 1;
         }) != 0;
}

bool commandBarAddAdornments(Window bar) {
  return onOwner(bar, 0, [](WindowRecord& r) -> intptr_t {
           r.adornments = true;
           // The flag is set before the kind is checked; the answer is true only for a command
           // bar.
           return r.kind == Kind::CommandBar;
         }) != 0;
}

bool commandBarShow(Window bar, bool show) {
  if (!isWindow(bar)) return false;
  // Goes through showWindow, so showing or hiding the bar notes a "show" line when its parent
  // chain is shown.
  showWindow(bar, show ? SW_SHOW : SW_HIDE);
  return true;
}

// A fixed height for every live bar, whether or not it is visible or has a menu.
int commandBarHeight(Window bar) { return isWindow(bar) ? COMMAND_BAR_HEIGHT : 0; }

}  // namespace ui
