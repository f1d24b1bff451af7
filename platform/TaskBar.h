#pragma once

class QWindow;

namespace zv {

// Gives `window` no entry of its own on the task bar. A window manager forgets this when the
// window is hidden, so it is called each time before the window is shown.
void KeepOffTaskBar(QWindow& window);

}  // namespace zv
