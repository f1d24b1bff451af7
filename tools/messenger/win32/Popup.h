#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// What the service's pop-up windows (the boxes, the list) share: their measures, their
// window class, their keyboard focus.
namespace zv::messenger {

// Pixels at 96 dots per inch, as a message box is laid out, at the screen's.
int Scaled(int pixels);

// The screen's area that the task bar leaves free.
RECT WorkArea();

// The font of message boxes; the caller deletes it.
HFONT MessageFont();

// Registers the window class `name` of a pop-up with a dialog's face and the arrow, unless
// it is registered already, and the common controls `controls` (ICC_*) it holds.
void RegisterPopupClass(const wchar_t* name, WNDPROC procedure, DWORD controls);

// For WM_ACTIVATE of `window`: as a dialog does, remembers in `focus` which of its controls
// had the keyboard when it lost it, and gives it back when it is active again.
void KeepFocus(HWND window, WPARAM activation, HWND& focus);

}  // namespace zv::messenger
