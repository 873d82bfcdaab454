// The remote query agent's interface, as a host program includes it: the
// RemoteQuery record and the agent's three exports (`pardel`, loaded as
// "pardel.dll"; ordinals 1 to 3 in pardel/pardel.exports).
//
// A host fills a RemoteQuery with one SQL CALL statement, its parameters,
// the user's credentials, the agent URL and a statement handle of the device
// database engine (platform/kvoe/kvoe.h) on a connection it has made, and
// calls executeRemoteQuery. The agent sends the call to the server, copies
// the output parameters (or the server's error code) back into the record
// and stores each result set of the reply in a local table "agent<n>" through
// that statement. Everything the agent hands over (output values, the
// resultTables array and its names) comes from the agent's heap and is
// released with cleanMemory, one block at a time.
//
// Agent URL: "http://" (any case), a dotted IPv4 host (names are not
// resolved), ':', a port from 1 to 65535, '/', a path, '?', a key, '=' and
// the database name; the key is not looked at.
#ifndef TELVAR_COMMON_REMOTE_QUERY_H
#define TELVAR_COMMON_REMOTE_QUERY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The flag word of one parameter (RemoteQuery::paramFlags).
enum RemoteQueryParamFlag {
  REMOTE_PARAM_INPUT = 0x01,
  REMOTE_PARAM_INPUT_OUTPUT = 0x02,
  REMOTE_PARAM_OUTPUT = 0x04,
  REMOTE_PARAM_BINARY = 0x10,  // the value is a 32-bit length (host order) and that many bytes
};

// The caller's record, passed by pointer; fields in this order, each
// naturally aligned. The record, its arrays and texts belong to the caller.
typedef struct RemoteQuery {
  int paramCount;        // number of parameters of the call
  int* paramFlags;       // paramCount flag words (RemoteQueryParamFlag)
  void** paramValues;    // paramCount values: NUL-terminated text, or for a
                         // binary parameter a 32-bit length and the bytes;
                         // NULL is SQL NULL. On return, the slots of returned
                         // parameters point to blocks of the agent's heap
  void** paramSaved;     // paramCount slots: the input value of every
                         // input/output parameter is moved here before the
                         // exchange; the agent neither reads nor frees them
  int resultSetCount;    // result sets of the reply
  char** resultTables;   // the local result tables' names, one per result
                         // set: after a read reply exactly resultSetCount
                         // entries (NULL for none), allocated and resized by
                         // the agent. A kept record gets fresh names at every
                         // call; the array and names standing here must be
                         // the ones the agent left, with resultSetCount
  char* sqlText;         // the CALL statement
  char* userName;        // sent to the server
  char* password;        // sent to the server; never printed or logged
  char* url;             // the agent URL
  int statement;         // a statement handle of the device database engine
  int16_t returnCode;    // -1 after a failed exchange, a server error code,
                         // or a local table that could not be written;
                         // otherwise left as the caller set it
  char sqlState[6];      // five characters and a NUL, set with returnCode -1:
                         // "08S01" for a failed exchange or a refused result
                         // set, the server's error code, or the engine's
                         // SQLSTATE
} RemoteQuery;

#if defined(__cplusplus) && UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(offsetof(RemoteQuery, paramFlags) == 8 && offsetof(RemoteQuery, resultSetCount) == 32 &&
                  offsetof(RemoteQuery, statement) == 80 && offsetof(RemoteQuery, returnCode) == 84 &&
                  offsetof(RemoteQuery, sqlState) == 86 && sizeof(RemoteQuery) == 96,
              "RemoteQuery keeps its natural layout");
#endif

// Runs the CALL of the record at the server. 0 when a reply was received and
// read (also when it carried an error code, or a result set could not be
// stored: see returnCode); -1 when the URL does not parse (nothing sent, the
// record unchanged) or the exchange failed (then returnCode -1 and sqlState
// "08S01"). REQUIRES: the arrays hold paramCount entries; a valid statement
// whenever the reply may carry result sets; resultTables NULL or as the
// last call left it; one call at a time per record.
int executeRemoteQuery(RemoteQuery* query);

// Posts "filename=" and the file name to the URL's path and writes the reply's
// content to localPath. 0 when the whole reply came with status 200 and was
// written; -1 when the URL does not parse, the socket library does not start,
// the connect fails or the local file cannot be written; otherwise the error
// number of the step that failed (602, 603, 609, 611, 612; 4000 + status for a
// status from 400 to 599). Any failure leaves an existing local file as it was.
int retrieveFile(const char* url, const char* fileName, const char* localPath);

// Releases a block that the agent handed over; NULL does nothing.
void cleanMemory(void* block);

#ifdef __cplusplus
}
#endif

#endif
