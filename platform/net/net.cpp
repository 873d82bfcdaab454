// POSIX TCP primitives with time-outs: see net.h.
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

namespace {

sockaddr_in ipv4Address(const char* dottedHost, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, dottedHost, &address.sin_addr) != 1) address.sin_addr.s_addr = htonl(INADDR_NONE);
  return address;
}

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// The socket library's state: a test's failure switch and the open starts.
std::atomic<bool> startupFails{false};
std::atomic<int> openStarts{0};

// Waits with poll for the events on the socket, at most `wait`; see
// netWait. *revents receives what poll reported when the socket is ready.
int waitForEvents(int socket, short events, std::chrono::microseconds wait, short* revents) {
  using namespace std::chrono;
  pollfd entry{socket, events, 0};
  auto deadline = steady_clock::now() + wait;
  for (;;) {
    auto left = duration_cast<microseconds>(deadline - steady_clock::now());
    long long milliseconds = left.count() <= 0 ? 0 : (left.count() + 999) / 1000;
    int result = poll(&entry, 1, milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds));
    if (result > 0) {
      *revents = entry.revents;
      return 1;
    }
    if (result == 0) {
      if (steady_clock::now() >= deadline) return 0;
      continue;  // poll's clamp to INT_MAX milliseconds ran out first
    }
    if (errno != EINTR) return -1;
  }
}

// Sets the socket's SO_SNDTIMEO or SO_RCVTIMEO, the longest a blocking
// connect or send, or receive, waits inside the call. 0, or -1.
int setCallWait(int socket, int option, std::chrono::microseconds wait) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(wait.count() / 1000000);
  value.tv_usec = static_cast<suseconds_t>(wait.count() % 1000000);
  return setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
}

// The receive wait (SO_RCVTIMEO, in microseconds) last set on each socket
// this module made or accepted, by descriptor; 0 when none is known. An
// entry is cleared whenever its descriptor is handed out or closed here, so
// a reused descriptor never inherits another socket's wait. Descriptors
// beyond the table are not remembered (their wait is set each time).
constexpr int kRememberedSockets = 4096;
std::atomic<int64_t> receiveWaits[kRememberedSockets];

void forgetReceiveWait(int socket) {
  if (socket >= 0 && socket < kRememberedSockets) receiveWaits[socket].store(0, std::memory_order_relaxed);
}

// Makes the socket's receive wait `wait`, with a system call only when it
// is not known to be so already. False when the option cannot be set.
bool haveReceiveWait(int socket, std::chrono::microseconds wait) {
  bool remembered = socket >= 0 && socket < kRememberedSockets;
  if (remembered && receiveWaits[socket].load(std::memory_order_relaxed) == wait.count()) return true;
  if (setCallWait(socket, SO_RCVTIMEO, wait) != 0) return false;
  if (remembered) receiveWaits[socket].store(wait.count(), std::memory_order_relaxed);
  return true;
}

// The part of a wait that is left at the deadline's clock; never negative.
std::chrono::microseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  return std::max(duration_cast<microseconds>(deadline - steady_clock::now()), microseconds(0));
}

}  // namespace

int netOpenStream(bool nonBlocking) {
  int type = SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0);
  int made = socket(AF_INET, type, IPPROTO_TCP);
  forgetReceiveWait(made);
  return made;
}

void netClose(int socket) {
  if (socket < 0) return;
  forgetReceiveWait(socket);
  close(socket);
}

int netConnect(int socket, const char* dottedHost, uint16_t port) {
  sockaddr_in address = ipv4Address(dottedHost, port);
  int result;
  do {
    result = connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : -1;
}

int netConnectWithin(int socket, const char* dottedHost, uint16_t port, std::chrono::microseconds wait) {
  sockaddr_in address = ipv4Address(dottedHost, port);
  auto deadline = std::chrono::steady_clock::now() + wait;
  // A blocking socket waits inside connect, bounded by SO_SNDTIMEO (zero
  // there would mean no bound); on loopback the connect is done when it
  // returns. A non-blocking socket's connect is in progress at once.
  if (wait.count() > 0 && setCallWait(socket, SO_SNDTIMEO, wait) != 0) return -1;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return -1;
  // Still in progress: a non-blocking socket, a signal, or the option ran
  // out (it counts whole clock ticks and may end a little early). The rest
  // of the wait is a wait for writability.
  short revents = 0;
  if (waitForEvents(socket, POLLOUT, leftUntil(deadline), &revents) != 1) return -1;
  // A connect that failed shows as an error or a hang-up beside the
  // writability; only then is SO_ERROR read, for its errno.
  if ((revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) return 0;
  int failure = 0;
  socklen_t length = sizeof failure;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure != 0) errno = failure;
  return -1;
}

int netWait(int socket, NetWaitFor what, std::chrono::microseconds wait) {
  short revents = 0;
  return waitForEvents(socket, static_cast<short>(what == NetWaitFor::readable ? POLLIN : POLLOUT), wait, &revents);
}

// A receive with a wait reads a blocking socket with one recv, bounded by
// the socket's SO_RCVTIMEO: bytes that are there already are read at once,
// and bytes still to come wake the thread straight into the read, cheaper
// than poll and a second recv. The option is set once per socket and wait
// (see haveReceiveWait). What a signal, a non-blocking socket or the
// option's whole clock ticks leave of the wait is waited with poll. The
// calls after a poll never block: a time-out option left on the socket
// cannot stretch them.
int netReceiveWithin(int socket, char* buffer, int length, int flags, std::chrono::microseconds wait) {
  size_t size = length < 0 ? 0 : static_cast<size_t>(length);
  auto deadline = std::chrono::steady_clock::now() + wait;
  bool blocking = wait.count() > 0 && haveReceiveWait(socket, wait);
  ssize_t result = recv(socket, buffer, size, blocking ? flags : flags | MSG_DONTWAIT);
  if (result >= 0 || !wouldBlock(errno)) return static_cast<int>(result);
  if (netWait(socket, NetWaitFor::readable, leftUntil(deadline)) != 1) return -1;
  return static_cast<int>(recv(socket, buffer, size, flags | MSG_DONTWAIT));
}

// A send tries the call first without blocking: when the socket takes the
// bytes, that is what the wait would have found, and it saves the wait's
// system call.
int netSendWithin(int socket, const char* data, int length, int flags, std::chrono::microseconds wait) {
  size_t size = length < 0 ? 0 : static_cast<size_t>(length);
  ssize_t result = send(socket, data, size, flags | MSG_NOSIGNAL | MSG_DONTWAIT);
  if (result >= 0 || !wouldBlock(errno)) return static_cast<int>(result);
  if (netWait(socket, NetWaitFor::writable, wait) != 1) return -1;
  return static_cast<int>(send(socket, data, size, flags | MSG_NOSIGNAL | MSG_DONTWAIT));
}

int netPendingBytes(int socket) {
  int pending = 0;
  return ioctl(socket, FIONREAD, &pending) == 0 && pending > 0 ? pending : 0;
}

bool netIsDottedAddress(const char* host) {
  in_addr address;
  return inet_pton(AF_INET, host, &address) == 1;
}

int netResolveHost(const char* name, std::string* dotted) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (name[0] == '\0' || getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return -1;
  char text[INET_ADDRSTRLEN];
  const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  bool printable = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  if (!printable) return -1;
  *dotted = text;
  return 0;
}

int netListenLoopback(uint16_t* port) {
  int listener = netOpenStream(false);
  if (listener < 0) return -1;
  sockaddr_in address = ipv4Address("127.0.0.1", 0);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    netClose(listener);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return listener;
}

int netAccept(int listener) {
  int result;
  do {
    result = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (result < 0 && errno == EINTR);
  forgetReceiveWait(result);
  return result;
}

int netStartup(int major, int minor) {
  (void)major;
  (void)minor;
  if (startupFails.load()) return -1;
  ++openStarts;
  return 0;
}

int netCleanup() {
  int open = openStarts.load();
  while (open > 0 && !openStarts.compare_exchange_weak(open, open - 1)) {
  }
  return open > 0 ? 0 : -1;
}

void netSetStartupFailure(bool fail) { startupFails.store(fail); }

int netOpenStarts() { return openStarts.load(); }
