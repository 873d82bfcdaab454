// The test plug-in: see test_adapter.h. One script and one journal serve
// every handle; each handle counts its own calls.
#include "tests/testadapter/test_adapter.h"

#include <mutex>
#include <string>
#include <vector>

#include "common/adapter_plugin.h"
#include "common/codepages.h"
#include "common/text.h"

namespace {

// One scripted listener call: the entry point (when) and its call number that trigger it, with 0
// meaning every call, plus the code, text and flags passed on; hasText tells a null text apart
// from an empty one.
struct Report {
  std::string when;
  int number;
  int code;
  bool hasText;
  std::string text;
  int flags;
};

// Shared by every handle and filled by copyScript; the defaults give one push, no failing prepare
// and no change to the resume state.
struct Script {
  int pushes = 1;
  int moreResult = 0;
  int failPrepareAt = 0;
  int failResult = -1;
  std::string task;
  int nextTaskAnswers = 0;
  int initialState = -1;
  std::vector<Report> reports;
};

// Allocated by vostOpen and freed by vostClose. The counters are incremented before use, so the
// first call of each entry point is number 1.
struct Handle {
  void* context = nullptr;
  AdapterListener listener = nullptr;
  int prepared = 0;  // calls of each entry point so far
  int sent = 0;
  int applied = 0;
  int nextTasks = 0;
};

// Guards script, journal and journalCopy.
std::mutex mutex;
Script script;
std::string journal;
std::string journalCopy;

// A null text becomes "(null)" in the journal.
template <typename Char>
std::string narrow(const Char* s) {
  return s == nullptr ? std::string("(null)") : text::toNarrow(std::basic_string_view<Char>(s));
}

void note(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex);
  journal += line + "\n";
}

// Makes the reports the script holds for this entry point and call number.
void report(Handle* handle, const char* when, int number) {
  // The due reports are copied under the lock and the listener is called after it is released,
  // because note takes the same non-recursive mutex.
  std::vector<Report> due;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Report& r : script.reports) {
      if (r.when == when && (r.number == 0 || r.number == number)) due.push_back(r);
    }
  }
  for (const Report& r : due) {
    // A handle without a listener makes no reports and journals none.
    if (handle->listener == nullptr) continue;
    text::tstring wide = text::fromNarrow(r.text);
    int answer = handle->listener(handle->context, r.code, r.hasText ? wide.c_str() : nullptr, r.flags);
    note("report " + std::to_string(r.code) + " " + (r.hasText ? r.text : "(null)") + " -> " +
         std::to_string(answer));
  }
}

// "-" stands for a missing element or attribute, so each journal line keeps one shape.
std::string attributeText(Node* element, int code) {
  const tchar* value = element != nullptr ? nodeGetAttribute(element, code) : nullptr;
  return value == nullptr ? "-" : narrow(value);
}

Script copyScript(const TestAdapterScript* given) {
  Script out;
  if (given == nullptr) return out;
  // A push count of 0 or less becomes 1.
  out.pushes = given->pushes > 0 ? given->pushes : 1;
  out.moreResult = given->moreResult;
  out.failPrepareAt = given->failPrepareAt;
  out.failResult = given->failResult;
  out.task = given->task != nullptr ? given->task : "";
  out.nextTaskAnswers = given->nextTaskAnswers;
  out.initialState = given->initialState;
  // Reports beyond reportCount or TESTADAPTER_MAX_REPORTS are dropped.
  for (int i = 0; i < given->reportCount && i < TESTADAPTER_MAX_REPORTS; ++i) {
    const TestAdapterReport& r = given->reports[i];
    out.reports.push_back({r.when != nullptr ? r.when : "", r.number, r.code, r.text != nullptr,
                           r.text != nullptr ? r.text : "", r.flags});
  }
  return out;
}

}  // namespace

extern "C" {

// Replaces the script and clears the journal, and a null script gives the defaults; open handles
// keep their counters.
void testadapterReset(const TestAdapterScript* given) {
  std::lock_guard<std::mutex> lock(mutex);
  script = copyScript(given);
  journal.clear();
}

// The pointer stays valid until the next call, since it points into journalCopy, while journal
// itself may keep growing.
const char* testadapterJournal(void) {
  std::lock_guard<std::mutex> lock(mutex);
  journalCopy = journal;
  return journalCopy.c_str();
}

void* vostOpen(void) {
  note("vostOpen");
  return new Handle();
}

int vostClose(void* adapter) {
  note("vostClose");
  delete static_cast<Handle*>(adapter);
  return 0;
}

int vostSetListener(void* adapter, void* context, AdapterListener listener) {
  Handle* handle = static_cast<Handle*>(adapter);
  handle->context = context;
  handle->listener = listener;
  note("vostSetListener");
  return 0;
}

// Journals the resume record as the engine passes it in. Then a non-empty scripted task overwrites
// resume->task (at most 30 characters), and an initialState of 0 or more overwrites its state.
int vostInitialize(void* adapter, ResumeRecord* resume, const tchar* initText, const tchar* configText) {
  note("vostInitialize state=" + std::to_string(resume->state) + " message=" + std::to_string(resume->message) +
       " session=" + std::to_string(resume->session) + " mode=" + std::to_string(resume->mode) +
       " task=" + narrow(resume->task) + " init=" + narrow(initText));
  std::string task;
  int state;
  {
    std::lock_guard<std::mutex> lock(mutex);
    task = script.task;
    state = script.initialState;
  }
  if (!task.empty()) text::copyBounded(resume->task, 30, text::fromNarrow(task).c_str());
  if (state >= 0) resume->state = static_cast<int16_t>(state);
  report(static_cast<Handle*>(adapter), "initialize", 1);
  return 0;
}

int vostPrepareMessage(void* adapter, Node* message, int sendBudget) {
  Handle* handle = static_cast<Handle*>(adapter);
  // The handle's prepare count numbers the message, whose data text is "test message N".
  int number = ++handle->prepared;
  note("vostPrepareMessage message_id=" + attributeText(message, ATTR_MESSAGE_ID) +
       " budget=" + std::to_string(sendBudget));
  Node* data = nodeCreate(message, NODE_ELEMENT, TAG_DATA);
  Node* content = nodeCreate(message, NODE_TEXT, 0);
  text::tstring words = text::fromNarrow("test message " + std::to_string(number));
  nodeSetData(content, words.c_str(), static_cast<int>(words.size()));
  nodeAppendChild(data, content);
  nodeAppendChild(message, data);
  report(handle, "prepare", number);
  std::lock_guard<std::mutex> lock(mutex);
  // The failing call is checked first, so it wins even at the last push. Otherwise, with pushes 3,
  // calls 1 and 2 return moreResult and call 3 and every later call return 1.
  if (number == script.failPrepareAt) return script.failResult;
  return number >= script.pushes ? 1 : script.moreResult;
}

int vostOnMessageSent(void* adapter, int messageNumber, int last) {
  Handle* handle = static_cast<Handle*>(adapter);
  note("vostOnMessageSent " + std::to_string(messageNumber) + " " + std::to_string(last));
  report(handle, "sent", ++handle->sent);
  return 0;
}

int vostApplyMessage(void* adapter, Node* message) {
  Handle* handle = static_cast<Handle*>(adapter);
  note("vostApplyMessage message_id=" + attributeText(message, ATTR_MESSAGE_ID) +
       " last_message=" + attributeText(message, ATTR_LAST_MESSAGE));
  report(handle, "apply", ++handle->applied);
  return 0;
}

int vostNextTask(void* adapter, tchar* task) {
  Handle* handle = static_cast<Handle*>(adapter);
  note("vostNextTask " + narrow(task));
  std::lock_guard<std::mutex> lock(mutex);
  // Returns 1 for this handle's first nextTaskAnswers calls and 0 after them; task is only
  // journaled, never changed.
  return ++handle->nextTasks <= script.nextTaskAnswers ? 1 : 0;
}

}  // extern "C"
