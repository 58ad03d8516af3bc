#pragma once

#include "results/PageAnswers.h"
#include "results/QuestionTable.h"

#include <QMetaType>

#include <QStringList>

// Small pages and surveys for the runner's tests, one of each kind the banks use.
namespace fixture {

inline QuestionRecord page(const QString &kindCode, const QString &label, const QStringList &answers,
                           const QString &scale = convention::TickScale, const QString &comment = {})
{
    QuestionRecord r;
    r.texts[QuestionRecord::KindCode] = kindCode;
    r.texts[QuestionRecord::QuestionText] = label.isEmpty()
                                                ? QStringLiteral("\r\rЗамечания и предложения")
                                                : QStringLiteral("Вопрос %1.\r\rТекст вопроса %1").arg(label);
    r.texts[QuestionRecord::CommentText] = comment;
    r.texts[QuestionRecord::ScaleItems] = scale;
    for (int n = 1; n <= answers.size(); ++n)
        r.answerText(n) = answers.at(n - 1);
    return r;
}

inline QStringList rows(int count, const QString &stem = QStringLiteral("ответ"))
{
    QStringList out;
    for (int n = 1; n <= count; ++n)
        out << QStringLiteral("%1 %2").arg(stem).arg(n);
    return out;
}

inline const QString Rank7 = QStringLiteral("1|2|3|4|5|6|7");
inline const QString Importance =
    QStringLiteral("очень важно|важно|в зависимости от ситуации|не важно|совершенно не важно|затрудняюсь ответить");

// A survey of eleven pages with every kind:
//  1 ranking (7 ranks + free text)     2 single choice with a why-row
//  3 multiple choice with free text    4 scale rows with a free-text row
//  5 exclusive first                   6 single choice of 14 rows
//  7 single choice                     8 and 9 the pair 8а / 8б
//  10 single choice                    11 the closing remarks page (no label)
inline void fillSurvey(QuestionTable &t, quint8 &lastQuestion)
{
    t.clear();
    t.row(0) = page(kind::Ranking, QStringLiteral("1"),
                    rows(7, QStringLiteral("положение")) << QStringLiteral("Текст|другое(указать)"), Rank7,
                    QStringLiteral("(расставьте все положения)"));
    t.row(1) = page(kind::SingleChoice, QStringLiteral("2"), rows(6) << QStringLiteral("Текст|Почему?"));
    t.row(2) = page(kind::MultipleChoice, QStringLiteral("3"), rows(4) << QStringLiteral("Текст|другое"),
                    convention::TickScale, QStringLiteral("(можно выбрать несколько вариантов ответа)"));
    t.row(3) = page(kind::ScaleRows, QStringLiteral("4"),
                    rows(3, QStringLiteral("характеристика")) << QStringLiteral("Текст|другое"), Importance);
    t.row(4) = page(kind::ExclusiveFirst, QStringLiteral("5"),
                    QStringList{QStringLiteral("нет, не испытывает")} << rows(2, QStringLiteral("да,"))
                                                                      << QStringLiteral("Текст|да, другое"));
    t.row(5) = page(kind::SingleChoice, QStringLiteral("6"), rows(14));
    t.row(6) = page(kind::SingleChoice, QStringLiteral("7"), rows(6));
    t.row(7) = page(kind::MultipleChoice, QStringLiteral("8а"), rows(4) << QStringLiteral("Текст|другое"));
    t.row(8) = page(kind::PairedFollowUp, QStringLiteral("8б"), rows(4) << QStringLiteral("Текст|другое"));
    t.row(9) = page(kind::SingleChoice, QStringLiteral("9"), rows(5));
    t.row(10) = page(kind::PairedFollowUp, QString(), {QStringLiteral("Текст|Комментарий:")});
    lastQuestion = 10;
}

} // namespace fixture

Q_DECLARE_METATYPE(QuestionRecord)
Q_DECLARE_METATYPE(PageAnswers)
