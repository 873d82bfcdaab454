// The test plug-in, loaded the way the engine loads plug-ins: by its Windows
// file name through platform/loader, entry points bound by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/adapter_plugin.h"
#include "common/codepages.h"
#include "platform/loader/loader.h"
#include "tests/testadapter/test_adapter.h"
#include "common/text.h"

namespace {

// The plug-in's entry points and its two inspection calls, all resolved from the one library
// handle that load() gets, so reset() and journal() work on the same script and journal as the
// vost* calls.
struct Plugin {
  VostOpen open;
  VostClose close;
  VostSetListener setListener;
  VostInitialize initialize;
  VostPrepareMessage prepare;
  VostOnMessageSent sent;
  VostApplyMessage apply;
  VostNextTask nextTask;
  TestAdapterReset reset;
  TestAdapterJournal journal;
};

template <typename F>
F bind(loader::Library* library, const char* name) {
  return reinterpret_cast<F>(loader::resolveByName(library, name));
}

Plugin load() {
  loader::Library* library = loader::loadLibrary("testadapter.dll");
  // This uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function.
  // Binding goes on even when the library is missing.
  EXPECT_NE(nullptr, library) << loader::lastError();
  return {bind<VostOpen>(library, "vostOpen"),
          bind<VostClose>(library, "vostClose"),
          bind<VostSetListener>(library, "vostSetListener"),
          bind<VostInitialize>(library, "vostInitialize"),
          bind<VostPrepareMessage>(library, "vostPrepareMessage"),
          bind<VostOnMessageSent>(library, "vostOnMessageSent"),
          bind<VostApplyMessage>(library, "vostApplyMessage"),
          bind<VostNextTask>(library, "vostNextTask"),
          bind<TestAdapterReset>(library, "testadapterReset"),
          bind<TestAdapterJournal>(library, "testadapterJournal")};
}

struct Heard {
  int code;
  std::string text;
  int flags;
};

// This is the listener given to vostSetListener, and context is the test's std::vector<Heard>. A
// null text is kept as "(null)". The answer is 1 for a negative code and 0 otherwise, which the
// journal shows as "-> <answer>", e.g. "report -2 ... -> 1".
int listen(void* context, int code, const tchar* message, int flags) {
  static_cast<std::vector<Heard>*>(context)->push_back(
      {code, message ? text::toNarrow(std::basic_string_view<tchar>(message)) : "(null)", flags});
  return code < 0 ? 1 : 0;
}

// A message element of a new document, as the engine hands it over.
Node* newMessage(const char* messageId, const char* last) {
  // Each message gets a document of its own, so callers free it through nodeParent. A null last
  // leaves out last_message, which the journal shows as "-".
  Node* document = nodeCreate(nullptr, NODE_DOCUMENT, 0);
  Node* message = nodeCreate(document, NODE_ELEMENT, TAG_ZANT_MESSAGE);
  nodeAppendChild(document, message);
  nodeSetAttributeSZ(message, ATTR_MESSAGE_ID, text::fromNarrow(messageId).c_str());
  if (last != nullptr) nodeSetAttributeSZ(message, ATTR_LAST_MESSAGE, text::fromNarrow(last).c_str());
  return message;
}

TEST(TestAdapter, JournalsCallsAndFollowsItsScript) {
  Plugin plugin = load();
  ASSERT_NE(nullptr, plugin.reset);
  TestAdapterScript script{};
  script.pushes = 2;
  script.moreResult = 2;
  script.task = "next";
  script.nextTaskAnswers = 1;
  script.initialState = SUBS_NEW;
  script.reports[0] = {"apply", 2, -2, "KRTC999E: Broken", 0};
  script.reports[1] = {"prepare", 1, 0, "working", 0};
  script.reportCount = 2;
  // Reset also empties the journal, so the library state left by an earlier test does not show
  // below.
  plugin.reset(&script);

  std::vector<Heard> heard;
  void* handle = plugin.open();
  plugin.setListener(handle, &heard, listen);
  // Fields in the journal's order are session 7, mode 1, state SUBS_PULL, message 4 and an empty
  // task. The journal keeps the state as it came in (state=3), before initialState overwrote it
  // with SUBS_NEW.
  ResumeRecord resume{7, 1, SUBS_PULL, 4, {}};
  plugin.initialize(handle, &resume, T("id=orders;st=;op="), T(""));
  EXPECT_EQ(SUBS_NEW, resume.state);
  EXPECT_EQ(text::fromNarrow("next"), text::tstring(resume.task));

  Node* first = newMessage("1", nullptr);
  // With pushes=2 the first prepare is not the last, so it answers moreResult (2) and adds a
  // TAG_DATA child. The report scripted for prepare number 1 follows its journal line.
  EXPECT_EQ(2, plugin.prepare(handle, first, 512));
  ASSERT_NE(nullptr, nodeFindChildByTag(first, nullptr, TAG_DATA));
  nodeDestroy(nodeParent(first));
  Node* second = newMessage("2", nullptr);
  // The second and last push answers 1.
  EXPECT_EQ(1, plugin.prepare(handle, second, 512));
  nodeDestroy(nodeParent(second));
  plugin.sent(handle, 2, 1);
  // The report scripted for apply number 2 fires only on the second reply, after its journal line,
  // and listen answers its code -2 with 1.
  for (const char* id : {"1", "2"}) {
    Node* reply = newMessage(id, id[0] == '2' ? "true" : "false");
    plugin.apply(handle, reply);
    nodeDestroy(nodeParent(reply));
  }
  tchar task[30] = {};
  // nextTaskAnswers=1, so one call answers 1 and the next answers 0.
  EXPECT_EQ(1, plugin.nextTask(handle, task));
  EXPECT_EQ(0, plugin.nextTask(handle, task));
  plugin.close(handle);

  EXPECT_EQ(std::string("vostOpen\n"
                        "vostSetListener\n"
                        "vostInitialize state=3 message=4 session=7 mode=1 task= init=id=orders;st=;op=\n"
                        "vostPrepareMessage message_id=1 budget=512\n"
                        "report 0 working -> 0\n"
                        "vostPrepareMessage message_id=2 budget=512\n"
                        "vostOnMessageSent 2 1\n"
                        "vostApplyMessage message_id=1 last_message=false\n"
                        "vostApplyMessage message_id=2 last_message=true\n"
                        "report -2 KRTC999E: Broken -> 1\n"
                        "vostNextTask \n"
                        "vostNextTask \n"
                        "vostClose\n"),
            plugin.journal());
  ASSERT_EQ(2u, heard.size());
  EXPECT_EQ(-2, heard[1].code);
  EXPECT_EQ("KRTC999E: Broken", heard[1].text);
}

// With pushes=3 and failPrepareAt=2, call 1 answers moreResult (0 in the zeroed script). Call 2
// answers failResult -1 instead, and call 3, the last push, answers 1.
TEST(TestAdapter, FailingPrepare) {
  Plugin plugin = load();
  TestAdapterScript script{};
  script.pushes = 3;
  script.failPrepareAt = 2;
  script.failResult = -1;
  plugin.reset(&script);
  void* handle = plugin.open();
  std::vector<int> results;
  for (int i = 0; i < 3; ++i) {
    Node* message = newMessage("1", nullptr);
    results.push_back(plugin.prepare(handle, message, 100));
    nodeDestroy(nodeParent(message));
  }
  plugin.close(handle);
  EXPECT_EQ((std::vector<int>{0, -1, 1}), results);
}

}  // namespace
