#pragma once

#include <QtGlobal>

#include <functional>

class QWidget;

// Keeps a press meant for one thing from acting on the next. A press of a mouse button or of a
// key that acts (Enter, Space, Escape) that reaches a window within the double-click interval (QApplication::doubleClickInterval())
// of a change under the respondent's hand is dropped, with its release: the window was shown,
// drew a new page, or a modal window over it closed (a message box, a dialog). So the second
// click of a double-click on "Следующий" never turns the page it has just drawn, and a second
// Enter on a box that closed never reaches the window beneath. A key's release, or its
// repeats while held, act only in the window that took its press. Only input from the system
// (spontaneous events) is watched; the program's own clicks pass.
namespace pressguard {

// Watches the application's input from now on; once is enough.
void install();

// What the window shows has just changed under the respondent's hand.
void settle(QWidget *window);

// Every window of the application: a modal window over them has closed, or a long task ended.
void settleAll();

// Tests only: the clock the guard reads, in milliseconds; an empty function restores the
// system's monotonic clock.
void setClockForTests(std::function<qint64()> clock);

} // namespace pressguard
