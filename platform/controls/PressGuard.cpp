#include "platform/controls/PressGuard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace pressguard {
namespace {

const char kSettled[] = "vespraSettledAt";

std::function<qint64()> &testClock()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 now()
{
    if (testClock())
        return testClock()();
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    // Never 0, so that a window settled at the clock's start is told from one never settled.
    return timer.elapsed() + 1;
}

// The keys that press a button, tick a box or close a window; letters typed into a dialog
// that has just opened are the respondent's text and always go through.
bool acts(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select
           || key == Qt::Key_Escape;
}

bool isOrdinaryWindow(const QWidget *w)
{
    return w && w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip
           && w->windowType() != Qt::SplashScreen;
}

class Guard : public QObject
{
public:
    explicit Guard(QObject *parent) : QObject(parent) { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Show:
            if (isOrdinaryWindow(widget))
                settle(widget);
            return false;
        case QEvent::Hide:
            // A modal window closing hands the input back to the windows beneath it.
            if (isOrdinaryWindow(widget) && widget->isModal())
                settleAll();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            if (!event->spontaneous())
                return false;
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (!tooSoon(widget->window()))
                return false;
            m_droppedButtons |= mouse->button();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!event->spontaneous())
                return false;
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_droppedButtons.testFlag(mouse->button()))
                return false;
            m_droppedButtons &= ~Qt::MouseButtons(mouse->button());
            return true;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            if (!event->spontaneous())
                return false;
            const auto *key = static_cast<QKeyEvent *>(event);
            QWidget *window = widget->window();
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
                if (acts(key->key()) && tooSoon(window)) {
                    m_keyWindows.insert(key->key(), nullptr);
                    return true;
                }
                m_keyWindows.insert(key->key(), window);
                return false;
            }
            // A repeat or a release acts only where the key's press did.
            const auto it = m_keyWindows.constFind(key->key());
            return it == m_keyWindows.constEnd() || it.value() != window;
        }
        default:
            return false;
        }
    }

private:
    static bool tooSoon(const QWidget *window)
    {
        if (!window)
            return false;
        const qint64 settled = window->property(kSettled).toLongLong();
        const qint64 since = now() - settled;
        // (A mark from before the clock was changed in a test lies ahead of it: no mark.)
        return settled > 0 && since >= 0 && since < QApplication::doubleClickInterval();
    }

    Qt::MouseButtons m_droppedButtons;
    QHash<int, QPointer<QWidget>> m_keyWindows;
};

} // namespace

void install()
{
    static QPointer<Guard> guard;
    if (guard || !qApp)
        return;
    guard = new Guard(qApp);
    qApp->installEventFilter(guard);
}

void settle(QWidget *window)
{
    if (window && window->window())
        window->window()->setProperty(kSettled, now());
}

void settleAll()
{
    const qint64 at = now();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (isOrdinaryWindow(w))
            w->setProperty(kSettled, at);
}

void setClockForTests(std::function<qint64()> clock)
{
    testClock() = std::move(clock);
}

} // namespace pressguard
