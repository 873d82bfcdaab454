// A run of the windowed client against the fake engine: where each kind of
// listener call goes (edits, message boxes with their flags, the status
// line, the default listener) and what it answers, Cancel during a run, the
// end notice, and a worker that cannot be started.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/telvar/client_fixture.h"

namespace {

using namespace std::chrono_literals;

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(ClientTest, TheListenerRoutesEachKindOfCall) {
  useFake();
  std::vector<int> answers;
  fake.run = [&answers](SyncListener listener, void* user) {
    int fresh[2] = {0, 0};
    int third[2] = {0, 3};
    answers = {
        listener(user, 352, u"Synchronization in progress", nullptr, LISTEN_STATUS),
        listener(user, 353, u"Synchronizing Sales...", nullptr, LISTEN_STATUS),
        listener(user, 341, u"Sending message...", nullptr, LISTEN_STATUS),
        listener(user, 77, u"Boom", nullptr, LISTEN_ENGINE_ERROR),
        listener(user, 400, u"Retry?", fresh, LISTEN_QUESTION),
        listener(user, 400, u"Retry?", nullptr, LISTEN_QUESTION),
        listener(user, 400, u"Retry?", third, LISTEN_QUESTION),
        listener(user, 0, u"", fresh, LISTEN_CANCEL_POLL),
        listener(user, 0, u"", nullptr, LISTEN_CANCEL_POLL),
        listener(user, 5, u"event", nullptr, LISTEN_EVENT),
        listener(user, 1, u"adapter", nullptr, LISTEN_ADAPTER_ERROR),
        listener(user, 331, u"Synchronization ended", nullptr, LISTEN_END),
    };
    return GO_ERRORS;
  };
  testing::internal::CaptureStdout();
  run("menu 40004\n"
      "answer ok\n"      // the engine's error
      "answer cancel\n"  // the first question: fail the set
      "answer ok\n"      // a question without values: retry
      "wait Telvar/100 10 Synchronization ended\n"
      "menu 40002\n");
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(answers, (std::vector<int>{0, 0, 0, 0, 2, 1, 2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(printed, "unexpected pExtraInfo\n");
  // Codes 352 to 355 go to the run line, the others to the progress edit
  // and on to the default listener.
  EXPECT_TRUE(shownInOrder({"text 109/1022 \"Synchronization in progress\"",
                            "text 109/1022 \"Synchronizing Sales...\"", "text 109/1005 \"Sending message...\"",
                            "box \"\" \"Boom\" flags 0x30 ok exclamation owner Telvar", "answer box 1",
                            "box \"\" \"Retry?\" flags 0x11 ok-cancel stop owner Telvar", "answer box 2",
                            "box \"\" \"Retry?\" flags 0x11 ok-cancel stop owner Telvar", "answer box 1",
                            "text Telvar/100 \"Synchronization ended\"", "end 109 2"}))
      << ui::transcript();
  EXPECT_EQ(count(ui::transcript(), "\"Retry?\""), 2u);  // not after the third retry
  std::vector<std::string> passedOn;
  for (const std::string& call : fake.takeCalls()) {
    if (call.rfind("defaultListener", 0) == 0) passedOn.push_back(call);
  }
  EXPECT_EQ(passedOn, (std::vector<std::string>{"defaultListener 16 341 Sending message...",
                                                "defaultListener 128 5 event"}));
}

TEST_F(ClientTest, CancelIsAskedAtTheNextPollAndTheDialogWaitsForTheEndNotice) {
  useFake();
  int canceledPolls = 0;
  fake.run = [&canceledPolls](SyncListener listener, void* user) {
    int values[2] = {0, 0};
    listener(user, 352, u"Synchronization in progress", nullptr, LISTEN_STATUS);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls until Cancel has been pressed twice and both presses answered.
    while (count(ui::transcript(), "text 109/1005 \"Cancelling synchronization...\"") < 2 ||
           listener(user, 0, u"", values, LISTEN_CANCEL_POLL) != ANSWER_CANCEL_BIT) {
      if (std::chrono::steady_clock::now() > deadline) return GO_FAILED;
      std::this_thread::sleep_for(2ms);
    }
    ++canceledPolls;
    listener(user, 332, u"Canceling Synchronization", nullptr, LISTEN_STATUS);
    listener(user, 332, u"Synchronization canceled", nullptr, LISTEN_END);
    return GO_CANCELED;
  };
  run("menu 40004\n"
      "wait 1022 10 in progress\n"
      "click 2\n"
      "click 2\n"
      "wait Telvar/100 20 canceled\n"
      "menu 40002\n");
  EXPECT_EQ(canceledPolls, 1);
  // Both presses ask to cancel; only the end notice closes the dialog.
  EXPECT_TRUE(shownInOrder({"> click 2", "text 109/1005 \"Cancelling synchronization...\"", "> click 2",
                            "text 109/1005 \"Cancelling synchronization...\"",
                            "text 109/1005 \"Canceling Synchronization\"",
                            "text Telvar/100 \"Synchronization canceled\"", "end 109 2"}))
      << ui::transcript();
}

TEST_F(ClientTest, AWorkerThatCannotStartEndsTheDialogAtOnce) {
  useFake();
  ui::failThreadStarts(1);
  run("menu 40004\nanswer ok\nmenu 40004\nmenu 40002\n");
  EXPECT_TRUE(shown("box \"\" \"The synchronization could not be started.\" flags 0x30 ok exclamation owner Telvar\n"
                    "> answer ok\n"
                    "answer box 1\n"
                    "dialog 109 \"Synchronization\" at 10,100"))
      << ui::transcript();
  EXPECT_TRUE(shown("end 109 -1")) << ui::transcript();
  // The next run starts as usual.
  EXPECT_EQ(count(ui::transcript(), "end 109 2"), 1u) << ui::transcript();
  EXPECT_EQ(count(testing::PrintToString(fake.takeCalls()), "go (null) 4"), 1u);
}

}  // namespace
