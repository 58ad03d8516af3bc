#pragma once

// What the tests of the results window share: its controls by name, results files to collect,
// a drop as from a file manager, and a job started by its button and waited for.

#include "collect/gui/ResultsWindow.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace rwtest {

template <typename T>
T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A valid results file of survey 34; n makes its bytes unique (its start date).
inline QByteArray goodFile(int n)
{
    const QDate date = QDate(2020, 1, 1).addDays(n);
    // Every one of the 44 statements answered, as the questionnaire asks.
    QByteArray bytes =
        date.toString(QStringLiteral("dd.MM.yyyy")).toLatin1() + "\r\n34\r\n23\r\n8\r\n1,1,1\r\n2,3,1\r\n";
    for (int page = 3; page <= 44; ++page)
        bytes += QByteArray::number(page) + ",1,1\r\n";
    return bytes;
}

// Drags what mime holds over the window and drops it there; whether the window took the drag.
inline bool dropOn(QWidget &w, QMimeData &mime)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
    return enter.isAccepted();
}

// Clicks the named button and waits for the job it starts to finish.
inline bool runAndWait(collect::ResultsWindow &w, const char *buttonName)
{
    QSignalSpy finished(&w, &collect::ResultsWindow::workFinished);
    QPushButton *b = child<QPushButton>(w, buttonName);
    if (!b->isEnabled()) {
        qWarning("button %s is disabled", buttonName);
        return false;
    }
    QTest::mouseClick(b, Qt::LeftButton);
    return finished.wait(120000);
}

} // namespace rwtest
