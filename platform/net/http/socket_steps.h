// The socket steps of one HTTP/1.0 exchange, shared by the sync engine's
// transport and the remote query agent: a connect with a time-out, sending
// all bytes with retries, and receiving until the server closes within a
// bound on the whole transfer. The send and receive steps take the waiting
// I/O call as an argument, the platform hook by default, so tests can script
// failures. Failures are XptErrors (common/exchange.h) written through
// `error`; nothing here takes memory but the receive buffer, and nothing
// throws.
//
// The CE flavour connects a blocking socket with one plain connect call (no
// connect time-out); everything else is the same in both flavours.
#ifndef TELVAR_PLATFORM_NET_HTTP_SOCKET_STEPS_H
#define TELVAR_PLATFORM_NET_HTTP_SOCKET_STEPS_H

#include <climits>

#include "common/exchange.h"
#include "platform/sys/platform_hooks.h"

// The receive buffer grows by exactly this many bytes at a time, unless the
// caller asks it to double (XptBufferGrowth).
enum { XPT_BUFFER_STEP = 512 };

// The slowest pace, in bytes per second, at which a reply's body may arrive
// (see xptReceiveAll): half of what a 9600 bit/s data call carries.
enum { XPT_MINIMUM_BODY_RATE = 512 };

// How xptReceiveAll grows its block when only the terminator's byte is left.
struct XptBufferGrowth {
  bool doubling;  // false: by whole XPT_BUFFER_STEPs, as many as the bytes
                  // already waiting on the socket need; true: to at least
                  // twice its size, so a large reply costs few copies
  int limit;      // the block never grows past this many bytes; a reply that
                  // needs more fails with limitError
  int limitError = XPT_ERROR_NO_MEMORY;
};

// The transport's growth: steps of XPT_BUFFER_STEP, as far as an int counts.
inline constexpr XptBufferGrowth XPT_GROW_BY_STEPS{false, INT_MAX};

// A connected TCP socket to host:port, or -1 with XPT_ERROR_SOCKET (no socket)
// or XPT_ERROR_CONNECT (refused, failed, or not done within timeout /
// getTicksPerSecond() whole seconds; a port that is not a number from 1 to
// 65535 fails too). The desktop socket is blocking (non-blocking when the
// time-out is under a second) and carries the connect's wait as its
// SO_SNDTIMEO; the CE socket is blocking, without time-out. REQUIRES: host is a dotted IPv4 address.
int xptOpenSocket(const char* host, const char* port, unsigned timeout, int* error);

typedef int (*XptSendCall)(int socket, const char* data, int length, int flags, unsigned timeout);
typedef int (*XptReceiveCall)(int socket, char* buffer, int length, int flags, unsigned timeout);

// Sends all `length` bytes, calling `send` for what is left. A result of 0 ends
// with XPT_ERROR_SEND and -1; a negative one counts a failure and is tried
// again until the failures reach `retries`, then ends with XPT_ERROR_SEND and
// that result. Returns the positive result of the last send; -1 with error 0
// when length is 0 or less.
int xptSendAll(int socket, const char* data, int length, unsigned timeout, int retries, int* error,
               XptSendCall send = sendWithTimeout);

// Receives until the peer closes, calling `receive` for the free part of
// *buffer. The block grows as `growth` says when only the terminator's byte
// is left. A negative result counts a failure and is tried again until the
// failures reach `retries` (then XPT_ERROR_RECEIVE and -1).
//
// Each call waits `timeout` for its bytes (so the first bytes come within
// one wait), and the transfer is bounded as a whole on the tick count
// (platform/sys/sys.h), from the first call that returns without the whole
// reply: the time since then may not pass `timeout` plus the time the body
// bytes received so far (at most the header's Content-Length, none without
// one) take at XPT_MINIMUM_BODY_RATE. So the header must be complete within
// `timeout` of its first bytes, the whole reply within `timeout` +
// Content-Length / XPT_MINIMUM_BODY_RATE seconds of them, and a server that
// trickles bytes, or claims a length it does not send, cannot hold the
// receive longer. Bytes after a reply that came whole in the first call are
// bounded by `timeout` from their arrival. Past the bound the receive ends as
// a failed wait does: XPT_ERROR_RECEIVE and -1. The bound is checked when a
// call returns, so the receive ends at most one call's wait past it; a
// reply that comes whole in the first call never reads the clock.
//
// Returns the number of bytes received (0 with
// XPT_ERROR_RECEIVE when the peer closed without sending), or -1
// (XPT_ERROR_RECEIVE, XPT_ERROR_NO_MEMORY when the block cannot grow, or
// growth.limitError when it would pass growth.limit). At every end *size becomes the number of bytes
// received and a NUL follows them in the block. REQUIRES: *buffer is a
// malloc'd block of *size bytes (or NULL and 0).
int xptReceiveAll(int socket, char** buffer, int* size, unsigned timeout, int retries, int* error,
                  XptReceiveCall receive = recvWithTimeout, XptBufferGrowth growth = XPT_GROW_BY_STEPS);

#endif
