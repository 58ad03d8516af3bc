#pragma once

#include <QCheckBox>

// A tick box without caption. mouseUp() is emitted when a mouse button is released over
// it, after a left click has toggled it (right and middle buttons do not toggle), and when
// the keyboard toggles it, as if by a left click. Ticking it from the program emits nothing.
class TickBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TickBox(QWidget *parent = nullptr);

signals:
    void mouseUp(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_checkedAtKeyPress = false;
};
