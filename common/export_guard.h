// The catch at an exported C function's boundary.
//
// Inside, the libraries are ordinary C++: std::string, containers and RAII,
// so running out of memory (std::bad_alloc) or a library fault
// (std::exception) shows as an exception. None may cross an `extern "C"`
// function: each export runs its body through guardExport, which turns any
// exception into the export's documented failure value.
//
//   int telvarSomething(SyncSession* session) {
//     return guardExport(-1, [&] { return something(*session); });
//   }
#ifndef TELVAR_COMMON_EXPORT_GUARD_H
#define TELVAR_COMMON_EXPORT_GUARD_H

// Runs body() and returns what it returns; if it throws (no memory, or any
// other exception), returns `failure` instead.
template <typename Result, typename Body>
Result guardExport(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {  // std::bad_alloc, any std::exception, anything else
    return failure;
  }
}

// The same for an export that returns nothing: an exception ends the body
// and is dropped, leaving whatever the body had done so far.
template <typename Body>
void guardExport(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

#endif
