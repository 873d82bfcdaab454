// TCP sockets with time-outs over POSIX: the socket primitives that the
// transport, the platform hooks of both flavours, the remote query agent and
// the test peer share.
//
// Sockets are plain file descriptors (-1: none). Every function reports
// failure by a negative result and leaves errno as the system set it. Sends
// never raise SIGPIPE (MSG_NOSIGNAL): a peer that has gone away gives -1.
// Waits use poll and carry the time-out as a duration; a zero duration is a
// poll that does not wait. Not flavoured: only 8-bit text crosses here.
#ifndef TELVAR_PLATFORM_NET_H
#define TELVAR_PLATFORM_NET_H

#include <chrono>
#include <cstdint>
#include <string>

// A new IPv4 TCP stream socket, non-blocking when asked; -1 on failure.
int netOpenStream(bool nonBlocking);

// Closes the socket; -1 is allowed and does nothing.
void netClose(int socket);

// Connects a blocking socket with one plain connect call. 0 on success, -1
// on failure. REQUIRES: dottedHost is a dotted IPv4 address.
int netConnect(int socket, const char* dottedHost, uint16_t port);

// Connects within `wait`: a blocking socket waits inside the connect call,
// bounded by its SO_SNDTIMEO (set to `wait`, and left so); a connect still
// in progress after it (a non-blocking socket's at once) waits for
// writability for the rest of `wait`. A wait that reports an error or a
// hang-up is a failed connect (errno from the socket's SO_ERROR). 0 when
// connected, -1 when refused, failed or not done in time.
// REQUIRES: dottedHost is a dotted IPv4 address; a zero wait only with a
// non-blocking socket.
int netConnectWithin(int socket, const char* dottedHost, uint16_t port, std::chrono::microseconds wait);

enum class NetWaitFor { readable, writable };

// Waits until the socket is readable or writable, at most `wait` (rounded up
// to whole milliseconds). 1 when ready (an error or hang-up counts as ready:
// the next call reports it), 0 when the time ran out, -1 when the wait
// failed. An interrupted wait goes on with the time that is left.
int netWait(int socket, NetWaitFor what, std::chrono::microseconds wait);

// Waits for readability, then receives: -1 when the wait failed or ran out,
// otherwise recv's result (0 when the peer has closed). A socket that is
// ready already is read at once, without the wait; a blocking socket waits
// inside recv, bounded by its SO_RCVTIMEO (set to `wait` when it is not known
// to be so already, and left so), and what is left of the wait after an
// early end is waited with poll. Only this module sets the receive option of
// the sockets it makes and accepts.
int netReceiveWithin(int socket, char* buffer, int length, int flags, std::chrono::microseconds wait);

// Waits for writability, then sends with MSG_NOSIGNAL added to the flags: -1
// when the wait failed or ran out, otherwise send's result. A socket that is
// ready already is written at once, without the wait; the send after a wait
// sends what the socket takes without blocking.
int netSendWithin(int socket, const char* data, int length, int flags, std::chrono::microseconds wait);

// The number of bytes that have arrived and wait to be received; 0 when none
// or when the socket cannot say.
int netPendingBytes(int socket);

// Whether the text is a dotted IPv4 address ("127.0.0.1").
bool netIsDottedAddress(const char* host);

// Resolves a host name to the dotted form of its first IPv4 address. 0 on
// success, -1 when the name has no IPv4 address.
int netResolveHost(const char* name, std::string* dotted);

// A listening socket on 127.0.0.1 with a port the system chooses, written to
// *port. -1 on failure.
int netListenLoopback(uint16_t* port);

// Accepts one connection of a listening socket (blocking); -1 on failure.
int netAccept(int listener);

// The socket library's start and stop, which a caller that keeps no
// connection open between calls makes around each exchange: every
// netStartup that returns 0 is matched by one netCleanup. POSIX sockets need
// no start, so netStartup fails only when a test has asked it to (the path of
// a platform whose socket library does not start). 0, or -1 on failure.
// `major` and `minor` are the version asked for; the stand-in offers any.
int netStartup(int major, int minor);
// Ends one start; 0, or -1 when no start is open.
int netCleanup();
// Tests: make every following netStartup fail (true) or succeed again.
void netSetStartupFailure(bool fail);
// Tests: the starts not yet ended, to check that every path stops the
// library again.
int netOpenStarts();

#endif
