#include "platform/TaskBar.h"

namespace zv {

// Without X11 there is no window manager's state to set here.
void KeepOffTaskBar(QWindow&) {}

}  // namespace zv
