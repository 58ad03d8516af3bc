/*
 * Asks the user something in a modal box, or in test mode takes the reply from a queue, and
 * reduces the outcome to one Answer. Both ways run through show(), which settles the application's
 * windows as it returns. The queue, the records and the mode are static, so they carry over from
 * one box to the next.
 */
#include "platform/controls/MessageBox.h"

#include "platform/controls/PressGuard.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

std::deque<MessageBox::Answer> MessageBox::s_nextAnswers;
std::vector<MessageBox::Shown> MessageBox::s_shown;
std::vector<MessageBox::Shown> MessageBox::s_unexpected;
bool MessageBox::s_testMode = false;

MessageBox::Answer MessageBox::show(QWidget *owner, const QString &text, const QString &caption, Buttons buttons)
{
    // The box has closed: a second press meant for it does not reach the window beneath.
    const auto settle = qScopeGuard([] { pressguard::settleAll(); });
    if (s_testMode) {
        s_shown.push_back(Shown{text, caption, buttons});
        if (s_nextAnswers.empty()) {
            s_unexpected.push_back(s_shown.back());
            return Cancelled;
        }
        // Answers leave in the order they were queued: after Discarded, then Accepted, the first
        // box returns Discarded and the second Accepted.
        const Answer a = s_nextAnswers.front();
        s_nextAnswers.pop_front();
        return a;
    }

    QMessageBox box(owner);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(caption);
    box.setText(text);
    // Without this Qt guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    box.setTextFormat(Qt::PlainText);
    if (buttons == RetryDiscardCancel || buttons == RetryLeaveCancel) {
        QPushButton *retry = box.addButton(QStringLiteral("Сохранить еще раз"), QMessageBox::AcceptRole);
        QPushButton *discard = box.addButton(buttons == RetryLeaveCancel ? QStringLiteral("Выйти")
                                                                         : QStringLiteral("Выйти без сохранения"),
                                             QMessageBox::DestructiveRole);
        QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        box.setDefaultButton(retry);
        box.setEscapeButton(cancel);
        box.exec();
        // Buttons are told apart by pointer; whatever is neither retry nor discard, Escape
        // included, counts as Cancelled.
        return box.clickedButton() == retry ? Accepted : box.clickedButton() == discard ? Discarded : Cancelled;
    }
    QPushButton *ok = box.addButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    if (buttons == OkCancel) {
        QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
    } else {
        // With OK alone, Escape presses it too, so the caller gets Accepted.
        box.setEscapeButton(ok);
    }
    box.exec();
    return box.clickedButton() == ok ? Accepted : Cancelled;
}

void MessageBox::showMessage(QWidget *owner, const QString &text)
{
    show(owner, text, applicationTitle(), Ok);
}

// Leaves the test mode as it was set.
void MessageBox::reset()
{
    s_nextAnswers.clear();
    s_shown.clear();
    s_unexpected.clear();
}

QString MessageBox::applicationTitle()
{
    return QStringLiteral("Программа электронного анкетирования");
}
