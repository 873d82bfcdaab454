// The steps of the transport, for callers that run an exchange of their own
// (the remote query agent) and for tests: address splitting and resolution,
// the connect, and sending and receiving all bytes with retries. The send
// and receive steps take the waiting I/O call as an argument, the platform
// hook by default, so tests can script failures. The address steps build
// strings and throw std::bad_alloc when memory runs out (xptOpen reports it
// as XPT_ERROR_STARTUP); the others take no memory but the receive buffer.
#ifndef TELVAR_PROTOCOL_TRANSPORT_STEPS_H
#define TELVAR_PROTOCOL_TRANSPORT_STEPS_H

#include "platform/sys/platform_hooks.h"
#include "telvare/protocol/transport.h"

// The receive buffer grows by exactly this many bytes at a time.
enum { XPT_BUFFER_STEP = 512 };

// The slowest pace, in bytes per second, at which a reply's body may arrive
// (see xptReceiveAll): half of what a 9600 bit/s data call carries.
enum { XPT_MINIMUM_BODY_RATE = 512 };

// Splits the address text at its first ':' into host (cut to 44 characters)
// and port (cut to 5); without ':', or with nothing after it, the port is
// "80". REQUIRES: host and port hold XPT_HOST_CHARS and XPT_PORT_CHARS.
void xptSplitAddress(const char* address, char* host, char* port);

// Resolves a host name to the dotted form of its first IPv4 address, written
// over host. 0, or -1 when it does not resolve.
// REQUIRES: host holds XPT_HOST_CHARS characters.
int xptResolveHost(char* host);

// Fills the connection's host, port and address from the address text (at
// most 51 characters are read). A dotted host keeps the address text as
// given; a host name is resolved and the address becomes "dotted:port".
// 0, or -1 with XPT_ERROR_RESOLVE.
int xptSetAddress(XptConnection* connection, const tchar* address, int* error);

// A connected TCP socket to host:port, or -1 with XPT_ERROR_SOCKET (no socket)
// or XPT_ERROR_CONNECT (refused, failed, or not done within timeout /
// getTicksPerSecond() whole seconds; a port that is not a number from 1 to
// 65535 fails too). The desktop socket is non-blocking; the CE socket blocking,
// without time-out.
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
// *buffer. The block grows by whole XPT_BUFFER_STEPs when only the terminator's
// byte is left: by one step, or by as many as the bytes that have already
// arrived on the socket need, so that they are taken in one call. A negative
// result counts a failure and is tried again until the failures reach `retries`
// (then XPT_ERROR_RECEIVE and -1).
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
// (XPT_ERROR_RECEIVE, or XPT_ERROR_NO_MEMORY when the block cannot grow). At
// every end *size becomes the number of bytes received and a NUL follows them
// in the block. REQUIRES: *buffer is a malloc'd block of *size bytes (or NULL
// and 0).
int xptReceiveAll(int socket, char** buffer, int* size, unsigned timeout, int retries, int* error,
                  XptReceiveCall receive = recvWithTimeout);

#endif
