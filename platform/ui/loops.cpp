// The loops of the headless window system: the message loop, modal dialogs
// from templates and message boxes. Every loop serves the calls sent to its
// thread, then its posted messages, and at its idle point runs the driver.
#include <chrono>

#include "platform/ui/driver.h"
#include "platform/ui/internal.h"

namespace ui {
namespace detail {
namespace {

// How long an idle loop sleeps before it looks at the driver again when
// nothing wakes it.
constexpr std::chrono::milliseconds kIdleWait{20};

// Serves the calls other threads sent to this thread; true when there was one.
bool serveSent() {
  // Serves one call per invocation; the caller's loop comes back for more.
  ThreadQueue& queue = queueOfThisThread();
  std::shared_ptr<SentCall> call;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.sent.empty()) return false;
    call = queue.sent.front();
    queue.sent.pop_front();
  }
  // Runs without the queue lock, because the call may post or send to this thread.
  intptr_t result = call->fn();
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    call->result = result;
    // Result and done are set under the lock, then waiting threads are woken, so no waiter reads a
    // half-written result.
    call->done = true;
  }
  queue.wake.notify_all();
  markActivity();
  return true;
}

// Takes posted messages first in, first out.
bool popPosted(Message* message) {
  ThreadQueue& queue = queueOfThisThread();
  std::lock_guard<std::mutex> lock(queue.mutex);
  if (queue.posted.empty()) return false;
  *message = queue.posted.front();
  queue.posted.pop_front();
  return true;
}

void waitForWork() {
  ThreadQueue& queue = queueOfThisThread();
  std::unique_lock<std::mutex> lock(queue.mutex);
  // The 20 ms bound lets time-outs and failures advance even when nothing wakes the thread.
  queue.wake.wait_for(lock, kIdleWait, [&] { return !queue.posted.empty() || !queue.sent.empty() || queue.quit; });
}

// The keys a dialog takes for itself: Escape is Cancel, Enter the default
// button.
bool dialogKey(Window dialog, const Message& message) {
  if (message.message != WM_KEYDOWN) return false;
  // Only keys aimed at the dialog itself or a direct child are taken.
  if (message.window != dialog && getParent(message.window) != dialog) return false;
  int command;
  if (message.wParam == VK_ESCAPE) {
    command = IDCANCEL;
  } else if (message.wParam == VK_RETURN) {
    command = IDOK;
  } else {
    return false;
  }
  // Sent at once, with the button's handle as lParam, as though the user had pressed that button.
  // The key is then consumed.
  sendMessage(dialog, WM_COMMAND, makeWParam(static_cast<unsigned>(command), BN_CLICKED),
              reinterpret_cast<intptr_t>(getDlgItem(dialog, command)));
  return true;
}

bool ended(Window modal) {
  std::shared_ptr<WindowRecord> record = find(modal);
  // A modal window whose record is gone counts as ended, so its loop cannot spin forever.
  return !record || record->ended;
}

// Runs the loop of one modal window until it has ended.
void runModal(Window modal) {
  modalStack().push_back(modal);
  // Each pass does one thing, in a fixed order: sent calls, then one posted message, then the
  // failure check, then the driver, and only when none of these acted, a short wait.
  while (!ended(modal)) {
    if (serveSent()) continue;
    Message message;
    if (popPosted(&message)) {
      markActivity();
      if (!dialogKey(modal, message)) dispatchMessage(message);
      continue;
    }
    if (driverAborted()) {
      // A failed script ends the loop as the user's Cancel would.
      if (std::shared_ptr<WindowRecord> record = find(modal)) {
        // Message boxes take their last button, for example no for yes-no and OK for an OK box.
        // endModal sets ended, so the loop exits on its next check.
        endModal(*record, record->kind == Kind::MessageBox ? boxButtons(record->boxFlags).back() : IDCANCEL);
      }
      continue;
    }
    if (driverIdle(modal)) continue;
    waitForWork();
  }
  // The modal stack stays balanced because a nested loop always finishes before its outer loop's
  // pass continues.
  modalStack().pop_back();
}

// Names must match exactly and in upper case. Anything else becomes a custom window.
Kind kindOfControl(const std::string& className) {
  if (className == "STATIC") return Kind::Static;
  if (className == "BUTTON") return Kind::Button;
  if (className == "EDIT") return Kind::Edit;
  if (className == "LISTBOX") return Kind::ListBox;
  if (className == "COMBOBOX") return Kind::ComboBox;
  return Kind::Custom;
}

int runBox(Window owner, const tchar* boxText, const tchar* caption, unsigned flags) {
  Window box = createRecord(T("#box"), Kind::MessageBox, boxText, WS_VISIBLE, Rect{}, owner, 0, nullptr);
  std::shared_ptr<WindowRecord> record = find(box);
  record->caption = caption != nullptr ? caption : T("");
  record->boxFlags = flags;
  // Set before the note, so endModal writes the box's "answer" line when it ends.
  record->opened = true;
  note(describeBox(*record));
  runModal(box);
  // The local shared_ptr keeps the result readable until the record is destroyed.
  intptr_t result = record->result;
  destroyRecord(box);
  return static_cast<int>(result);
}

void noteEnd(const WindowRecord& record) {
  // For example, "answer box 7" for a box or "end 100 1" for dialog 100.
  note((record.kind == Kind::MessageBox ? "answer " : "end ") + nameOf(record) + " " + std::to_string(record.result));
}

}  // namespace

void endModal(WindowRecord& record, intptr_t result) {
  record.ended = true;
  record.result = result;
  // A dialog that ends in its initialization shows its end after itself.
  if (record.opened) noteEnd(record);
}

std::vector<Window>& modalStack() {
  // One stack per thread, matching the per-thread loops.
  thread_local std::vector<Window> stack;
  return stack;
}

}  // namespace detail

using namespace detail;

bool getMessage(Message* message) {
  ThreadQueue& queue = queueOfThisThread();
  for (;;) {
    // Sent calls are served before posted messages, both here and in runModal.
    if (serveSent()) continue;
    if (popPosted(message)) {
      markActivity();
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      if (queue.quit) {
        // The quit request is used up, so a later loop on this thread starts fresh.
        queue.quit = false;
        *message = Message{nullptr, WM_QUIT, static_cast<uintptr_t>(queue.quitCode), 0};
        return false;
      }
    }
    if (driverAborted()) {
      // A failure is not used up: each later call writes "quit 1" and answers WM_QUIT with code 1
      // again.
      note("quit 1");
      *message = Message{nullptr, WM_QUIT, 1, 0};
      return false;
    }
    if (driverIdle(nullptr)) continue;
    waitForWork();
  }
}

// Always answers false; key messages reach windows untranslated.
bool translateMessage(const Message& message) { return false; }

intptr_t dispatchMessage(const Message& message) {
  // Messages posted to the thread rather than a window are dropped.
  if (message.window == nullptr) return 0;
  return sendMessage(message.window, message.message, message.wParam, message.lParam);
}

bool translateAccelerator(Window window, const std::vector<Accelerator>* table, const Message& message) {
  if (table == nullptr || !isWindow(window)) return false;
  // The alt flag comes from the SYS message types. WM_CHAR and WM_SYSCHAR carry characters, and
  // key-down messages carry virtual keys.
  bool alt = message.message == WM_SYSKEYDOWN || message.message == WM_SYSCHAR;
  bool virtualKey = message.message == WM_SYSKEYDOWN || message.message == WM_KEYDOWN;
  if (!virtualKey && message.message != WM_SYSCHAR && message.message != WM_CHAR) return false;
  for (const Accelerator& entry : *table) {
    // The first entry matching alt, kind and key wins. The 1 in the high word marks the command as
    // coming from an accelerator.
    if (entry.alt == alt && entry.virtualKey == virtualKey && entry.key == message.wParam) {
      sendMessage(window, WM_COMMAND, makeWParam(static_cast<unsigned>(entry.command), 1), 0);
      return true;
    }
  }
  return false;
}

intptr_t dialogBox(Instance instance, int templateId, Window owner, DialogProc proc, intptr_t param) {
  // An unknown instance or template id answers -1 without creating anything.
  if (instance == nullptr) return -1;
  auto found = instance->dialogs.find(templateId);
  if (found == instance->dialogs.end()) return -1;
  const DialogTemplate& dialogTemplate = found->second;
  Rect at = dialogTemplate.rect;
  Rect ownerRect;
  // Template coordinates are offset by the owner's rectangle when it has one.
  if (getWindowRect(owner, &ownerRect)) {
    at = Rect{at.left + ownerRect.left, at.top + ownerRect.top, at.right + ownerRect.left, at.bottom + ownerRect.top};
  }
  unsigned style = WS_VISIBLE | (dialogTemplate.caption.empty() ? 0u : WS_CAPTION);
  Window dialog = createRecord(T("#dialog"), Kind::Dialog, dialogTemplate.caption.c_str(), style, at, owner, 0,
                               instance);
  std::shared_ptr<WindowRecord> record = find(dialog);
  record->templateId = templateId;
  record->dialogProc = proc;
  record->exStyle = dialogTemplate.exStyle;
  for (const ControlTemplate& control : dialogTemplate.controls) {
    unsigned controlStyle = control.style | WS_CHILD | (control.hidden ? 0u : WS_VISIBLE);
    Window child = createRecord(text::fromNarrow(control.className), kindOfControl(control.className),
                                control.text.c_str(), controlStyle, control.rect, dialog, control.id, instance);
    find(child)->exStyle = control.exStyle;
  }
  // The owner is disabled while the dialog runs, and enabled again only if it was enabled before.
  bool ownerWasEnabled = isWindowEnabled(owner);
  if (ownerWasEnabled) enableWindow(owner, false);
  // Initialization runs before the dialog is written to the transcript, so the lines show the
  // state it leaves.
  deliver(*record, WM_INITDIALOG, 0, param);
  {
    // Shown as it stands after its initialization, also when that ended it.
    std::string dump = "dialog " + nameOf(*record) + " " + quoted(record->text);
    dump += " at " + std::to_string(record->rect.left) + "," + std::to_string(record->rect.top);
    if (record->exStyle & WS_EX_CAPTIONOKBTN) dump += " caption-ok";
    note(dump);
    for (Window child : record->children) {
      if (std::shared_ptr<WindowRecord> c = find(child)) note("  " + describeControl(*c));
    }
    record->opened = true;
    if (record->ended) noteEnd(*record);
  }
  runModal(dialog);
  intptr_t result = record->result;
  destroyRecord(dialog);
  if (ownerWasEnabled) enableWindow(owner, true);
  return result;
}

bool endDialog(Window dialog, intptr_t result) {
  return onOwner(dialog, 0, [result](WindowRecord& record) -> intptr_t {
           // Answers 0 for anything that is not a dialog or has already ended, so only the first
           // end counts.
           if (record.kind != Kind::Dialog || record.ended) return 0;
           endModal(record, result);
           return 1;
         }) != 0;
}

int dialogTemplateId(Window dialog) {
  // An unknown window gives 0.
  return static_cast<int>(onOwner(dialog, 0, [](WindowRecord& record) -> intptr_t { return record.templateId; }));
}

int messageBox(Window owner, const tchar* boxText, const tchar* caption, unsigned flags) {
  std::shared_ptr<WindowRecord> ownerRecord = find(owner);
  // A box with no known owner runs on the calling thread, owned by no window.
  if (!ownerRecord) return runBox(nullptr, boxText, caption, flags);
  // The box runs on the owner's thread, whose loops serve it.
  return static_cast<int>(onOwner(owner, IDCANCEL, [&](WindowRecord& record) -> intptr_t {
    return runBox(handleOf(record), boxText, caption, flags);
  }));
}

}  // namespace ui
