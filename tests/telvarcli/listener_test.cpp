// The console listener called directly: what each kind of engine call
// prints and answers, the wait a cancel poll carries, and Ctrl-C turned into
// a cancel request for the length of a run.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "clients/telvarcli/sync_run.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(ConsoleListenerTest, PrintsAndAnswersByKind) {
  struct Case {
    int kind;
    int code;
    const char* text;
    int values[2];
    const char* printed;
    int answer;
  };
  const Case cases[] = {
      {LISTEN_ENGINE_ERROR, -609, "KRTC609E: Failed to resolve hostname", {0, 0},
       "Error: KRTC609E: Failed to resolve hostname\n", 0},
      {LISTEN_STATUS, 341, "Sending message...", {0, 0}, "Status: Sending message...\n", 0},
      {LISTEN_STATUS, 1, "", {0, 0}, "Status: \n", 0},
      {LISTEN_STATUS, 352, "Synchronization in progress", {0, 0}, "", 0},
      {LISTEN_STATUS, 353, "Synchronizing Configuration...", {0, 0}, "", 0},
      {LISTEN_STATUS, 354, "Synchronization of Files failed", {0, 0}, "", 0},
      {LISTEN_STATUS, 355, "Synchronization of Files canceled", {0, 0}, "", 0},
      {LISTEN_END, 331, "Synchronization ended", {0, 0}, "Conclusion: Synchronization ended\n", 0},
      {LISTEN_ADAPTER_ERROR, 2, "disk full", {0, 0}, "", 0},
      {LISTEN_ERROR, -2, "failed", {0, 0}, "", 0},
      {LISTEN_EVENT, 320, "id=configjob;name=Configuration;signature=configjob", {0, 0}, "", 0},
      // After three retries the question is not asked: the subscription fails.
      {LISTEN_QUESTION, -601, "KRTC601E: Failed to establish connection Retry?", {10, 3}, "", 2},
      {LISTEN_CANCEL_POLL, 360, "", {0, 0}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int values[2] = {c.values[0], c.values[1]};
    testing::internal::CaptureStdout();
    int answer = ConsoleListener(nullptr, c.code, c.text, values, c.kind);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(ConsoleListenerTest, ACancelPollWaitsTheTimeItCarries) {
  int values[2] = {2000, 0};
  auto start = Clock::now();
  EXPECT_EQ(ConsoleListener(nullptr, 360, "", values, LISTEN_CANCEL_POLL), 0);
  EXPECT_GE(Clock::now() - start, milliseconds(2000));
}

TEST(ConsoleListenerTest, CtrlCDuringARunAnswersTheNextCancelPoll) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  {
    CancelOnInterrupt cancelOnInterrupt;
    int values[2] = {0, 0};
    EXPECT_EQ(ConsoleListener(nullptr, 360, "", values, LISTEN_CANCEL_POLL), 0);

    // Ctrl-C in the middle of a poll's wait ends the wait at once.
    pthread_t waiting = pthread_self();
    std::thread interrupter([waiting] {
      std::this_thread::sleep_for(milliseconds(200));
      pthread_kill(waiting, SIGINT);
    });
    values[0] = 5000;
    auto start = Clock::now();
    EXPECT_EQ(ConsoleListener(nullptr, 360, "", values, LISTEN_CANCEL_POLL), 1);
    EXPECT_LT(Clock::now() - start, milliseconds(3000));
    interrupter.join();

    // The request holds for the rest of the run.
    values[0] = 0;
    EXPECT_EQ(ConsoleListener(nullptr, 360, "", values, LISTEN_CANCEL_POLL), 1);
  }
  // After the run: no request left, and SIGINT handled as before.
  int values[2] = {0, 0};
  EXPECT_EQ(ConsoleListener(nullptr, 360, "", values, LISTEN_CANCEL_POLL), 0);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
