// Threads of the headless window system: a handle with an exit code, a wait
// and a close that leaves a running thread alone.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui/ui.h"

namespace ui {
namespace {

std::atomic<int> gFailingStarts{0};
std::atomic<unsigned long> gNextThreadId{0x100};

// What the thread and its handle share: the thread fills in its exit code.
struct ThreadState {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  unsigned long exitCode = STILL_ACTIVE;
};

}  // namespace

struct ThreadHandle {
  std::shared_ptr<ThreadState> state;
  std::thread thread;
};

Thread createThread(ThreadProc proc, void* param, unsigned long* threadId) {
  if (proc == nullptr) return nullptr;
  int failing = gFailingStarts.load();
  while (failing > 0) {
    if (gFailingStarts.compare_exchange_weak(failing, failing - 1)) return nullptr;
  }
  auto handle = std::make_unique<ThreadHandle>();
  handle->state = std::make_shared<ThreadState>();
  std::shared_ptr<ThreadState> state = handle->state;
  // The id is written before the thread starts, since the out value may
  // lie in the very record the thread reads.
  unsigned long id = gNextThreadId++;
  if (threadId != nullptr) *threadId = id;
  try {
    handle->thread = std::thread([state, proc, param] {
      unsigned long code = proc(param);
      std::lock_guard<std::mutex> lock(state->mutex);
      state->exitCode = code;
      state->done = true;
      state->finished.notify_all();
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return handle.release();
}

bool getExitCodeThread(Thread thread, unsigned long* exitCode) {
  if (thread == nullptr || exitCode == nullptr) return false;
  std::lock_guard<std::mutex> lock(thread->state->mutex);
  *exitCode = thread->state->exitCode;
  return true;
}

bool waitForThread(Thread thread, int milliseconds) {
  if (thread == nullptr) return false;
  std::unique_lock<std::mutex> lock(thread->state->mutex);
  auto isDone = [&] { return thread->state->done; };
  if (milliseconds < 0) {
    thread->state->finished.wait(lock, isDone);
    return true;
  }
  return thread->state->finished.wait_for(lock, std::chrono::milliseconds(milliseconds), isDone);
}

bool closeHandle(Thread thread) {
  if (thread == nullptr) return false;
  bool done;
  {
    std::lock_guard<std::mutex> lock(thread->state->mutex);
    done = thread->state->done;
  }
  // A finished thread is joined (it has nothing left but to return); a
  // running one goes on by itself.
  if (done) thread->thread.join();
  else thread->thread.detach();
  delete thread;
  return true;
}

void failThreadStarts(int count) { gFailingStarts = count; }

}  // namespace ui
