// The driver's script and steps, and the transcript; see driver.h. The
// script's format is in README.md.
#include "platform/ui/driver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/ui/internal.h"

namespace ui {
namespace detail {
namespace {

// The steady clock is used so that step time-outs do not jump when the wall clock is changed.
typedef std::chrono::steady_clock Clock;

// How long a step may wait for its moment unless the script says otherwise.
constexpr int kDefaultTimeoutSeconds = 10;

// One parsed script line. Which fields hold data depends on the command, as parseStep fills them.
struct Step {
  std::string line;     // as written, for the transcript
  std::string command;  // menu, click, type, select, answer, key, wait, dialog, timeout
  std::string target;   // control reference, button, key, number
  std::string value;    // text of type, select and wait
  int seconds = 0;      // wait's and timeout's seconds
};

// Guards every driver global from gSteps to gFailure. It is a plain mutex, so no driver function
// may hold it while window code runs, because that code can re-enter the driver through a nested
// loop.
std::mutex gDriverMutex;
std::vector<Step> gSteps;
// Index of the next step to attempt. The script is done once it reaches gSteps.size().
size_t gNext = 0;
// When the current step became current. Its time-out counts from here.
Clock::time_point gStepStart = Clock::now();
// Last time a loop served a message or sent call. Only the end-of-script time-out uses it.
Clock::time_point gLastActivity = Clock::now();
int gTimeoutSeconds = kDefaultTimeoutSeconds;
// Empty while the driver is healthy. The first failure is kept, and later ones are dropped.
std::string gFailure;

// A separate lock, so that note can be called while no driver state is locked, and from any
// thread.
std::mutex gTranscriptMutex;
std::string gTranscript;
FILE* gTranscriptFile = nullptr;

// strtol with base 0 also accepts a 0x prefix and leading blanks. Trailing characters make it
// fail, so "12a" fails and "0x10" gives 16. The empty check keeps "" from parsing as 0.
bool parseInt(const std::string& s, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end != 0) return false;
  *out = static_cast<int>(v);
  return true;
}

// Splits off the first blank-separated word of rest.
std::string word(std::string& rest) {
  // Only the space character separates words; tabs stay inside a word.
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return "";
  }
  size_t end = rest.find(' ', start);
  std::string w = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // Exactly one separator after the word is dropped. For "type 1/3  hi", rest becomes " hi", and
  // that text is what type gets.
  rest = end == std::string::npos ? "" : rest.substr(end + 1);
  return w;
}

// Fills step from one trimmed, non-comment line. It sets error and answers false on the first
// problem. The target's form is checked only for menu and dialog; control references are checked
// only when the step runs.
bool parseStep(const std::string& line, Step* step, std::string* error) {
  std::string rest = line;
  step->line = line;
  step->command = word(rest);
  const std::string& c = step->command;
  if (c == "menu" || c == "click" || c == "answer" || c == "key" || c == "dialog") {
    step->target = word(rest);
    if (step->target.empty() || !rest.empty()) return (*error = "'" + c + "' takes one argument"), false;
  } else if (c == "type" || c == "select") {
    step->target = word(rest);
    // The rest of the line is the text, spaces included. It may be empty for type.
    step->value = rest;
    if (step->target.empty()) return (*error = "'" + c + "' needs a control"), false;
    if (c == "select" && step->value.empty()) return (*error = "'select' needs the line's beginning"), false;
  } else if (c == "wait") {
    step->target = word(rest);
    std::string seconds = word(rest);
    // An empty text is found in any text, so "wait 1/7 5" waits only for the control to exist.
    step->value = rest;
    if (!parseInt(seconds, &step->seconds) || step->seconds <= 0) {
      return (*error = "'wait' takes a control, seconds and a text"), false;
    }
  } else if (c == "timeout") {
    if (!parseInt(word(rest), &step->seconds) || step->seconds <= 0 || !rest.empty()) {
      return (*error = "'timeout' takes seconds"), false;
    }
  } else {
    return (*error = "unknown step '" + c + "'"), false;
  }
  int number;
  // Menu and dialog targets must be whole numbers. Attempt later reads them with atoi.
  if ((c == "menu" || c == "dialog") && !parseInt(step->target, &number)) {
    return (*error = "'" + c + "' takes a number"), false;
  }
  return true;
}

// Only the first call records a reason and writes a "! " line. The note is outside the driver
// lock, so a later call returns early without writing.
void fail(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(gDriverMutex);
    if (!gFailure.empty()) return;
    gFailure = why;
  }
  note("! " + why);
}

// The window a control reference without a prefix is looked up in: the
// innermost modal window, else the newest top-level window of the thread.
Window contextWindow(Window modal) {
  if (modal != nullptr) return modal;
  Window newest = nullptr;
  // windowsOfThisThread lists the oldest first, so the last match is the newest.
  for (Window w : windowsOfThisThread()) {
    std::shared_ptr<WindowRecord> r = find(w);
    if (r && r->kind == Kind::Custom && !(r->style & WS_CHILD)) newest = w;
  }
  return newest;
}

// "<id>", "<dialog id>/<id>" or "<class name>/<id>".
Window resolveControl(const std::string& reference, Window modal) {
  Window container = contextWindow(modal);
  std::string idText = reference;
  size_t slash = reference.find('/');
  if (slash != std::string::npos) {
    std::string prefix = reference.substr(0, slash);
    idText = reference.substr(slash + 1);
    container = nullptr;
    int templateId = 0;
    bool isDialog = parseInt(prefix, &templateId);
    for (Window w : windowsOfThisThread()) {
      std::shared_ptr<WindowRecord> r = find(w);
      if (!r || (r->style & WS_CHILD)) continue;
      if (isDialog ? (r->kind == Kind::Dialog && r->templateId == templateId)
                   : (r->kind == Kind::Custom && text::toNarrow(r->className) == prefix)) {
        container = w;
      }
    }
  }
  int id;
  if (container == nullptr || !parseInt(idText, &id)) return nullptr;
  return getDlgItem(container, id);
}

// True when the user could reach the control now: it and its window are
// enabled and visible, and its window is the innermost modal one.
bool reachable(const WindowRecord& control, Window modal) {
  if (!control.enabled || !control.visible) return false;
  std::shared_ptr<WindowRecord> parent = find(control.parent);
  if (!parent || !parent->enabled) return false;
  // While a modal window runs, only its own controls count. Otherwise the parent must be a custom
  // top-level window, so controls of dialogs are not reachable from the message loop.
  return modal == nullptr ? parent->kind == Kind::Custom : control.parent == modal;
}

// Maps a button name or a number to a button id. Any other word gives 0, which attempt then finds
// in no box's buttons.
int buttonOf(const std::string& name) {
  static const std::pair<const char*, int> names[] = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                      {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                                      {"no", IDNO}};
  for (const auto& [n, id] : names) {
    if (name == n) return id;
  }
  int id = 0;
  return parseInt(name, &id) ? id : 0;
}

bool menuHas(const std::vector<MenuItem>& items, int id) {
  for (const MenuItem& item : items) {
    // Searches submenus recursively. Id 0 never matches.
    if ((item.id == id && id != 0) || menuHas(item.items, id)) return true;
  }
  return false;
}

// The top-level window whose command bar holds the menu command.
Window menuOwner(int command) {
  // The oldest command bar that holds the command wins. The answer is its parent, the window that
  // gets WM_COMMAND.
  for (Window w : windowsOfThisThread()) {
    std::shared_ptr<WindowRecord> r = find(w);
    if (r && r->kind == Kind::CommandBar && r->menu != nullptr && menuHas(*r->menu, command)) return r->parent;
  }
  return nullptr;
}

typedef std::function<void()> Action;

// What the step does now, or nothing when it cannot be done yet.
Action attempt(const Step& step, Window modal) {
  const std::string& c = step.command;
  if (c == "timeout") {
    int seconds = step.seconds;
    // The new time-out applies from the next step on, because driverIdle has already moved on when
    // this runs.
    return [seconds] {
      std::lock_guard<std::mutex> lock(gDriverMutex);
      gTimeoutSeconds = seconds;
    };
  }
  if (c == "menu") {
    int command = std::atoi(step.target.c_str());
    Window owner = menuOwner(command);
    // Menus are out of reach while any modal window runs. The command is posted, so the owner's
    // loop handles it after the step is recorded.
    if (modal != nullptr || owner == nullptr || !isWindowEnabled(owner)) return nullptr;
    return [owner, command] { postMessage(owner, WM_COMMAND, makeWParam(static_cast<unsigned>(command), 0), 0); };
  }
  if (c == "dialog") {
    int id = std::atoi(step.target.c_str());
    if (modal == nullptr || dialogTemplateId(modal) != id) return nullptr;
    // A check step only: it succeeds once the innermost modal window is the dialog with that
    // template id.
    return [] {};
  }
  if (c == "answer") {
    std::shared_ptr<WindowRecord> box = find(modal);
    int answer = buttonOf(step.target);
    if (!box || box->kind != Kind::MessageBox) return nullptr;
    std::vector<int> buttons = boxButtons(box->boxFlags);
    // Answers only a button the box offers. "answer retry" on a yes-no box waits until it times
    // out.
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) return nullptr;
    return [box, answer] { endModal(*box, answer); };
  }
  if (c == "key") {
    std::string key = step.target;
    std::shared_ptr<WindowRecord> box = find(modal);
    if (box && box->kind == Kind::MessageBox) {
      std::vector<int> buttons = boxButtons(box->boxFlags);
      int answer;
      if (key == "escape") {
        // Escape answers a one-button box with its button and otherwise needs a Cancel button. On
        // a yes-no box it waits until it times out.
        if (buttons.size() > 1 && std::find(buttons.begin(), buttons.end(), IDCANCEL) == buttons.end()) return nullptr;
        answer = buttons.size() == 1 ? buttons[0] : IDCANCEL;
      } else if (key == "enter") {
        // The default-button field selects buttons[index]. An index past the end falls back to the
        // first button, so default 3 on a yes-no box answers yes.
        size_t index = (box->boxFlags & MB_DEFMASK) >> 8;
        answer = buttons[index < buttons.size() ? index : 0];
      } else {
        return nullptr;
      }
      return [box, answer] { endModal(*box, answer); };
    }
    Window target = contextWindow(modal);
    if (target == nullptr) return nullptr;
    Message message{target, WM_KEYDOWN, 0, 0};
    if (key == "escape") {
      message.wParam = VK_ESCAPE;
    } else if (key == "enter") {
      message.wParam = VK_RETURN;
    } else if (key == "alt+f4") {
      message.message = WM_SYSKEYDOWN;
      message.wParam = VK_F4;
    } else if (key.size() == 5 && key.compare(0, 4, "alt+") == 0) {
      message.message = WM_SYSCHAR;
      message.wParam = static_cast<unsigned char>(key[4]);
    } else {
      return nullptr;
    }
    return [message] { postMessage(message.window, message.message, message.wParam, message.lParam); };
  }
  Window control = resolveControl(step.target, modal);
  std::shared_ptr<WindowRecord> record = find(control);
  // This fallback applies only when no control with id 1 exists. It is checked before
  // reachability, and it sends WM_COMMAND at once instead of posting it.
  if (!record && c == "click" && step.target == "1") {
    // The OK button in a dialog's caption stands for a control with id 1.
    std::shared_ptr<WindowRecord> dialog = find(modal);
    if (dialog && dialog->kind == Kind::Dialog && (dialog->exStyle & WS_EX_CAPTIONOKBTN)) {
      return [modal] { sendMessage(modal, WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0); };
    }
  }
  if (!record) return nullptr;
  // Waiting needs only the record, not reachability. A hidden or disabled control's text still
  // counts.
  if (c == "wait") {
    if (record->text.find(text::fromNarrow(step.value)) == text::tstring::npos) return nullptr;
    return [] {};
  }
  if (!reachable(*record, modal)) return nullptr;
  if (c == "click") {
    if (record->kind != Kind::Button) return nullptr;
    // The shared_ptr captured here keeps the record alive until the action runs.
    return [record] { clickButton(*record); };
  }
  if (c == "type") {
    if (record->kind != Kind::Edit || (record->style & ES_READONLY)) return nullptr;
    text::tstring typed = text::fromNarrow(step.value);
    return [record, typed] { typeText(*record, typed); };
  }
  // select: the first line that begins with the text, or "#<index>".
  if (record->kind != Kind::ListBox && record->kind != Kind::ComboBox) return nullptr;
  int index = -1;
  if (step.value.size() > 1 && step.value[0] == '#') {
    if (!parseInt(step.value.substr(1), &index) || index < 0 || index >= static_cast<int>(record->lines.size())) {
      return nullptr;
    }
  } else {
    text::tstring beginning = text::fromNarrow(step.value);
    for (size_t i = 0; i < record->lines.size() && index < 0; ++i) {
      // compare fails on lines shorter than the text, so "Re" matches "Red" but not "R". The loop
      // stops at the first match.
      if (record->lines[i].text.compare(0, beginning.size(), beginning) == 0) index = static_cast<int>(i);
    }
    if (index < 0) return nullptr;
  }
  return [record, index] { selectLine(*record, index, true); };
}

// Escapes the five characters that would break a quoted transcript value. Every other character is
// converted to narrow text on its own.
std::string escapeFor(tchar c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\n': return "\\n";
  }
  return text::toNarrow(text::tstring_view(&c, 1));
}

}  // namespace

std::string quoted(const text::tstring& t, bool masked) {
  std::string out = "\"";
  // Masking writes one '*' per character, so the length shows but the content does not.
  for (tchar c : t) out += masked ? "*" : escapeFor(c);
  return out + "\"";
}

std::string nameOf(const WindowRecord& record) {
  if (record.style & WS_CHILD) {
    std::shared_ptr<WindowRecord> parent = find(record.parent);
    // Builds "<parent>/<id>" recursively, for example "100/1001". A child whose parent is gone
    // shows "?".
    return (parent ? nameOf(*parent) : std::string("?")) + "/" + std::to_string(record.id);
  }
  if (record.kind == Kind::Dialog) return std::to_string(record.templateId);
  if (record.kind == Kind::MessageBox) return "box";
  return text::toNarrow(record.className);
}

std::string describeControl(const WindowRecord& r) {
  std::string kind = "window";
  // The button type mask is applied to statics too, and compared with SS_ICON there.
  unsigned type = r.style & BS_TYPEMASK;
  switch (r.kind) {
    case Kind::Static:
      kind = type == SS_ICON ? "icon" : "static";
      break;
    case Kind::Button:
      kind = type == BS_DEFPUSHBUTTON                                ? "default-button"
             : type == BS_CHECKBOX || type == BS_AUTOCHECKBOX       ? "check"
             : type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ? "radio"
             : type == BS_GROUPBOX                                  ? "group"
                                                                    : "button";
      break;
    case Kind::Edit: kind = "edit"; break;
    case Kind::ListBox: kind = "list"; break;
    case Kind::ComboBox: kind = "combo"; break;
    case Kind::CommandBar: kind = "commandbar"; break;
    default: break;
  }
  // For example, a password edit gives 100/1001 edit "***" password.
  std::string line = nameOf(r) + " " + kind + " " + quoted(r.text, r.kind == Kind::Edit && (r.style & ES_PASSWORD));
  auto flag = [&line](bool on, const char* name) {
    if (on) line += std::string(" ") + name;
  };
  if (r.kind == Kind::Edit) {
    flag(r.style & ES_READONLY, "read-only");
    flag(r.style & ES_PASSWORD, "password");
    flag(r.style & ES_NUMBER, "digits");
    flag(r.style & ES_MULTILINE, "multiline");
  }
  if (r.kind == Kind::ListBox) {
    flag(r.style & LBS_SORT, "sorted");
    flag(r.style & LBS_USETABSTOPS, "tab-stops");
    flag(r.style & LBS_NOTIFY, "notify");
  }
  if (r.kind == Kind::ComboBox) flag(r.style & CBS_SORT, "sorted");
  flag(r.style & WS_VSCROLL, "vscroll");
  flag(r.exStyle & WS_EX_CLIENTEDGE, "sunken");
  flag(r.check == BST_CHECKED, "checked");
  flag(!r.enabled, "disabled");
  flag(!r.visible, "hidden");
  // Each list or combo line follows on its own line, indented four spaces and numbered from 0.
  for (size_t i = 0; i < r.lines.size(); ++i) line += "\n    line " + std::to_string(i) + " " + quoted(r.lines[i].text);
  return line;
}

// The order here is the order of the box's buttons. The Enter key and runModal's failure answer,
// which is the last entry, both depend on it.
std::vector<int> boxButtons(unsigned flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
  }
  // Any unknown type offers OK alone.
  return {IDOK};
}

std::string describeBox(const WindowRecord& box) {
  static const char* const buttons[] = {"ok", "ok-cancel", "abort-retry-ignore", "yes-no-cancel", "yes-no",
                                        "retry-cancel"};
  static const char* const icons[] = {"", " stop", " question", " exclamation", " information"};
  unsigned type = box.boxFlags & MB_TYPEMASK;
  unsigned icon = (box.boxFlags & MB_ICONMASK) >> 4;
  char flags[16];
  std::snprintf(flags, sizeof flags, "0x%X", box.boxFlags);
  // Out-of-range type or icon fields print "?" instead of indexing past the tables.
  std::string line = "box " + quoted(box.caption) + " " + quoted(box.text) + " flags " + flags + " " +
                     (type < 6 ? buttons[type] : "?") + (icon < 5 ? icons[icon] : " ?");
  // The default button is shown counting from 1, so field 1 prints default-2.
  if (box.boxFlags & MB_DEFMASK) line += " default-" + std::to_string(((box.boxFlags & MB_DEFMASK) >> 8) + 1);
  if (box.boxFlags & MB_RTLREADING) line += " rtl-reading";
  if (box.boxFlags & MB_RIGHT) line += " right";
  std::shared_ptr<WindowRecord> owner = find(box.parent);
  if (owner) line += " owner " + nameOf(*owner);
  return line;
}

void note(const std::string& line) {
  std::lock_guard<std::mutex> lock(gTranscriptMutex);
  gTranscript += line;
  gTranscript += '\n';
  // Each line is flushed at once, so the file holds everything up to an abrupt end.
  if (gTranscriptFile != nullptr) {
    std::fputs(line.c_str(), gTranscriptFile);
    std::fputc('\n', gTranscriptFile);
    std::fflush(gTranscriptFile);
  }
}

// Pushes back only the end-of-script time-out. Step time-outs still count from gStepStart.
void markActivity() {
  std::lock_guard<std::mutex> lock(gDriverMutex);
  gLastActivity = Clock::now();
}

bool driverAborted() {
  std::lock_guard<std::mutex> lock(gDriverMutex);
  return !gFailure.empty();
}

// Copies the current step under the lock and decides the time-outs there. It then attempts the
// step unlocked, because the action can open a dialog whose loop calls driverIdle again. A default
// Step with an empty command means the script has ended.
bool driverIdle(Window modal) {
  Step step;
  {
    std::lock_guard<std::mutex> lock(gDriverMutex);
    if (!gFailure.empty()) return false;
    Clock::time_point now = Clock::now();
    if (gNext >= gSteps.size()) {
      // After the last step, a loop still waiting fails only once neither activity nor the last
      // step has happened for the time-out.
      if (now - std::max(gLastActivity, gStepStart) < std::chrono::seconds(gTimeoutSeconds)) return false;
    } else {
      step = gSteps[gNext];
      // A wait step uses its own seconds instead of the time-out setting.
      int seconds = step.command == "wait" ? step.seconds : gTimeoutSeconds;
      if (now - gStepStart >= std::chrono::seconds(seconds)) step.command = "timed-out";
    }
  }
  if (step.command.empty()) {
    fail("the script ended while a loop waited for the user");
    return false;
  }
  if (step.command == "timed-out") {
    fail("step timed out: " + step.line);
    return false;
  }
  Action action = attempt(step, modal);
  if (!action) return false;
  {
    std::lock_guard<std::mutex> lock(gDriverMutex);
    // Moves on before running the action, so a loop nested inside the action attempts the next
    // step, not this one again.
    ++gNext;
    gStepStart = Clock::now();
  }
  // The "> " line comes before the action, so the step precedes its effects in the transcript.
  note("> " + step.line);
  action();
  return true;
}

}  // namespace detail

using namespace detail;

// Line numbers count every line, blank and comment lines included. A parse error returns before
// the driver's state is touched.
bool setScript(std::string_view script, std::string* error) {
  std::vector<Step> steps;
  std::istringstream in{std::string(script)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Strips a CR, so script files with CRLF line ends parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    Step step;
    std::string why;
    if (!parseStep(line.substr(start), &step, &why)) {
      if (error != nullptr) *error = "script line " + std::to_string(number) + ": " + why;
      return false;
    }
    steps.push_back(step);
  }
  std::lock_guard<std::mutex> lock(gDriverMutex);
  gSteps = steps;
  gNext = 0;
  // A new script restarts both clocks, the time-out and the failure.
  gStepStart = gLastActivity = Clock::now();
  gTimeoutSeconds = kDefaultTimeoutSeconds;
  gFailure.clear();
  return true;
}

bool setUpFromEnvironment(std::string* error) {
  // The transcript is set up first. A failure there returns before the script is read.
  const char* transcriptPath = std::getenv("TELVAR_UI_TRANSCRIPT");
  if (transcriptPath != nullptr && !setTranscriptFile(transcriptPath)) {
    if (error != nullptr) *error = std::string("cannot write the transcript ") + transcriptPath;
    return false;
  }
  const char* scriptPath = std::getenv("TELVAR_UI_SCRIPT");
  // Without a script every waiting loop fails once the default time-out passes.
  if (scriptPath == nullptr) return setScript("", error);
  // Binary mode keeps CRs for setScript to strip.
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = std::string("cannot read the script ") + scriptPath;
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  return setScript(all.str(), error);
}

std::string driverFailure() {
  std::lock_guard<std::mutex> lock(gDriverMutex);
  return gFailure;
}

bool scriptDone() {
  std::lock_guard<std::mutex> lock(gDriverMutex);
  return gNext >= gSteps.size();
}

std::string transcript() {
  std::lock_guard<std::mutex> lock(gTranscriptMutex);
  return gTranscript;
}

void transcriptLine(std::string_view line) { note(std::string(line)); }

bool setTranscriptFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(gTranscriptMutex);
  // Standard output is never closed; any other earlier file is.
  if (gTranscriptFile != nullptr && gTranscriptFile != stdout) std::fclose(gTranscriptFile);
  gTranscriptFile = nullptr;
  // An empty path leaves the transcript in memory only, and counts as success.
  if (path.empty()) return true;
  // "w" truncates an existing file.
  gTranscriptFile = path == "-" ? stdout : std::fopen(path.c_str(), "w");
  return gTranscriptFile != nullptr;
}

void resetSession() {
  // Destroys the records only. No messages are sent, so no window procedure runs.
  for (Window w : windowsOfThisThread()) destroyRecord(w);
  modalStack().clear();
  {
    ThreadQueue& queue = queueOfThisThread();
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Posted messages and a pending quit are dropped. Sent calls stay in the queue.
    queue.posted.clear();
    queue.quit = false;
  }
  resetClasses();
  // Clears the steps and the failure, and resets the time-out. The transcript file stays open.
  setScript("");
  std::lock_guard<std::mutex> lock(gTranscriptMutex);
  gTranscript.clear();
}

}  // namespace ui
