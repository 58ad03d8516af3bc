#include "platform/controls/TickBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

bool togglesBox(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Select;
}

} // namespace

TickBox::TickBox(QWidget *parent) : QCheckBox(parent) { }

void TickBox::dropPress()
{
    m_pressedButtons = {};
    m_pressedKey = 0;
    setDown(false);
}

void TickBox::mousePressEvent(QMouseEvent *event)
{
    // Taking the press of any button makes its release come here too.
    if (event->button() != Qt::LeftButton) {
        m_pressedButtons |= event->button();
        event->accept();
        return;
    }
    QCheckBox::mousePressEvent(event);
    if (isDown())
        m_pressedButtons |= Qt::LeftButton;
}

void TickBox::mouseReleaseEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    const bool took = m_pressedButtons.testFlag(button);
    m_pressedButtons &= ~Qt::MouseButtons(button);
    const bool over = hitButton(event->position().toPoint());
    const bool wasChecked = isChecked();
    // The base class toggles on a left release over the box it is held down on.
    QCheckBox::mouseReleaseEvent(event);
    if (!took || !over)
        return;
    // A left press dropped meanwhile (the page was drawn again, the focus went away) toggled
    // nothing, and runs nothing.
    if (button == Qt::LeftButton && isChecked() == wasChecked)
        return;
    emit mouseUp(button);
}

void TickBox::keyPressEvent(QKeyEvent *event)
{
    if (togglesBox(event->key()) && !event->isAutoRepeat())
        m_pressedKey = event->key();
    // Space holds the box down; arrows move the focus; Enter and the rest go on to the window.
    QCheckBox::keyPressEvent(event);
}

void TickBox::keyReleaseEvent(QKeyEvent *event)
{
    if (!togglesBox(event->key())) {
        QCheckBox::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (event->isAutoRepeat() || event->key() != m_pressedKey)
        return;
    m_pressedKey = 0;
    const bool wasChecked = isChecked();
    // The base class toggles the box it holds down, as a left click does.
    QCheckBox::keyReleaseEvent(event);
    if (isChecked() != wasChecked)
        emit mouseUp(Qt::LeftButton);
}

void TickBox::focusOutEvent(QFocusEvent *event)
{
    // The base class lets the box up; a key's release then goes elsewhere.
    m_pressedKey = 0;
    QCheckBox::focusOutEvent(event);
}
