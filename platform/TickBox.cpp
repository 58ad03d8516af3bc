#include "platform/TickBox.h"

#include <QKeyEvent>
#include <QMouseEvent>

TickBox::TickBox(QWidget *parent) : QCheckBox(parent) { }

void TickBox::mousePressEvent(QMouseEvent *event)
{
    // Taking the press of any button makes its release come here too.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QCheckBox::mousePressEvent(event);
}

void TickBox::mouseReleaseEvent(QMouseEvent *event)
{
    const Qt::MouseButton button = event->button();
    const bool over = hitButton(event->position().toPoint());
    // The base class toggles on a left release over the box.
    QCheckBox::mouseReleaseEvent(event);
    if (over)
        emit mouseUp(button);
}

void TickBox::keyPressEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat())
        m_checkedAtKeyPress = isChecked();
    QCheckBox::keyPressEvent(event);
}

void TickBox::keyReleaseEvent(QKeyEvent *event)
{
    QCheckBox::keyReleaseEvent(event);
    if (!event->isAutoRepeat() && isChecked() != m_checkedAtKeyPress) {
        m_checkedAtKeyPress = isChecked();
        emit mouseUp(Qt::LeftButton);
    }
}
