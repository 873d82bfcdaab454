// Window placement helpers; see placement.h.
#include "clients/telvar/placement.h"

using namespace ui;

// Centres windows and moves them, clamping each coordinate at 0. The parent rectangle starts as
// the whole screen before getClientRect is asked for the parent's client area. A 220-wide dialog
// in a 240-wide area gets left (240 - 220) / 2 = 10, while a 300-wide one gives -30, clamped to 0.
int CenterWindow(Window window, int* x, int* y, int dx, int dy) {
  Rect own;
  if (!getWindowRect(window, &own)) return 0;
  Rect parent{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
  getClientRect(getParent(window), &parent);
  int left = dx + (parent.width() - own.width()) / 2;
  int top = dy + (parent.height() - own.height()) / 2;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (x != nullptr) *x = left;
  if (y != nullptr) *y = top;
  moveWindowTo(window, left, top);
  return 1;
}

int MoveWindowTo(Window window, int x, int y) {
  moveWindowTo(window, x < 0 ? 0 : x, y < 0 ? 0 : y);
  return 1;
}
