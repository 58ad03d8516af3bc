#pragma once

#include <QString>

#include <deque>
#include <vector>

class QWidget;

// Modal message boxes without icon, modal to their owner window, with the buttons OK or
// OK and Cancel (captioned in Russian).
class MessageBox
{
public:
    // RetryDiscardCancel: "Сохранить еще раз" (Accepted), "Выйти без сохранения" (Discarded),
    // "Отмена" (Cancelled, also Escape). RetryLeaveCancel: the same with "Выйти" for leaving,
    // where the answers stay saved whatever the respondent chooses.
    enum Buttons { Ok, OkCancel, RetryDiscardCancel, RetryLeaveCancel };
    enum Answer { Accepted, Cancelled, Discarded };

    static Answer show(QWidget *owner, const QString &text, const QString &caption, Buttons buttons);

    // The simple message: OK only, the application's title as caption.
    static void showMessage(QWidget *owner, const QString &text);
    static QString applicationTitle();

    // For tests: the answers the next boxes give, without showing them, and a record of
    // what every box said. A box with no answer queued is recorded as unexpected and
    // answers Cancel, the answer that changes nothing.
    struct Shown
    {
        QString text;
        QString caption;
        Buttons buttons;
    };
    static void setNextAnswer(Answer answer) { s_nextAnswers.push_back(answer); }
    static void setTestMode(bool on) { s_testMode = on; }
    static std::vector<Shown> &shown() { return s_shown; }
    static const std::vector<Shown> &unexpected() { return s_unexpected; }
    static std::size_t pendingAnswers() { return s_nextAnswers.size(); }
    static void reset();

private:
    static std::deque<Answer> s_nextAnswers;
    static std::vector<Shown> s_shown;
    static std::vector<Shown> s_unexpected;
    static bool s_testMode;
};
