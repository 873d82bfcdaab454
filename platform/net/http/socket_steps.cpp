// The socket steps of one HTTP/1.0 exchange: see socket_steps.h. The reply
// is read until the server closes, within a time bound on the whole
// transfer.
#include "platform/net/http/socket_steps.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/net/http/reply_head.h"
#include "platform/net/net.h"
#include "platform/sys/sys.h"

namespace {

// The decimal port text as a port number; 0 when it is not a number from 1
// to 65535 (a connect to it fails).
uint16_t portNumber(const char* port) {
  long value = 0;
  if (port[0] == '\0') return 0;
  for (const char* c = port; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > 65535) return 0;
  }
  return static_cast<uint16_t>(value);
}

// Makes *buffer hold room for `wanted` more bytes (at least one) after
// `used` and the terminator after them, in one reallocation: by whole
// XPT_BUFFER_STEPs, or to at least twice its size when the growth doubles,
// never past growth.limit. 0, or the error: growth.limitError when the
// block would pass the limit, XPT_ERROR_NO_MEMORY when it cannot grow.
int roomToReceive(char** buffer, int* size, int used, int wanted, XptBufferGrowth growth) {
  long long needed = static_cast<long long>(used) + (wanted < 1 ? 1 : wanted) + 1;
  // The limit holds also for a block the caller made larger to begin with.
  if (needed > growth.limit) return growth.limitError;
  if (needed <= *size) return XPT_OK;
  long long steps = (needed - *size + XPT_BUFFER_STEP - 1) / XPT_BUFFER_STEP;
  long long grownSize = *size + steps * XPT_BUFFER_STEP;
  if (growth.doubling || grownSize > growth.limit) {
    // Whole steps would pass the limit: the block takes what is left to it.
    grownSize = std::min<long long>(growth.doubling ? std::max<long long>(grownSize, 2LL * *size) : grownSize,
                                    growth.limit);
  }
  char* grown = static_cast<char*>(std::realloc(*buffer, static_cast<size_t>(grownSize)));
  if (grown == nullptr) return XPT_ERROR_NO_MEMORY;
  *buffer = grown;
  *size = static_cast<int>(grownSize);
  return XPT_OK;
}

// The bound on one whole receive (see xptReceiveAll in socket_steps.h).
// Its clock starts when the first call returns without the whole reply: the
// time-out for the rest of the header, and beyond it the time the body
// received so far, up to its Content-Length, takes at XPT_MINIMUM_BODY_RATE.
// A reply that comes whole in one call never reads the clock.
class ReceiveBound {
 public:
  explicit ReceiveBound(unsigned timeout)
      : timeoutMilliseconds_(uint64_t{timeout} * 1000u / static_cast<unsigned>(getTicksPerSecond())) {}

  // Whether the receive, holding these `received` bytes after a call that
  // did not end it, is still within the bound.
  bool holds(const char* bytes, int received) {
    findHeader(bytes, received);
    bool firstCall = calls_++ == 0;
    if (!timed_) {
      // A reply that came whole in the first call needs no clock; part of a
      // reply, a failed wait or bytes after a whole reply start it.
      if (firstCall && headerLength_ > 0 && received - headerLength_ >= contentLength_) return true;
      timed_ = true;
      start_ = tickCount();
      return true;
    }
    uint64_t body = 0;
    if (headerLength_ > 0) body = static_cast<uint64_t>(std::min(received - headerLength_, contentLength_));
    uint64_t allowed = timeoutMilliseconds_ + body * 1000u / XPT_MINIMUM_BODY_RATE;
    return tickCount() - start_ <= allowed;
  }

  // The bytes the reply still lacks after these `received`, as its header
  // and Content-Length announce them; -1 while that is not known (the
  // header has not come whole, or holds no valid Content-Length).
  int stillExpected(int received) const {
    if (headerLength_ == 0 || !lengthKnown_) return -1;
    long long whole = static_cast<long long>(headerLength_) + contentLength_;
    return whole > received ? static_cast<int>(std::min<long long>(whole - received, INT_MAX)) : 0;
  }

 private:
  // Looks for the header end in the bytes not searched yet (it may straddle
  // them and the ones before), and once found reads the Content-Length.
  void findHeader(const char* bytes, int received) {
    if (headerLength_ > 0) return;
    int from = searched_ > 3 ? searched_ - 3 : 0;
    int length = xptHeaderLength(bytes + from, received - from);
    searched_ = received;
    if (length == 0) return;
    headerLength_ = from + length;
    int ignored = 0;
    lengthKnown_ = xptParseContentLength(bytes, received, &contentLength_, &ignored, &ignored) == 0;
    if (!lengthKnown_) contentLength_ = 0;
  }

  uint64_t timeoutMilliseconds_;
  int calls_ = 0;          // calls that have returned
  bool timed_ = false;     // the clock runs from start_
  uint64_t start_ = 0;
  int searched_ = 0;       // bytes searched for the header end
  int headerLength_ = 0;   // 0 until the header end has arrived
  int contentLength_ = 0;  // the header's Content-Length; 0 without a valid one
  bool lengthKnown_ = false;  // the header holds a valid Content-Length
};

// How many bytes a block that is full should grow for at least, beside the
// bytes already received (see xptReceiveAll).
constexpr int kExpectedGrowthFloor = 64 * 1024;

}  // namespace

int xptOpenSocket(const char* host, const char* port, unsigned timeout, int* error) {
#if TELVAR_CE
  (void)timeout;
  int socket = netOpenStream(false);
#else
  auto wait = std::chrono::seconds(timeout / static_cast<unsigned>(getTicksPerSecond()));
  // Blocking, so that the connect and the receives wait inside their calls
  // (see net.h); a connect that may not wait at all needs a non-blocking one.
  int socket = netOpenStream(wait.count() == 0);
#endif
  if (socket < 0) {
    *error = XPT_ERROR_SOCKET;
    return -1;
  }
  uint16_t number = portNumber(port);
#if TELVAR_CE
  bool connected = number != 0 && netConnect(socket, host, number) == 0;
#else
  bool connected = number != 0 && netConnectWithin(socket, host, number, wait) == 0;
#endif
  if (!connected) {
    netClose(socket);
    *error = XPT_ERROR_CONNECT;
    return -1;
  }
  return socket;
}

int xptSendAll(int socket, const char* data, int length, unsigned timeout, int retries, int* error,
               XptSendCall send) {
  if (length <= 0) return -1;
  int sent = 0;
  int failures = 0;
  int result = 0;
  while (sent < length) {
    result = send(socket, data + sent, length - sent, 0, timeout);
    if (result == 0) {
      *error = XPT_ERROR_SEND;
      return -1;
    }
    if (result < 0) {
      if (failures >= retries) {
        *error = XPT_ERROR_SEND;
        return result;
      }
      ++failures;
      continue;
    }
    sent += result;
  }
  return result;
}

int xptReceiveAll(int socket, char** buffer, int* size, unsigned timeout, int retries, int* error,
                  XptReceiveCall receive, XptBufferGrowth growth) {
  int received = 0;
  int failures = 0;
  int result = 0;
  ReceiveBound bound(timeout);
  for (;;) {
    // When the buffer is full, it grows by as many steps as the rest of the
    // reply needs, so that it is taken in as few calls as it arrives in: the
    // rest its header announces and a byte to see the close in, once that is
    // known, but no more than the bytes received so far (or
    // kExpectedGrowthFloor) at a time, so that a length the server claims
    // without sending it costs little memory; before that, the bytes that
    // have arrived already.
    int wanted = 1;
    if (*size - received < 2) {
      int expected = bound.stillExpected(received);
      wanted = expected >= 0 ? std::min(expected, std::max(received, kExpectedGrowthFloor) - 1) + 1
                             : netPendingBytes(socket);
    }
    if (int refused = roomToReceive(buffer, size, received, wanted, growth); refused != XPT_OK) {
      *error = refused;
      result = -1;
      break;
    }
    int got = receive(socket, *buffer + received, *size - received - 1, 0, timeout);
    if (got == 0) {
      if (received == 0) *error = XPT_ERROR_RECEIVE;
      result = received;
      break;
    }
    if (got < 0) {
      if (failures >= retries) {
        *error = XPT_ERROR_RECEIVE;
        result = -1;
        break;
      }
      ++failures;
    } else {
      received += got;
    }
    if (!bound.holds(*buffer, received)) {
      *error = XPT_ERROR_RECEIVE;
      result = -1;
      break;
    }
  }
  if (*buffer != nullptr && received < *size) (*buffer)[received] = '\0';
  *size = received;
  return result;
}
