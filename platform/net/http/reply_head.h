// The head of an HTTP reply, read on bytes: the status line, the end of the
// header and the Content-Length. The sync engine's reply parsing and the
// remote query agent both read replies with these steps. They work on bytes
// and their count, so they can be fed any bytes without a socket; a body may
// hold NUL bytes. Nothing here takes memory or throws.
#ifndef TELVAR_PLATFORM_NET_HTTP_REPLY_HEAD_H
#define TELVAR_PLATFORM_NET_HTTP_REPLY_HEAD_H

#include "common/exchange.h"

// The size of the version field that the status line fills, terminator
// included.
enum { XPT_VERSION_CHARS = 21 };

// The length of the header: the offset just past the first "\r\n\r\n", where
// the body begins; 0 when the reply has no header end (yet).
int xptHeaderLength(const char* reply, int length);

// The status line: the text before the first blank into version (cut to 20
// characters, terminated) and the leading decimal digits of the text between
// that blank and the next one (anywhere in the reply) into *status. 0, or -1
// when a blank is missing, the status does not begin with a digit or does
// not fit in an int. REQUIRES: version holds XPT_VERSION_CHARS characters.
int xptParseStatusLine(const char* reply, int length, char* version, int* status);

// Finds "content-length", else "Content-length", else "Content-Length" in
// the header; the value follows the first ':' after it and runs to the end
// of that line. It must be decimal digits, with blanks (space or tab) allowed
// before and after them. *headerLength is the offset of the body (after
// "\r\n\r\n"). 0 on success; -1 with XPT_ERROR_NO_CONTENT_LENGTH when no
// spelling is found, XPT_ERROR_SHORT_REPLY when there is no header end or the
// value is anything else ("", "-5", "+5", "12x", "1 2") or does not fit in an
// int. Does not check that the body is all there.
int xptParseContentLength(const char* reply, int length, int* contentLength, int* headerLength, int* error);

#endif
