#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>

#include <initializer_list>

class QWidget;

// The faces and colours of the windows. Sizes are pixel heights, as the windows are laid out
// in fixed pixels. "MS Sans Serif" and Arial are drawn with Liberation Sans, Arial Narrow
// with Liberation Sans Narrow, where the system has no faces of those names.
namespace look {

QFont sansSerif(int pixels, bool bold = false, bool italic = false);
QFont arial(int pixels, bool italic = false);
QFont arialNarrow(int pixels);

inline QColor navy()
{
    return QColor(0x00, 0x00, 0x80);
}
inline QColor blue()
{
    return QColor(0x00, 0x00, 0xFF);
}
inline QColor skyBlue()
{
    return QColor(0xA6, 0xCA, 0xF0);
}
// The system's colour of a button's highlighted edge.
QColor buttonHighlight();

// Gives the roles of the widget's palette the colour, in every state. A control's text
// is QPalette::WindowText (labels), Text (lists, memos) and ButtonText (the shown item of a
// closed list); its background QPalette::Window, or Base inside a memo.
void paint(QWidget *w, std::initializer_list<QPalette::ColorRole> roles, const QColor &colour);

// The roles of every kind of control's text.
inline constexpr std::initializer_list<QPalette::ColorRole> TextRoles = {QPalette::WindowText, QPalette::Text,
                                                                         QPalette::ButtonText};

// Fills the widget's background with the colour.
void fill(QWidget *w, const QColor &colour);

// The room a window's title bar and borders take on the screen, in the screen's own units.
inline constexpr int FrameAllowance = 32;

// The windows are laid out in fixed pixels at 96 dpi; on a small screen with large scaling (a
// school laptop of 1366 x 768 at 125 %) a window so laid out can be taller than the screen.
// Where the window of the designed size, with its title bar, does not fit the available area
// of the screen it opens on, its controls, their fonts and the window itself are scaled down
// by one factor, so that the layout stays as it is, only smaller; where it fits, everything
// keeps its designed size. Returns the factor.
double fitToScreen(QWidget *window, const QSize &designed);

// Places the window in the middle of its screen's available area, its title bar inside it.
void centreOnScreen(QWidget *window);

} // namespace look
