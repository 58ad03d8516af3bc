#pragma once

#include "platform/controls/ChoiceList.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/PressGuard.h"
#include "platform/controls/TickBox.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

// Driving the real windows as a respondent does: keys into lists, clicks on tick boxes and
// buttons, and windows that open modally answered as they show.
namespace gui {

// Makes a folder append-only (names may be made in it, none taken away or renamed), or
// ordinary again; false where the file system or the process's rights do not allow it.
inline bool setAppendOnly(const QByteArray &folder, bool on)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
#else
    Q_UNUSED(folder)
    Q_UNUSED(on)
    return false;
#endif
}


class WindowCatcher;

// The catcher of the running test, made by its TestFolder.
inline WindowCatcher *&currentCatcher()
{
    static WindowCatcher *catcher = nullptr;
    return catcher;
}

// Catches the windows that open while a test runs, with an application event filter on
// their Show event: each expected window gets its action as soon as its modal loop runs.
// A window left open by its action, a modal window nobody expected, and an expected window
// that never showed fail the test; a failed check closes every window still open, so a
// run never waits on a modal loop. The catcher and the calls it queues die with the test.
class WindowCatcher : public QObject
{
public:
    WindowCatcher()
    {
        qApp->installEventFilter(this);
        currentCatcher() = this;
    }
    ~WindowCatcher() override
    {
        qApp->removeEventFilter(this);
        if (currentCatcher() == this)
            currentCatcher() = nullptr;
    }

    // Runs act on the next window of type W that shows.
    template <typename W>
    void expect(std::function<void(W *)> act)
    {
        m_expected.push_back(Expected{&W::staticMetaObject, [act](QWidget *w) { act(static_cast<W *>(w)); }});
    }

    // Runs act on every window of type W that shows during the test, however many or few;
    // a window that an expect() waits for goes to that first.
    template <typename W>
    void always(std::function<void(W *)> act)
    {
        m_always.push_back(Expected{&W::staticMetaObject, [act](QWidget *w) { act(static_cast<W *>(w)); }});
    }

    // What went wrong with the windows of the test; empty when nothing did.
    QStringList problems() const
    {
        QStringList out = m_problems;
        for (const Expected &e : m_expected)
            out << QStringLiteral("a window %1 was expected but never showed").arg(QLatin1String(e.type->className()));
        return out;
    }

    // Closes every modal window still open, innermost first.
    static void closeModalWindows()
    {
        for (int guard = 0; guard < 20; ++guard) {
            QWidget *w = QApplication::activeModalWidget();
            if (!w)
                return;
            if (auto *d = qobject_cast<QDialog *>(w))
                d->QDialog::done(QDialog::Rejected);
            else
                w->hide();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            return false;
        for (auto it = m_expected.begin(); it != m_expected.end(); ++it) {
            if (!w->metaObject()->inherits(it->type))
                continue;
            std::function<void(QWidget *)> act = std::move(it->act);
            m_expected.erase(it);
            run(w, std::move(act));
            return false;
        }
        for (const Expected &e : m_always) {
            if (w->metaObject()->inherits(e.type)) {
                run(w, e.act);
                return false;
            }
        }
        if (w->isModal()) {
            m_problems << QStringLiteral("a window %1 (\"%2\") showed that the test did not expect")
                              .arg(QLatin1String(w->metaObject()->className()), w->windowTitle());
            QTimer::singleShot(0, this, [] { closeModalWindows(); });
        }
        return false;
    }

private:
    struct Expected
    {
        const QMetaObject *type;
        std::function<void(QWidget *)> act;
    };

    // The action runs once the window's own loop runs (the Show event comes before it).
    void run(QWidget *w, std::function<void(QWidget *)> act)
    {
        QPointer<QWidget> window(w);
        QTimer::singleShot(0, this, [this, window, act] {
            if (!window)
                return;
            act(window);
            if (window && window->isVisible() && window->isModal()) {
                if (!QTest::currentTestFailed())
                    m_problems << QStringLiteral("the test left the window %1 open")
                                      .arg(QLatin1String(window->metaObject()->className()));
                closeModalWindows();
            } else if (QTest::currentTestFailed()) {
                closeModalWindows();
            }
        });
    }

    std::deque<Expected> m_expected;
    std::vector<Expected> m_always;
    QStringList m_problems;
};

// Runs act on the next window of type W that shows, as soon as its modal loop runs. The
// window is caught as it shows, so nothing waits: a window that never shows fails the test
// when it ends (timeoutMs is no longer used).
template <typename W>
void whenShown(std::function<void(W *)> act, int timeoutMs = 0)
{
    Q_UNUSED(timeoutMs)
    if (WindowCatcher *catcher = currentCatcher())
        catcher->expect<W>(std::move(act));
    else
        QTest::qFail("whenShown needs a TestFolder", __FILE__, __LINE__);
}

// Picks item index of a closed list with the keyboard, as a respondent does with Home and
// the arrow keys; every step is a pick of the user's.
inline void pick(ChoiceList *list, int index)
{
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
}

// Types the text key by key, Cyrillic included.
inline void type(QWidget *w, const QString &text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline void keyStroke(Qt::Key key);

// Gives w the keyboard focus and strikes key there (a press, the program's work, the
// release), as a respondent does after Tab.
inline void pressOn(QWidget *w, Qt::Key key)
{
    w->setFocus(Qt::TabFocusReason);
    keyStroke(key);
}

inline void click(QWidget *w, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(w, button, Qt::NoModifier, w->rect().center());
}

// The clock the windows' press guard reads in the window tests: it moves on by a step at
// every reading, ten seconds unless a Quickly is in force, so that a test's actions come as
// a person's do, one after another and not faster than a double-click, unless the test
// asks for a quick one.
inline qint64 &guardClockStep()
{
    static qint64 step = 10000;
    return step;
}
inline qint64 guardClock()
{
    static qint64 now = 0;
    return now += guardClockStep();
}

inline qint64 guardClock();

// While it lives, what the test does comes at a person's quickest: 20 ms between readings
// of the clock, well within a double-click; it begins a person's while after what came before.
struct Quickly
{
    Quickly()
    {
        guardClock();
        guardClockStep() = 20;
    }
    ~Quickly() { guardClockStep() = 10000; }
    Quickly(const Quickly &) = delete;
    Quickly &operator=(const Quickly &) = delete;
};

// A double-click with the left button, as the system delivers one: a press and a release,
// then the second press as a double-click, and its release.
inline void doubleClick(QWidget *w)
{
    const QPointer<QWidget> target(w);
    const QPoint at = w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    if (!target)
        return;
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
    if (target)
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
}

// What every window test starts from: message boxes answered by the test, windows caught
// as they show, and a fresh working folder for the results files, left again at the end.
// Ending it fails the test for a box or window it did not expect and an answer it queued
// but never used.
struct TestFolder
{
    TestFolder() : previous(QDir::currentPath())
    {
        MessageBox::reset();
        MessageBox::setTestMode(true);
        QDir::setCurrent(dir.path());
        guardClockStep() = 10000;
        pressguard::setClockForTests(&guardClock);
    }
    ~TestFolder()
    {
        pressguard::setClockForTests({});
        QDir::setCurrent(previous);
        const QStringList left = problems();
        MessageBox::reset();
        if (!left.isEmpty() && !QTest::currentTestFailed())
            QTest::qFail(qPrintable(left.join(QStringLiteral("; "))), __FILE__, __LINE__);
    }

    // The boxes and windows that went otherwise than the test said.
    QStringList problems() const
    {
        QStringList out = catcher.problems();
        for (const MessageBox::Shown &s : MessageBox::unexpected())
            out << QStringLiteral("a message box the test did not expect: \"%1\"").arg(s.text);
        if (MessageBox::pendingAnswers() > 0)
            out << QStringLiteral("%1 queued message box answer(s) never used").arg(MessageBox::pendingAnswers());
        return out;
    }

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QStringList resultsFiles() const { return QDir(dir.path()).entryList({QStringLiteral("*.dat")}, QDir::Files); }

    QTemporaryDir dir;
    QString previous;
    WindowCatcher catcher;
};

// The focusable controls of a window that a screen reader could not name.
inline QStringList unnamedControls(QWidget *window)
{
    QStringList out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(window))
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            out << w->objectName();
    }
    return out;
}

// The texts of the boxes shown since the last reset.
inline QStringList shownTexts()
{
    QStringList out;
    for (const MessageBox::Shown &s : MessageBox::shown())
        out << s.text;
    return out;
}

// A person's keys. The system sends a key to the focused control of the window on top,
// the press and the release as two events with the program's own work between them: a
// press may turn the page or close a dialog before its release arrives, wherever the focus
// is by then.
inline QWidget *keyTarget()
{
    QWidget *top = QApplication::activeModalWidget();
    if (!top) {
        top = QApplication::activeWindow();
        if (!top || !top->isVisible()) {
            // A dialog or box has closed: the system gives the keys back to the window below
            // it, which the offscreen platform does not track.
            top = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip
                    && (!top || w->isModal()))
                    top = w;
        }
    }
    if (!top)
        return nullptr;
    QWidget *focused = top->focusWidget();
    if (focused && (!focused->isVisible() || !focused->isEnabled())) {
        // The focused control was hidden while its window was not active: as the window
        // becomes active again, the system gives the focus to the next control that takes it.
        focused = nullptr;
        for (QWidget *w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::ActiveWindowFocusReason);
                focused = w;
                break;
            }
    }
    return focused ? focused : top;
}

inline void keyPress(Qt::Key key)
{
    if (QWidget *w = keyTarget())
        QTest::keyPress(w, key);
    else
        QTest::qFail("no window takes keys", __FILE__, __LINE__);
    QCoreApplication::processEvents();
}

// The release goes nowhere when the press closed the last window.
inline void keyRelease(Qt::Key key)
{
    if (QWidget *w = keyTarget())
        QTest::keyRelease(w, key);
    QCoreApplication::processEvents();
}

// A press, the program's work, then the release.
inline void keyStroke(Qt::Key key)
{
    keyPress(key);
    keyRelease(key);
}

} // namespace gui
