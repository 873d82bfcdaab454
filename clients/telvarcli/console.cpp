// Console input and output of telvarcli; see console.h.
#include "clients/telvarcli/console.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace console {

namespace {

// The terminal settings to put back, kept where a signal handler can reach
// them while the echo is off.
struct termios gSavedTerminal;
volatile sig_atomic_t gEchoIsOff = 0;

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal that ends (or stops) the program while the echo is off: the echo
// comes back first, then the signal takes its usual course.
void restoreEchoAndResignal(int signal) {
  if (gEchoIsOff) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
  gEchoIsOff = 0;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Turns the terminal's echo off for its life when standard input is a
// terminal; does nothing otherwise.
class EchoOff {
 public:
  EchoOff() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return;
    struct sigaction action {};
    action.sa_handler = restoreEchoAndResignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kRestoringSignals); ++i) {
      sigaction(kRestoringSignals[i], &action, &previous_[i]);
    }
    struct termios quiet = gSavedTerminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = true;
    gEchoIsOff = 1;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) restore();
  }
  ~EchoOff() { restore(); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool active() const { return active_; }

 private:
  void restore() {
    if (!active_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    gEchoIsOff = 0;
    for (size_t i = 0; i < std::size(kRestoringSignals); ++i) sigaction(kRestoringSignals[i], &previous_[i], nullptr);
    active_ = false;
  }

  bool active_ = false;
  struct sigaction previous_[std::size(kRestoringSignals)] {};
};

}  // namespace

std::optional<TypedLine> readLine() {
  std::fflush(stdout);
  TypedLine line;
  // Reserved once, so that a secret never leaves a copy behind in a freed
  // smaller buffer.
  line.text.reserve(kLineCapacity);
  bool anything = false;
  for (;;) {
    int c = std::getchar();
    if (c == EOF) {
      if (!anything) return std::nullopt;
      break;
    }
    anything = true;
    if (c == '\n') break;
    if (line.text.size() < kLineCapacity) line.text.push_back(static_cast<char>(c));
    line.last = static_cast<char>(c);
  }
  return line;
}

std::optional<TypedLine> readSecretLine() {
  EchoOff echoOff;
  return readLine();
}

void wipe(TypedLine& line) {
  explicit_bzero(line.text.data(), line.text.size());
  line.text.clear();
  line.last = 0;
}

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void flush() { std::fflush(stdout); }

void printFormatted(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
}

void printHeader(const texts::BoxTitle& title) {
  std::string line(static_cast<size_t>(title.asterisksBefore), '*');
  line += ' ';
  line += title.title;
  line += ' ';
  line.append(static_cast<size_t>(title.asterisksAfter), '*');
  line += '\n';
  print(line);
}

void printBodyLine(std::string_view label) {
  std::string line = "** ";
  line += label;
  if (label.size() < static_cast<size_t>(texts::kBodyLabelWidth)) {
    line.append(static_cast<size_t>(texts::kBodyLabelWidth) - label.size(), ' ');
  }
  line += "**\n";
  print(line);
}

}  // namespace console
