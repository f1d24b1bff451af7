#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// What the service's windows are measured by.
namespace zv::messenger {

// Pixels at 96 dots per inch, as a message box is laid out, at the screen's.
int Scaled(int pixels);

// The screen's area that the task bar leaves free.
RECT WorkArea();

// The font of message boxes; the caller deletes it.
HFONT MessageFont();

}  // namespace zv::messenger
