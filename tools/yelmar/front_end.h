// What the console programs nuvek (export) and prisk (import) share: the
// library bound by export name at start, the path argument turned into the
// library's folder text, the console texts around the library's call, and
// the exit code.
//
// `<program> path table_name [User Name]`: the path gets a separator at its
// end when it has none, and every '/' becomes '\', so "C:/data", "C:\data"
// and "C:\data\" all give the folder text "C:\data\"; on Linux the library
// maps it to a Linux path where it opens a file ("out" -> "out/", "/home/u/x"
// as given, "C:\data\" under the drive root). The user name is accepted and
// not used. The exit code is 0, -1 (255) for a usage error, a path that does
// not fit the program's buffer or a library that cannot be bound, or the
// library's result otherwise (its low 8 bits).
#ifndef TELVAR_TOOLS_YELMAR_FRONT_END_H
#define TELVAR_TOOLS_YELMAR_FRONT_END_H

#include <cstddef>

namespace yelmar {

struct FrontEnd {
  bool isExport;            // nuvek: Yelmar_Nuvek; prisk: Yelmar_Prisk
  const char* usage;        // printed when an argument is missing
  size_t folderBufferSize;  // the folder text's buffer, with its end mark
  const char* beforePath;   // printed before "Path: ..."
  const char* success;      // printed when the library answers 0
};

// Runs the program with its arguments; answers the exit code.
int runFrontEnd(const FrontEnd& frontEnd, int argc, char** argv);

}  // namespace yelmar

#endif
