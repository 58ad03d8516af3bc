/*
 * Decides whether the next button may leave a page, and keeps the ticks of a single-choice page
 * exclusive. checkPage reduces the sheet to one fact, whether the previous page has a line, and
 * checkAnswers picks the rules by the first character of the kind code; a default Verdict accepts.
 * Where two rules apply, the second runs only if the first did not refuse, so one message comes
 * out. applyRowRelease and ticksPossible share isRadioRow, so both agree on which rows exclude one
 * another.
 */
#include "results/PageRules.h"

#include <bitset>

namespace rules {
namespace {

int digits(int n)
{
    return int(QString::number(n).size());
}

bool anyTick(const PageAnswers &a)
{
    for (bool t : a.ticked) {
        if (t)
            return true;
    }
    return false;
}

Verdict refuse(const QString &message)
{
    return Verdict{Verdict::Refuse, message};
}

// A tick page needs a tick; the second question of a pair may stay empty only where the
// first one was answered.
Verdict ruleTick(const QuestionTable &table, int p, const PageAnswers &a, bool previousAnswered)
{
    if (anyTick(a))
        return {};
    const bool currentPaired = table.row(p).kindCode() == kind::PairedFollowUp;
    // For the last question p + 1 lies past the table; the const row() then gives an empty record
    // and nextPaired is false.
    const bool nextPaired = table.row(p + 1).kindCode() == kind::PairedFollowUp;
    if (!currentPaired && !nextPaired)
        return refuse(NeedTick);
    if (currentPaired) {
        // The previous question is page p (pages are 1-based, rows 0-based).
        if (previousAnswered)
            return {};
        return refuse(pairMessage(table, p));
    }
    // The first question of a pair may be left empty here: the follow-up page refuses later if
    // neither has an answer.
    return {};
}

Verdict ruleExclusive(const PageAnswers &a)
{
    // Ticks on rows 1 and 3 are refused, ticks on rows 3 and 5 pass.
    if (!a.isTicked(1))
        return {};
    for (int n = 2; n <= QuestionRecord::RowCount; ++n) {
        if (a.isTicked(n))
            return refuse(Exclusive);
    }
    return {};
}

Verdict ruleEveryList(const QuestionRecord &record, const PageAnswers &a)
{
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        const QString &text = record.answerText(n);
        // An empty row shows nothing and a free-text row shows a tick box, so neither can be asked
        // for a selection.
        if (a.selection(n) < 0 && !text.isEmpty() && !convention::isFreeText(text))
            return refuse(NeedEveryList);
    }
    return {};
}

Verdict ruleNoRepeat(const PageAnswers &a)
{
    // A set bit is a rank index not used yet; 0 to 13 start set. With selections 0, 2, 2 the third
    // finds bit 2 cleared and counts as a repeat. The limit of 15 below keeps test() inside the
    // set, which would throw beyond it.
    std::bitset<16> free;
    for (int i = 0; i < QuestionRecord::RowCount; ++i)
        free.set(std::size_t(i));
    bool repeat = false;
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        const int i = a.selection(n);
        if (i < 0)
            continue;
        if (i <= 15 && free.test(std::size_t(i)))
            free.reset(std::size_t(i));
        else
            repeat = true;
    }
    return repeat ? refuse(RepeatedRank) : Verdict{};
}

} // namespace

Verdict checkPage(const QuestionTable &table, int p, const PageAnswers &a, const ResponseSheet &sheet)
{
    // Row 4 is page 5, so the lines looked for start with "4,".
    return checkAnswers(table, p, a, sheet::hasLineOfPage(sheet, p));
}

Verdict checkAnswers(const QuestionTable &table, int p, const PageAnswers &a, bool previousAnswered)
{
    const QuestionRecord &record = table.row(p);
    const QString &code = record.kindCode();
    if (code.isEmpty())
        return Verdict{Verdict::Ignore, {}};
    Verdict v;
    switch (code.at(0).unicode()) {
    case '1':
    case '2':
    case '5':
        return ruleTick(table, p, a, previousAnswered);
    case '3':
        return ruleEveryList(record, a);
    case '4':
        v = ruleEveryList(record, a);
        // ruleNoRepeat skips rows without a selection, so the lists must be known to be filled
        // first.
        return v.outcome == Verdict::Refuse ? v : ruleNoRepeat(a);
    case '6':
        v = ruleTick(table, p, a, previousAnswered);
        return v.outcome == Verdict::Refuse ? v : ruleExclusive(a);
    default:
        return {};
    }
}

QString pairLabel(const QString &questionText, int page)
{
    // Page 12 has two digits, so three characters are taken from index 7, just past "Вопрос ".
    // This cut is used where neither a label nor a heading can be taken.
    const QString cut = questionText.mid(7, digits(page) + 1);
    static const QString labelStart = QStringLiteral("Вопрос ");
    if (questionText.startsWith(labelStart)) {
        const qsizetype stop = questionText.indexOf(QLatin1Char('.'), labelStart.size());
        // Without a full stop, stop is -1; equal to the prefix length, it would give an empty
        // label.
        if (stop > labelStart.size()) {
            const QString label = questionText.mid(labelStart.size(), stop - labelStart.size());
            // A carriage return in between means that the full stop belongs to a later line.
            if (!label.contains(QLatin1Char('\r')))
                return label;
        }
        return cut;
    }
    // No printed label: name the page by its heading, the first line with text.
    const QStringList lines = questionText.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString heading = line.trimmed();
        if (!heading.isEmpty())
            return heading;
    }
    return cut;
}

QString pairMessage(const QuestionTable &table, int p)
{
    return QStringLiteral("На вопросы ") + pairLabel(table.row(p - 1).questionText(), p) + QStringLiteral(" или ")
           + pairLabel(table.row(p).questionText(), p + 1) + QStringLiteral(" должен быть хотя бы один ответ");
}

namespace {

// A row whose tick clears the others' on its page, as a radio button does.
bool isRadioRow(const QuestionRecord &record, int k)
{
    return record.kindCode() == kind::SingleChoice && !convention::isWhyRow(record.answerText(k));
}

} // namespace

bool applyRowRelease(const QuestionRecord &record, PageAnswers &answers, int k)
{
    if (isRadioRow(record, k)) {
        for (int j = 1; j <= QuestionRecord::RowCount; ++j) {
            if (j != k && isRadioRow(record, j))
                answers.setTicked(j, false);
        }
        // The platform has already toggled the row, so a click on a ticked radio row has just
        // cleared it; setting it again keeps the choice.
        answers.setTicked(k, true);
    }
    // Read after the radio handling: a free-text radio row clicked again is ticked once more and
    // asks for the dialog again.
    return convention::isFreeText(record.answerText(k)) && answers.isTicked(k);
}

bool ticksPossible(const QuestionRecord &record, const PageAnswers &answers, int *ticks)
{
    int ticked = 0;
    for (bool t : answers.ticked)
        ticked += t;
    if (ticks)
        *ticks = ticked;
    if (ticked <= 1 || record.kindCode() != kind::SingleChoice)
        return true; // one tick is always possible; only a single choice limits them
    int radio = 0;
    for (int k = 1; k <= QuestionRecord::RowCount; ++k)
        radio += answers.isTicked(k) && isRadioRow(record, k);
    if (ticks)
        *ticks = radio;
    return radio <= 1;
}

} // namespace rules
