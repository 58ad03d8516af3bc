#include "platform/controls/Form.h"

#include "platform/controls/Look.h"
#include "platform/controls/PressGuard.h"

#include <QShowEvent>

Form::Form(const QString &name, const QString &caption, const QSize &size, const QColor &background, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size);
    m_designed = size;
    look::fill(this, background);
    pressguard::install();
}

void Form::ensureControls()
{
    if (m_made)
        return;
    m_made = true;
    buildControls();
}

void Form::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        ensureControls();
        // Laid out at 96 dpi: on a screen too small for that, the same layout smaller.
        look::fitToScreen(this, m_designed);
        look::centreOnScreen(this);
    }
    QDialog::setVisible(visible);
}

void Form::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window coming back from being minimised is not shown anew.
    if (!event->spontaneous())
        FormShow();
}
