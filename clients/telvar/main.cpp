// telvar: the windowed sync client. Runs headless: the driver's script
// (TELVAR_UI_SCRIPT) plays the user and the transcript (TELVAR_UI_TRANSCRIPT)
// shows what the windows would; see README.md.
#include <cstdio>
#include <string>

#include "clients/telvar/main_window.h"
#include "clients/telvar/resources.h"
#include "platform/ui/driver.h"

int main() {
  std::string error;
  if (!ui::setUpFromEnvironment(&error)) {
    std::fprintf(stderr, "telvar: %s\n", error.c_str());
    return 1;
  }
  return WinMain(clientResources(), ui::SW_SHOW);
}
