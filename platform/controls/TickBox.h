#pragma once

#include <QCheckBox>

// A tick box without caption. mouseUp() is emitted when a mouse button whose press the box
// took is released over it, after a left click has toggled it (right and middle buttons do
// not toggle), and when Space toggles it, as if by a left click: the press and the release
// of Space both on this box. No other key's release, nor a release whose press went
// elsewhere, emits anything; ticking it from the program emits nothing either.
class TickBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TickBox(QWidget *parent = nullptr);

    // Forgets a press of a key or a mouse button that the box took and has not seen released:
    // its release then does nothing. The page drawing calls it, so that a press taken on one
    // page never acts on the page drawn after it.
    void dropPress();

signals:
    void mouseUp(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Qt::MouseButtons m_pressedButtons; // pressed on the box, not yet released
    int m_pressedKey = 0;              // Space (or Select) pressed on the box, not yet released
};
