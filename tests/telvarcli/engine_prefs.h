// Reads and sets the engine's preferences in the test's working folder
// through a session of the test's own, before or after a run of the program.
#ifndef TELVAR_TESTS_TELVARCLI_ENGINE_PREFS_H
#define TELVAR_TESTS_TELVARCLI_ENGINE_PREFS_H

#include <string>

#include "common/telvare.h"

inline std::string enginePref(int id) {
  SyncSession* session = telvarOpen();
  char buffer[300] = {};
  telvarGetPref(session, id, buffer, sizeof buffer);
  telvarClose(session);
  return buffer;
}

inline void setEnginePref(int id, const std::string& value) {
  SyncSession* session = telvarOpen();
  telvarSetPref(session, id, value.c_str());
  telvarClose(session);
}

#endif
