// A synchronization run and the console listener; see sync_run.h.
#include "clients/telvarcli/sync_run.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "clients/telvarcli/console.h"
#include "common/message_codes.h"
#include "common/printable_text.h"

namespace {

volatile sig_atomic_t gCancelRequested = 0;
struct sigaction gPreviousInterrupt;

void requestCancel(int) { gCancelRequested = 1; }

// The engine's status texts that the console leaves out: the run in
// progress, and the start, failure and cancellation of a set.
bool isQuietStatus(int code) {
  return code == MSG_IN_PROGRESS || code == MSG_SYNCHRONIZING || code == MSG_SET_FAILED || code == MSG_SET_CANCELED;
}

// Retries after which a question is answered "fail the subscription's set"
// without asking.
constexpr int kRetriesBeforeGivingUp = 3;

// Sleeps for the given milliseconds, ending early when cancellation is
// requested.
void waitUnlessCanceled(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec left {};
  left.tv_sec = milliseconds / 1000;
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (!gCancelRequested && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int askQuestion(const char* text, const int* values) {
  if (values != nullptr && values[1] >= kRetriesBeforeGivingUp) return ANSWER_FAIL_SET;
  console::printFormatted(texts::kQuestionFormat, text, texts::kYes, texts::kNo);
  std::optional<console::TypedLine> answer = console::readLine();
  // The end of input answers like an empty line: the run is canceled, and the
  // menu then sees the end of input too.
  if (!answer) return ANSWER_CANCEL_RUN;
  return (answer->first() == 'Y' || answer->first() == 'y') ? ANSWER_RETRY : ANSWER_CANCEL_RUN;
}

}  // namespace

CancelOnInterrupt::CancelOnInterrupt() {
  gCancelRequested = 0;
  struct sigaction action {};
  action.sa_handler = requestCancel;
  sigemptyset(&action.sa_mask);
  // The engine's own waits and reads go on after the signal; the request is
  // seen at the next cancel poll.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &gPreviousInterrupt);
}

CancelOnInterrupt::~CancelOnInterrupt() {
  sigaction(SIGINT, &gPreviousInterrupt, nullptr);
  gCancelRequested = 0;
}

// Every line is flushed at once, so that a run's progress shows as it goes
// also when standard output is a pipe. The engine's texts may carry the
// server's (an error code, a subscription's name): they are shown with their
// control characters as '?'.
int ConsoleListener(void* user, int code, const char* engineText, int* values, int kind) {
  const std::string shown = text::printable(std::string_view(engineText != nullptr ? engineText : ""));
  const char* text = engineText != nullptr ? shown.c_str() : nullptr;
  switch (kind) {
    case LISTEN_ENGINE_ERROR:
      console::printFormatted(texts::kListenerLineFormat, texts::kErrorLabel, text);
      console::flush();
      return 0;
    case LISTEN_STATUS:
      if (!isQuietStatus(code)) {
        console::printFormatted(texts::kListenerLineFormat, texts::kStatusLabel, text);
        console::flush();
      }
      return 0;
    case LISTEN_QUESTION:
      return askQuestion(text, values);
    case LISTEN_CANCEL_POLL:
      if (values != nullptr) waitUnlessCanceled(values[0]);
      return gCancelRequested ? ANSWER_CANCEL_BIT : 0;
    case LISTEN_END:
      console::printFormatted(texts::kListenerLineFormat, texts::kConclusionLabel, text);
      console::flush();
      return 0;
    default:
      return 0;
  }
}

void RunSync(SyncSession* session) {
  telvarSetListener(session, ConsoleListener, nullptr);
  {
    CancelOnInterrupt cancelOnInterrupt;
    telvarGo(session, nullptr, SYNC_RESUME);
  }
  console::print(texts::kScreenEnd);
}
