// Console input and output of telvarcli: typed lines, the box lines of its
// screens, formatted output, and the password read with echo turned off.
//
// Everything goes through standard input and standard output. Output is
// flushed before every read, so a prompt is always seen before the program
// waits, also when standard output is a pipe.
#ifndef TELVAR_CLIENTS_TELVARCLI_CONSOLE_H
#define TELVAR_CLIENTS_TELVARCLI_CONSOLE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "clients/telvarcli/texts.h"

namespace console {

// How many typed characters a line keeps; the rest of a longer line is read
// and dropped.
constexpr size_t kLineCapacity = 99;

struct TypedLine {
  std::string text;  // the first kLineCapacity characters, without the line end
  char last = 0;     // the last character before the line end; 0 for an empty line

  bool empty() const { return text.empty(); }
  // The first character typed; 0 for an empty line.
  char first() const { return text.empty() ? 0 : text[0]; }
};

// Reads one line from standard input. Characters that end without a line
// end still make a line. std::nullopt at the end of input.
std::optional<TypedLine> readLine();

// Like readLine, with the terminal's echo turned off while the line is typed
// when standard input is a terminal (the line end alone is still echoed). The
// echo comes back on every way out, also when a signal ends the program
// while the line is being typed. The caller wipes the line when done.
std::optional<TypedLine> readSecretLine();

// Wipes a line that held a secret.
void wipe(TypedLine& line);

void print(std::string_view text);
void flush();
void printFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A box header line: asterisks, a blank, the title, a blank, asterisks.
void printHeader(const texts::BoxTitle& title);
// A box body line: "** ", the label padded with blanks, "**".
void printBodyLine(std::string_view label);

}  // namespace console

#endif
