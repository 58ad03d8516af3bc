#pragma once

#include <QDialog>

class QColor;

// The windows that open over the start window: fixed size, a title bar with a close box, a
// background of their own. Their controls are made once, just before the window first
// becomes visible (or when the program first needs one of them), so that the program's
// start does not wait for them; FormShow runs every time the window is shown.
class Form : public QDialog
{
    Q_OBJECT
public:
    Form(const QString &name, const QString &caption, const QSize &size, const QColor &background,
         QWidget *parent = nullptr);

    // Makes the controls if they are not made yet.
    void ensureControls();
    bool controlsMade() const { return m_made; }

    void setVisible(bool visible) override;

protected:
    // Makes the window's controls; called once.
    virtual void buildControls() = 0;
    // The window's show handler.
    virtual void FormShow() { }

    void showEvent(QShowEvent *event) override;

private:
    bool m_made = false;
    QSize m_designed;
};
