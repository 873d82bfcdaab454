// The headless window system driven as a user would: dialogs from templates
// run by the driver's script, with what the transcript shows; message boxes
// from another thread served by the running loop; the message loop with its
// menu and accelerators; the driver's time-out; threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/ui/driver.h"
#include "platform/ui/ui.h"

using namespace ui;

namespace {

// These are the control ids the script steps name: "type 10" types into EDIT_NAME, "select 16"
// picks a LIST line, and "click 1" presses IDOK.
enum { DIALOG = 200, EDIT_NAME = 10, EDIT_PIN = 11, EDIT_SECRET = 12, CHECK = 13, RADIO_A = 14, RADIO_B = 15,
       LIST = 16, COMBO = 17, LABEL = 18 };

Resources testResources() {
  Resources r;
  r.strings[1] = T("Main");
  DialogTemplate d;
  d.caption = T("Form");
  d.rect = Rect{10, 20, 110, 120};
  // RADIO_A's WS_GROUP starts a group that RADIO_B joins and the list's WS_GROUP closes, so
  // checking B unchecks A.
  d.controls = {
      {"STATIC", LABEL, T("Name"), SS_LEFT, {}},
      {"EDIT", EDIT_NAME, T(""), 0, {}},
      {"EDIT", EDIT_PIN, T(""), ES_NUMBER, {}},
      {"EDIT", EDIT_SECRET, T(""), ES_PASSWORD, {}},
      {"BUTTON", CHECK, T("Keep"), BS_AUTOCHECKBOX, {}},
      {"BUTTON", RADIO_A, T("A"), BS_AUTORADIOBUTTON | WS_GROUP, {}},
      {"BUTTON", RADIO_B, T("B"), BS_AUTORADIOBUTTON, {}},
      {"LISTBOX", LIST, T(""), LBS_SORT | LBS_NOTIFY | LBS_USETABSTOPS | WS_GROUP, {}},
      {"COMBOBOX", COMBO, T(""), CBS_DROPDOWNLIST, {}},
      {"BUTTON", IDOK, T("OK"), BS_DEFPUSHBUTTON, {}},
      {"BUTTON", IDCANCEL, T("Cancel"), BS_PUSHBUTTON, {}},
  };
  r.dialogs[DIALOG] = d;
  // Menu 5 is a File popup with Open (300), a separator and Quit (301). Accelerator table 3 maps
  // '/' to 300 and VK_F4 to 301, the keys the script sends as alt+/ and alt+f4.
  r.menus[5] = {MenuItem{0, T("File"), {MenuItem{300, T("Open"), {}}, MenuItem{}, MenuItem{301, T("Quit"), {}}}}};
  r.accelerators[3] = {Accelerator{true, false, '/', 300}, Accelerator{true, true, VK_F4, 301}};
  return r;
}

// What the form's procedure saw, read back by the tests.
struct FormState {
  std::string name, pin, secret;
  int keep = -1, radioA = -1, radioB = -1;
  std::vector<std::string> selections;
  intptr_t selectedData = 0;
};
FormState gForm;

std::string narrow(const text::tstring& s) { return text::toNarrow(s); }

std::string itemText(Window dialog, int id) {
  tchar buffer[64];
  getDlgItemText(dialog, id, buffer, 64);
  return narrow(buffer);
}

intptr_t formProc(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    Window list = getDlgItem(dialog, LIST);
    for (const tchar* line : {T("pear\t\tP"), T("Apple\t\tA"), T("apple\t\tB"), T("fig\t\tF")}) {
      // Lines go into a sorted list in unsorted order. LB_ADDSTRING answers the index where each
      // line landed, so the item data (the line's first character) is set there. For example,
      // "apple\t\tB", added third, lands at 1 behind "Apple\t\tA" and carries 'a'.
      intptr_t at = sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(line));
      sendMessage(list, LB_SETITEMDATA, static_cast<uintptr_t>(at), static_cast<intptr_t>(line[0]));
    }
    sendMessage(getDlgItem(dialog, COMBO), CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(T("one")));
    // RADIO_B starts disabled, so the script's "click 15" works only after a selection has enabled
    // it.
    enableWindow(getDlgItem(dialog, RADIO_B), false);
    return 1;
  }
  // Only commands are handled; every other message answers 0.
  if (message != WM_COMMAND) return 0;
  unsigned id = loWord(wParam);
  if (id == LIST && hiWord(wParam) == LBN_SELCHANGE) {
    Window list = reinterpret_cast<Window>(lParam);
    intptr_t at = sendMessage(list, LB_GETCURSEL);
    tchar line[64];
    sendMessage(list, LB_GETTEXT, static_cast<uintptr_t>(at), reinterpret_cast<intptr_t>(line));
    gForm.selections.push_back(narrow(line));
    gForm.selectedData = sendMessage(list, LB_GETITEMDATA, static_cast<uintptr_t>(at));
    enableWindow(getDlgItem(dialog, RADIO_B), true);
  }
  // Both buttons read every control first, then end the dialog with the button id as dialogBox's
  // result.
  if (id == IDOK || id == IDCANCEL) {
    gForm.name = itemText(dialog, EDIT_NAME);
    gForm.pin = itemText(dialog, EDIT_PIN);
    gForm.secret = itemText(dialog, EDIT_SECRET);
    gForm.keep = isDlgButtonChecked(dialog, CHECK);
    gForm.radioA = isDlgButtonChecked(dialog, RADIO_A);
    gForm.radioB = isDlgButtonChecked(dialog, RADIO_B);
    endDialog(dialog, id);
  }
  return 1;
}

class UiTest : public testing::Test {
 protected:
  // Each test starts with a fresh driver session and an empty FormState.
  void SetUp() override {
    resetSession();
    gForm = FormState{};
  }
  void TearDown() override { resetSession(); }

  // setScript parses every step before any runs. If the script is bad, this ASSERT returns only
  // from this helper.
  void script(const char* steps) {
    std::string error;
    ASSERT_TRUE(setScript(steps, &error)) << error;
  }

  // The trailing "\n" ties the text to a line's end and lets one call match several lines in a
  // row.
  static bool has(const std::string& line) { return transcript().find(line + "\n") != std::string::npos; }

  Resources resources = testResources();
};

TEST_F(UiTest, DialogStepsReachTheControlsAndTheTranscriptShowsThem) {
  script(
      "type 10 Ada\n"
      "type 11 12ab3\n"
      "type 12 hush\n"
      "click 13\n"
      "click 14\n"
      "select 16 apple\n"
      "click 15\n"
      "click 1\n");
  EXPECT_EQ(dialogBox(&resources, DIALOG, nullptr, formProc), IDOK) << transcript();
  EXPECT_EQ(driverFailure(), "");
  EXPECT_EQ(gForm.name, "Ada");
  EXPECT_EQ(gForm.pin, "123");  // a digits-only edit refuses the letters
  EXPECT_EQ(gForm.secret, "hush");
  EXPECT_EQ(gForm.keep, BST_CHECKED);
  EXPECT_EQ(gForm.radioA, BST_UNCHECKED);  // one radio of a group at a time
  EXPECT_EQ(gForm.radioB, BST_CHECKED);
  // The selected line is "apple\t\tB" at index 1, not "Apple\t\tA" at 0, and its data is the 'a'
  // that formProc stored.
  EXPECT_EQ(gForm.selections, std::vector<std::string>{"apple\t\tB"});
  EXPECT_EQ(gForm.selectedData, 'a');

  // The dialog as it opened: sorted lines (ASCII case folded, equal lines
  // in the order added), states and styles; then every change.
  EXPECT_TRUE(has("dialog 200 \"Form\" at 10,20")) << transcript();
  // "Apple" and "apple" fold equal, so the one added second ("Apple") comes before the one added
  // third.
  EXPECT_TRUE(has("  200/16 list \"\" sorted tab-stops notify\n"
                  "    line 0 \"Apple\\t\\tA\"\n"
                  "    line 1 \"apple\\t\\tB\"\n"
                  "    line 2 \"fig\\t\\tF\"\n"
                  "    line 3 \"pear\\t\\tP\""))
      << transcript();
  EXPECT_TRUE(has("  200/15 radio \"B\" disabled"));
  EXPECT_TRUE(has("text 200/12 \"****\""));
  EXPECT_TRUE(has("text 200/11 \"123\""));
  EXPECT_TRUE(has("select 200/16 1 \"apple\\t\\tB\""));
  EXPECT_TRUE(has("enable 200/15 on"));
  EXPECT_TRUE(has("check 200/14 off"));
  EXPECT_TRUE(has("end 200 1"));
}

// Each bad script is refused as a whole, and the error names the offending line's number.
TEST_F(UiTest, ScriptErrorsNameTheLine) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"click 1\nfly 2\n", "script line 2: unknown step 'fly'"},
      {"wait 1005 soon text\n", "script line 1: 'wait' takes a control, seconds and a text"},
      {"menu File\n", "script line 1: 'menu' takes a number"},
      {"answer\n", "script line 1: 'answer' takes one argument"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(setScript(c.script, &error)) << c.script;
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(UiTest, AStepThatTimesOutEndsEveryLoop) {
  // "timeout 1" limits the steps after it. Control 999 is not in the dialog, so the click cannot
  // complete and the dialog ends with IDCANCEL.
  script("timeout 1\nclick 999\n");
  EXPECT_EQ(dialogBox(&resources, DIALOG, nullptr, formProc), IDCANCEL);
  EXPECT_EQ(driverFailure(), "step timed out: click 999");
  EXPECT_TRUE(has("! step timed out: click 999"));
  // Later loops end at once: a box answers its last button.
  EXPECT_EQ(messageBox(nullptr, T("Sure?"), T("Q"), MB_YESNO), IDNO);
}

// A worker that asks through a box owned by the dialog and then sets the
// dialog's text, as a background run reports to its window.
struct Worker {
  Window dialog;
  // This is atomic because the worker thread writes it and the test thread reads it.
  std::atomic<int> answer{0};
};

unsigned long askFromWorker(void* param) {
  auto* w = static_cast<Worker*>(param);
  // The box is owned by the dialog and is answered by the script's "answer cancel" while the
  // dialog's loop runs.
  w->answer = messageBox(w->dialog, T("Retry?"), nullptr, MB_OKCANCEL | MB_ICONSTOP | MB_RTLREADING);
  // This label text is what the script's "wait 18 5 asked" waits for, up to 5 seconds.
  setDlgItemText(w->dialog, LABEL, T("asked"));
  // lParam 1023 marks this command as the worker's, so workerDialogProc ends the dialog with 2.
  // The test checks exit code 7 after the dialog ends.
  sendMessage(w->dialog, WM_COMMAND, IDCANCEL, 1023);
  return 7;
}

// These are globals because workerDialogProc has no context pointer.
Thread gWorkerThread = nullptr;
Worker gWorker;

intptr_t workerDialogProc(Window dialog, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    gWorker.dialog = dialog;
    gWorkerThread = createThread(askFromWorker, &gWorker, nullptr);
    // If the thread cannot start, the dialog ends at once with -2.
    if (gWorkerThread == nullptr) endDialog(dialog, -2);
    return 1;
  }
  if (message == WM_COMMAND && lParam == 1023) endDialog(dialog, 2);
  // Other commands, such as a script click, count as handled but do not end the dialog.
  return message == WM_COMMAND;
}

TEST_F(UiTest, CallsFromAnotherThreadAreServedByTheRunningDialogLoop) {
  script("answer cancel\nwait 18 5 asked\n");
  EXPECT_EQ(dialogBox(&resources, DIALOG, nullptr, workerDialogProc), 2) << transcript();
  EXPECT_EQ(driverFailure(), "");
  EXPECT_EQ(gWorker.answer, IDCANCEL);
  // The transcript spells the flags out by name and names the owner by its dialog id, 200.
  EXPECT_TRUE(has("box \"\" \"Retry?\" flags 0x100011 ok-cancel stop rtl-reading owner 200")) << transcript();
  EXPECT_TRUE(has("answer box 2"));
  ASSERT_TRUE(waitForThread(gWorkerThread, 5000));
  unsigned long code = 0;
  EXPECT_TRUE(getExitCodeThread(gWorkerThread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(closeHandle(gWorkerThread));
}

TEST_F(UiTest, AThreadThatCannotStartIsReported) {
  // This makes a thread start fail, so workerDialogProc's -2 becomes dialogBox's result.
  failThreadStarts(1);
  EXPECT_EQ(dialogBox(&resources, DIALOG, nullptr, workerDialogProc), -2);
  EXPECT_TRUE(has("end 200 -2"));
}

// The main window of a program: the menu and the accelerators post
// commands, which the window's procedure records.
std::vector<unsigned> gCommands;

// Quit (301) destroys the window. WM_DESTROY then posts quit code 4, which ends the getMessage
// loop and is left in message.wParam.
intptr_t mainProc(Window window, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_COMMAND) {
    gCommands.push_back(loWord(wParam));
    if (loWord(wParam) == 301) destroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    postQuitMessage(4);
    return 0;
  }
  return defWindowProc(window, message, wParam, lParam);
}

TEST_F(UiTest, TheMessageLoopRunsMenuCommandsAndAccelerators) {
  // gCommands is global and outlives a test, so it is cleared here.
  gCommands.clear();
  WindowClass windowClass;
  windowClass.proc = mainProc;
  windowClass.name = T("Main");
  ASSERT_TRUE(registerClass(windowClass));
  EXPECT_FALSE(registerClass(windowClass));  // once per name
  Window window = createWindow(T("Main"), T("Main title"), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, 0, &resources);
  ASSERT_NE(window, nullptr);
  Window bar = commandBarCreate(&resources, window, 1);
  ASSERT_TRUE(commandBarInsertMenubar(bar, &resources, 5, 0));
  // "menu 300" sends Open and "key alt+/" hits the 300 accelerator. "key alt+f4" hits 301, which
  // destroys the window and quits, giving {300, 300, 301}.
  script("menu 300\nkey alt+/\nkey alt+f4\n");
  const std::vector<Accelerator>* table = loadAccelerators(&resources, 3);
  Message message;
  while (getMessage(&message)) {
    // A key that matches the table becomes a command for window. Every other message goes to its
    // window's procedure.
    if (!translateAccelerator(window, table, message)) dispatchMessage(message);
  }
  EXPECT_EQ(message.wParam, 4u);
  EXPECT_EQ(gCommands, (std::vector<unsigned>{300, 300, 301}));
  EXPECT_EQ(driverFailure(), "");
  EXPECT_TRUE(has("window Main \"Main title\""));
  EXPECT_TRUE(has("menu Main/1 \"File\""));
  EXPECT_FALSE(isWindow(window));
}

TEST_F(UiTest, FixedFieldsAreNeverOverrun) {
  tchar small[4] = {'x', 'x', 'x', 'x'};
  // A 3-slot buffer takes 2 characters plus the terminator: "Ma", count 2.
  EXPECT_EQ(loadString(&resources, 1, small, 3), 2);
  EXPECT_EQ(narrow(small), "Ma");
  // An unknown string id answers 0 and still leaves an empty, terminated buffer.
  EXPECT_EQ(loadString(&resources, 99, small, 4), 0);
  EXPECT_EQ(small[0], 0);
  WindowClass windowClass;
  windowClass.proc = defWindowProc;
  windowClass.name = T("Plain");
  ASSERT_TRUE(registerClass(windowClass));
  Window window = createWindow(T("Plain"), T("Longer title"), 0, 0, 0, 10, 10, nullptr, 0, &resources);
  tchar buffer[5];
  // "Longer title" is cut to 4 characters plus the terminator in 5 slots.
  EXPECT_EQ(getWindowText(window, buffer, 5), 4);
  EXPECT_EQ(narrow(buffer), "Long");
  Rect rect;
  ASSERT_TRUE(getWindowRect(window, &rect));
  EXPECT_EQ(rect.width(), 10);
  EXPECT_TRUE(destroyWindow(window));
  EXPECT_FALSE(getWindowRect(window, &rect));  // a stale handle is found no more
}

}  // namespace
