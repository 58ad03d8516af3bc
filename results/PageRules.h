#pragma once

#include "results/PageAnswers.h"
#include "results/QuestionTable.h"
#include "results/ResponseSheet.h"

#include <QString>

namespace rules {

inline const QString RefusalCaption = QStringLiteral("Будьте внимательны");
inline const QString NeedTick = QStringLiteral("Выберите ответ!");
inline const QString Exclusive = QStringLiteral("Вы ввели взаимоисключающие ответы! Исправьте, пожалуйста.");
inline const QString NeedEveryList = QStringLiteral("Выберите ответы из каждого списка!");
inline const QString RepeatedRank = QStringLiteral("Среди рейтингов не должно быть повторов!");

// The next button's verdict on the page of currentQuestion; an empty message accepts.
struct Verdict
{
    enum Outcome { Accept, Refuse, Ignore } outcome = Accept;
    QString message;
};

// Ignore: the page has no kind code and the next button does nothing.
Verdict checkPage(const QuestionTable &table, int currentQuestion, const PageAnswers &answers,
                  const ResponseSheet &sheet);

// The same verdict without a sheet, for a reader of saved answers: previousAnswered says
// whether the previous page has an answer line (all the pair rule asks of the sheet).
Verdict checkAnswers(const QuestionTable &table, int currentQuestion, const PageAnswers &answers,
                     bool previousAnswered);

// The label by which the pair message names a question on the given page: the text cut at
// character 8, as long as the page number's digits plus one; where that cut is not the
// question's printed label, the label itself (without its full stop) or, on a page with no
// label, its heading.
QString pairLabel(const QString &questionText, int page);

// The pair message for the pages p and p + 1 (currentQuestion = p).
QString pairMessage(const QuestionTable &table, int currentQuestion);

// A tick box's release on row k (1..14), after the platform has toggled it. Returns
// whether the free-text entry dialog must open for the row.
bool applyRowRelease(const QuestionRecord &record, PageAnswers &answers, int k);

// Whether the tick handling above can leave the page's ticks so: on a single-choice page,
// a tick on one row at most besides the "Почему" rows. The number of such ticks, where it
// cannot, in *ticks.
bool ticksPossible(const QuestionRecord &record, const PageAnswers &answers, int *ticks = nullptr);

} // namespace rules
