#pragma once

#include "platform/ChoiceList.h"
#include "platform/MessageBox.h"
#include "platform/TickBox.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Driving the real windows as a respondent does: keys into lists, clicks on tick boxes and
// buttons, and windows that open modally answered as they show.
namespace gui {

inline bool &missedWindow()
{
    static bool missed = false;
    return missed;
}

// Runs act on the modal window of type W as soon as it is shown. A window that never shows
// is recorded in missedWindow().
template <typename W>
void whenShown(std::function<void(W *)> act, int timeoutMs = 10000)
{
    auto *timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, timeoutMs] {
        W *w = qobject_cast<W *>(QApplication::activeModalWidget());
        if (w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(w);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            missedWindow() = true;
            if (QWidget *stuck = QApplication::activeModalWidget())
                stuck->hide();
        }
    });
    timer->start();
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

// Gives w the keyboard focus and presses key there, as a respondent does after Tab.
inline void pressOn(QWidget *w, Qt::Key key)
{
    w->setFocus(Qt::TabFocusReason);
    QWidget *focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : w, key);
}

inline void click(QWidget *w, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(w, button, Qt::NoModifier, w->rect().center());
}

// What every window test starts from: message boxes answered by the test, and a fresh
// working folder for the results files, left again at the end.
struct TestFolder
{
    TestFolder()
        : previous(QDir::currentPath())
    {
        MessageBox::reset();
        MessageBox::setTestMode(true);
        missedWindow() = false;
        QDir::setCurrent(dir.path());
    }
    ~TestFolder() { QDir::setCurrent(previous); }

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QStringList resultsFiles() const { return QDir(dir.path()).entryList({QStringLiteral("*.dat")}, QDir::Files); }

    QTemporaryDir dir;
    QString previous;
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

} // namespace gui
