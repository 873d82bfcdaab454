// The console listener called directly: what each kind of engine call
// prints and answers, the wait a cancel poll carries, and Ctrl-C turned into
// a cancel request for the length of a run.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "clients/telvarcli/sync_run.h"
#include "common/message_codes.h"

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
      {LISTEN_ENGINE_ERROR, ERR_RESOLVE, "KRTC609E: Failed to resolve hostname", {0, 0},
       "Error: KRTC609E: Failed to resolve hostname\n", 0},
      {LISTEN_STATUS, MSG_SENDING, "Sending message...", {0, 0}, "Status: Sending message...\n", 0},
      {LISTEN_STATUS, MSG_ADAPTER_INFO, "", {0, 0}, "Status: \n", 0},
      {LISTEN_STATUS, MSG_IN_PROGRESS, "Synchronization in progress", {0, 0}, "", 0},
      {LISTEN_STATUS, MSG_SYNCHRONIZING, "Synchronizing Configuration...", {0, 0}, "", 0},
      {LISTEN_STATUS, MSG_SET_FAILED, "Synchronization of Files failed", {0, 0}, "", 0},
      {LISTEN_STATUS, MSG_SET_CANCELED, "Synchronization of Files canceled", {0, 0}, "", 0},
      {LISTEN_END, MSG_SYNC_ENDED, "Synchronization ended", {0, 0}, "Conclusion: Synchronization ended\n", 0},
      {LISTEN_ADAPTER_ERROR, MSG_ADAPTER_COUNTED, "disk full", {0, 0}, "", 0},
      {LISTEN_ERROR, MSG_ADAPTER_FAILURE, "failed", {0, 0}, "", 0},
      {LISTEN_EVENT, MSG_JOB_START, "id=configjob;name=Configuration;signature=configjob", {0, 0}, "", 0},
      // After three retries the question is not asked: the subscription fails.
      {LISTEN_QUESTION, ERR_CONNECT, "KRTC601E: Failed to establish connection Retry?", {10, 3}, "", ANSWER_FAIL_SET},
      {LISTEN_CANCEL_POLL, MSG_CANCEL_POLL, "", {0, 0}, "", 0},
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
  EXPECT_EQ(ConsoleListener(nullptr, MSG_CANCEL_POLL, "", values, LISTEN_CANCEL_POLL), 0);
  EXPECT_GE(Clock::now() - start, milliseconds(2000));
}

TEST(ConsoleListenerTest, CtrlCDuringARunAnswersTheNextCancelPoll) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  {
    CancelOnInterrupt cancelOnInterrupt;
    int values[2] = {0, 0};
    EXPECT_EQ(ConsoleListener(nullptr, MSG_CANCEL_POLL, "", values, LISTEN_CANCEL_POLL), 0);

    // Ctrl-C in the middle of a poll's wait ends the wait at once.
    pthread_t waiting = pthread_self();
    std::thread interrupter([waiting] {
      std::this_thread::sleep_for(milliseconds(200));
      pthread_kill(waiting, SIGINT);
    });
    values[0] = 5000;
    auto start = Clock::now();
    EXPECT_EQ(ConsoleListener(nullptr, MSG_CANCEL_POLL, "", values, LISTEN_CANCEL_POLL), ANSWER_CANCEL_BIT);
    EXPECT_LT(Clock::now() - start, milliseconds(3000));
    interrupter.join();

    // The request holds for the rest of the run.
    values[0] = 0;
    EXPECT_EQ(ConsoleListener(nullptr, MSG_CANCEL_POLL, "", values, LISTEN_CANCEL_POLL), ANSWER_CANCEL_BIT);
  }
  // After the run: no request left, and SIGINT handled as before.
  int values[2] = {0, 0};
  EXPECT_EQ(ConsoleListener(nullptr, MSG_CANCEL_POLL, "", values, LISTEN_CANCEL_POLL), 0);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
