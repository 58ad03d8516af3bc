/*
 * Checks which captions, rows and buttons a survey page shows, whether the next button accepts its
 * answers, and what a click on a row changes. A slot with a _data partner runs once for each row
 * of that table, and the slots share only constants: answers, tables and sheets are built afresh
 * for a case. The helpers turn short lists into PageAnswers, which go straight to the rules
 * functions, so no window is involved. Two bases of numbers meet here: rows on a page and the
 * pages named in sheet lines count from 1, while list items and indexes into the question table
 * count from 0.
 */
#include "Fixtures.h"
#include "results/PageRules.h"
#include "runner/PageView.h"

#include <QtTest>

#include <initializer_list>

using rules::Verdict;

namespace {

// Ticks of the given rows, counted from 1; an empty list gives a blank page.
PageAnswers ticks(std::initializer_list<int> rows)
{
    PageAnswers a;
    for (int n : rows)
        a.setTicked(n, true);
    return a;
}

// Selections of rows 1, 2, ... (0-based items, -1 for none).
PageAnswers picks(std::initializer_list<int> items)
{
    PageAnswers a;
    int n = 1;
    for (int i : items)
        a.setSelection(n++, i);
    return a;
}

// Stays empty on purpose: nextButton() reads an empty message as an accepted page and any other
// text as a refusal.
const QString Accept;
const QString Ignored = QStringLiteral("(ignored)");

} // namespace

// Qt Test finds a slot's table by its name plus _data, so the two must be renamed together;
// otherwise QFETCH finds no columns.
class TestPageRules : public QObject
{
    Q_OBJECT
private slots:
    void pageShows_data();
    void pageShows();
    void nextButton_data();
    void nextButton();
    void pairLabels_data();
    void pairLabels();
    void pairMessageOfTwoDigitPages();
    void tickRelease_data();
    void tickRelease();
};

// Pages are numbered from 1 here, as in the sheet lines, and nextButton() subtracts 1 for the
// table index. The sheet lines are answers saved from earlier pages, the answers column what
// stands on the page being left.
void TestPageRules::nextButton_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<PageAnswers>("answers");
    QTest::addColumn<QStringList>("sheetLines");
    QTest::addColumn<QString>("message");

    const QStringList none;
    QTest::newRow("tick page: single choice without a tick") << 2 << PageAnswers() << none << rules::NeedTick;
    QTest::newRow("tick page: single choice with a tick") << 2 << ticks({3}) << none << Accept;
    QTest::newRow("tick page: hidden rows count for nothing") << 7 << PageAnswers() << none << rules::NeedTick;
    QTest::newRow("tick page: multiple choice without a tick") << 3 << PageAnswers() << none << rules::NeedTick;
    // The first page of a pair is let through blank because the demand for an answer falls on the
    // second one: page 8 passes here, and page 9 is refused below if both are blank.
    QTest::newRow("tick page: first of a pair may stay blank") << 8 << PageAnswers() << none << Accept;
    QTest::newRow("tick page: last statement before the remarks page") << 10 << PageAnswers() << none << Accept;
    // Page 9 is blank, but the sheet holds a line whose first field is 8, the page before it, and
    // that is enough for the pair.
    QTest::newRow("pair: second of a pair, first answered")
        << 9 << PageAnswers() << QStringList{QStringLiteral("8,2,1")} << Accept;
    // The page number has to match as a whole first field: 18 and 81 only contain an 8, and the
    // bare 8 has no comma after it. A search for the digit alone would wrongly accept the page.
    // The message names the questions 8а and 8б, not pages 8 and 9.
    QTest::newRow("pair: neither answered; 18 and 81 are other pages")
        << 9 << PageAnswers() << QStringList{QStringLiteral("18,1,1"), QStringLiteral("81,1,1"), QStringLiteral("8")}
        << QStringLiteral("На вопросы 8а или 8б должен быть хотя бы один ответ");
    QTest::newRow("pair: second of a pair answered") << 9 << ticks({5}) << none << Accept;
    QTest::newRow("pair: remarks page blank after an answered statement")
        << 11 << PageAnswers() << QStringList{QStringLiteral("10,1,1")} << Accept;
    // The remarks page is paired with the statement on page 10, whose question number is 9, so the
    // message says 9. The remarks page has no number and appears under its title.
    QTest::newRow("pair: remarks page blank after a blank statement")
        << 11 << PageAnswers() << none
        << QStringLiteral("На вопросы 9 или Замечания и предложения должен быть хотя бы один ответ");
    // Row 1 on this page shuts out the others: {1, 3} and {1, 4} are refused, {2, 3} passes. With
    // no tick at all the answer is NeedTick, not Exclusive.
    QTest::newRow("only answer: first answer with another") << 5 << ticks({1, 3}) << none << rules::Exclusive;
    QTest::newRow("only answer: first answer with the free-text row") << 5 << ticks({1, 4}) << none << rules::Exclusive;
    QTest::newRow("only answer: other answers together") << 5 << ticks({2, 3}) << none << Accept;
    QTest::newRow("only answer: first answer alone") << 5 << ticks({1}) << none << Accept;
    QTest::newRow("only answer: a tick is still required") << 5 << PageAnswers() << none << rules::NeedTick;
    // Item 0 is a real choice, the first in its list; only -1 means that nothing was chosen.
    QTest::newRow("lists: every list answered, free text blank") << 4 << picks({0, 5, 2}) << none << Accept;
    QTest::newRow("lists: a list left empty") << 4 << picks({0, -1, 2}) << none << rules::NeedEveryList;
    QTest::newRow("ranking: ranks 1 to 7 once each") << 1 << picks({6, 5, 4, 3, 2, 1, 0}) << none << Accept;
    // Rows 1 and 7 both take item 0, so one rank is used twice and another is left out.
    QTest::newRow("ranking: a rank chosen twice") << 1 << picks({0, 1, 2, 3, 4, 5, 0}) << none << rules::RepeatedRank;
    // Both faults at once: rows 1 and 2 share item 0 and row 7 is empty. The empty list must be
    // reported first, so the order of the two checks matters.
    QTest::newRow("lists before ranks: empty list and repeated ranks")
        << 1 << picks({0, 0, 2, 3, 4, 5, -1}) << none << rules::NeedEveryList;
}

void TestPageRules::nextButton()
{
    QFETCH(int, page);
    QFETCH(PageAnswers, answers);
    QFETCH(QStringList, sheetLines);
    QFETCH(QString, message);
    QuestionTable table;
    quint8 last = 0;
    fixture::fillSurvey(table, last);
    ResponseSheet sheet;
    // Four header lines come before the answers, as in a saved sheet. The last is a bare 8, so the
    // pair cases also show that a header is not taken for an answer to page 8.
    for (const char *h : {"05.03.2010", "36", "23", "8"})
        sheet.append(QString::fromLatin1(h));
    for (const QString &l : sheetLines)
        sheet.append(l);
    const Verdict v = rules::checkPage(table, page - 1, answers, sheet);
    QCOMPARE(v.message, message);
    // The expected outcome follows from the message, so this table can describe accepted and
    // refused pages but not an ignored one; that outcome is checked in
    // pairMessageOfTwoDigitPages().
    QCOMPARE(v.outcome, message.isEmpty() ? Verdict::Accept : Verdict::Refuse);
}

// The label comes from the question text, not from the page number: "Вопрос 10б." on page 12 gives
// 10б. Where the text has no number, as on the remarks page, the label is the text without its
// leading carriage returns, not 45.
void TestPageRules::pairLabels_data()
{
    QTest::addColumn<QString>("questionText");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");
    QTest::newRow("8а on page 8") << QStringLiteral("Вопрос 8а.\r\rВыскажите Ваше мнение") << 8 << QStringLiteral("8а");
    QTest::newRow("10б on page 12") << QStringLiteral("Вопрос 10б.\r\rВыскажите") << 12 << QStringLiteral("10б");
    QTest::newRow("9б on page 10") << QStringLiteral("Вопрос 9б.\r\rОпределите") << 10 << QStringLiteral("9б");
    QTest::newRow("a statement page") << QStringLiteral("Вопрос 44.\r\rЗнает о принципах") << 44
                                      << QStringLiteral("44");
    QTest::newRow("the remarks page") << QStringLiteral("\r\rЗамечания и предложения") << 45
                                      << QStringLiteral("Замечания и предложения");
}

void TestPageRules::pairLabels()
{
    QFETCH(QString, questionText);
    QFETCH(int, page);
    QFETCH(QString, label);
    QCOMPARE(rules::pairLabel(questionText, page), label);
}

// Pairs whose numbers differ from their pages: index 9 is page 10 but question 9б, index 11 is
// page 12 but question 10б. The sheet is empty, so neither half has an answer and both messages
// must appear, with two-digit numbers kept whole.
void TestPageRules::pairMessageOfTwoDigitPages()
{
    QuestionTable table;
    table.row(8) = fixture::page(kind::MultipleChoice, QStringLiteral("9а"), fixture::rows(3));
    table.row(9) = fixture::page(kind::PairedFollowUp, QStringLiteral("9б"), fixture::rows(3));
    table.row(10) = fixture::page(kind::MultipleChoice, QStringLiteral("10а"), fixture::rows(3));
    table.row(11) = fixture::page(kind::PairedFollowUp, QStringLiteral("10б"), fixture::rows(3));
    const ResponseSheet sheet;
    QCOMPARE(rules::checkPage(table, 9, PageAnswers(), sheet).message,
             QStringLiteral("На вопросы 9а или 9б должен быть хотя бы один ответ"));
    QCOMPARE(rules::checkPage(table, 11, PageAnswers(), sheet).message,
             QStringLiteral("На вопросы 10а или 10б должен быть хотя бы один ответ"));

    // No kind code: the next button does nothing; an unknown one passes unchecked.
    QCOMPARE(rules::checkPage(table, 20, PageAnswers(), sheet).outcome, Verdict::Ignore);
    // Filled only after the check above, which needs this row still without a kind.
    table.row(20) = fixture::page(QStringLiteral("7"), QStringLiteral("21"), fixture::rows(3));
    QCOMPARE(rules::checkPage(table, 20, PageAnswers(), sheet).outcome, Verdict::Accept);
    // A scale of fifteen items: the fifteenth is never a free rank.
    table.row(21) = fixture::page(kind::Ranking, QStringLiteral("22"), fixture::rows(1),
                                  QStringLiteral("1|2|3|4|5|6|7|8|9|10|11|12|13|14|15"));
    // The page has one list, so no rank can really be repeated: item 14, the fifteenth, is refused
    // by itself, while item 13 passes.
    QCOMPARE(rules::checkPage(table, 21, picks({14}), sheet).message, rules::RepeatedRank);
    QCOMPARE(rules::checkPage(table, 21, picks({13}), sheet).outcome, Verdict::Accept);
}

// The before column is the state ahead of the click and the after column the state once the rule
// has run; dialog tells whether the free-text dialog should open.
void TestPageRules::tickRelease_data()
{
    QTest::addColumn<QuestionRecord>("record");
    QTest::addColumn<PageAnswers>("before");
    QTest::addColumn<bool>("toggles"); // a left click toggles, a right or middle one does not
    QTest::addColumn<int>("row");
    QTest::addColumn<PageAnswers>("after");
    QTest::addColumn<bool>("dialog");

    const QuestionRecord why =
        fixture::page(kind::SingleChoice, QStringLiteral("27"), fixture::rows(6) << QStringLiteral("Текст|Почему?"));
    // Traced: {1, 7} becomes {1, 2, 7} when the box toggles, then the rule takes away 1 and leaves
    // the why-row 7 alone.
    QTest::newRow("single: another row unticks the first, not the why-row")
        << why << ticks({1, 7}) << true << 2 << ticks({2, 7}) << false;
    QTest::newRow("single: the why-row leaves the choice") << why << ticks({2}) << true << 7 << ticks({2, 7}) << true;
    QTest::newRow("single: the why-row unticks freely") << why << ticks({2, 7}) << true << 7 << ticks({2}) << false;
    // The toggle empties the page, {3} to {}, and the rule must put the tick back, since a click
    // cannot undo a single choice.
    QTest::newRow("single: a ticked row stays ticked") << why << ticks({3}) << true << 3 << ticks({3}) << false;
    QTest::newRow("single: a right click selects too") << why << ticks({1}) << false << 4 << ticks({4}) << false;

    // The last row takes free text but asks no why, so it competes with the other rows: ticking 3
    // removes 1. Clicking it again keeps the tick and reopens the dialog for its text.
    const QuestionRecord where = fixture::page(
        kind::SingleChoice, QStringLiteral("29"),
        {QStringLiteral("во Дворце"), QStringLiteral("в Центре"), QStringLiteral("Текст|в другом УДО (указать)")});
    QTest::newRow("single: an ordinary free-text row") << where << ticks({1}) << true << 3 << ticks({3}) << true;
    QTest::newRow("single: the ticked free-text row opens again")
        << where << ticks({3}) << true << 3 << ticks({3}) << true;

    const QuestionRecord multi =
        fixture::page(kind::MultipleChoice, QStringLiteral("14"), fixture::rows(5) << QStringLiteral("Текст|другое"));
    QTest::newRow("multiple: tick") << multi << ticks({1}) << true << 2 << ticks({1, 2}) << false;
    QTest::newRow("multiple: untick") << multi << ticks({1, 2}) << true << 2 << ticks({1}) << false;
    QTest::newRow("multiple: free text ticked opens the dialog")
        << multi << ticks({1}) << true << 6 << ticks({1, 6}) << true;
    QTest::newRow("multiple: free text unticked, no dialog")
        << multi << ticks({6}) << true << 6 << PageAnswers() << false;
    // No toggle happens on a right click, so the tick stays and the dialog opens.
    QTest::newRow("multiple: right click on ticked free text")
        << multi << ticks({6}) << false << 6 << ticks({6}) << true;

    // Keeping the choice and opening the dialog are separate matters: this why-row leaves row 1
    // ticked, yet opens no dialog because it is not marked as free text.
    const QuestionRecord whyNoText =
        fixture::page(kind::SingleChoice, QStringLiteral("3"),
                      {QStringLiteral("да"), QStringLiteral("нет"), QStringLiteral("Ответ|Почему нет")});
    QTest::newRow("single: a why-row without free text")
        << whyNoText << ticks({1}) << true << 3 << ticks({1, 3}) << false;
}

void TestPageRules::tickRelease()
{
    QFETCH(QuestionRecord, record);
    QFETCH(PageAnswers, before);
    QFETCH(bool, toggles);
    QFETCH(int, row);
    QFETCH(PageAnswers, after);
    QFETCH(bool, dialog);
    PageAnswers a = before;
    // Plays the part of the tick box, which has already changed its own state when the release
    // rule is called.
    if (toggles)
        a.setTicked(row, !a.isTicked(row));
    QCOMPARE(rules::applyRowRelease(record, a, row), dialog);
    // Only the ticks are compared; list selections are not part of these cases.
    QCOMPARE(a.ticked, after.ticked);
}

// Both numbers count from 0, so current equal to last means the last page. With 0 and 0 the page
// is first and last together: it offers to finish and has no way back.
void TestPageRules::pageShows_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("last");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("prev");
    QTest::newRow("first page") << 0 << 10 << NextCaption << false;
    QTest::newRow("a middle page") << 4 << 10 << NextCaption << true;
    QTest::newRow("the last page") << 10 << 10 << FinishCaption << true;
    QTest::newRow("a survey of one page") << 0 << 0 << FinishCaption << false;
}

void TestPageRules::pageShows()
{
    QFETCH(int, current);
    QFETCH(int, last);
    QFETCH(QString, caption);
    QFETCH(bool, prev);
    // The ranking page: seven lists and a free-text row shown as a tick box.
    const QuestionRecord ranking =
        fixture::page(kind::Ranking, QStringLiteral("1"), fixture::rows(7) << QStringLiteral("Текст|другое(указать)"),
                      fixture::Rank7, QStringLiteral("(расставьте\rвсе)"));
    const PageView v = pageView(ranking, current, last);
    QCOMPARE(v.nextCaption, caption);
    QCOMPARE(v.prevEnabled, prev);
    QVERIFY(v.nextEnabled && v.exitEnabled);
    // Carriage returns in the stored text must come out as line feeds, here and in the comment
    // below.
    QCOMPARE(v.question, QStringLiteral("Вопрос 1.\n\nТекст вопроса 1"));
    QCOMPARE(v.comment, QStringLiteral("(расставьте\nвсе)"));
    for (int n = 1; n <= 7; ++n) {
        QCOMPARE(v.row(n).mode, RowMode::DropDown);
        QCOMPARE(v.row(n).items, convention::scaleItemList(fixture::Rank7));
        QCOMPARE(v.row(n).label, QStringLiteral("ответ %1").arg(n));
    }
    // On a ranking page the free-text row is not a list, and its "Текст|" mark is cut from the
    // label.
    QCOMPARE(v.row(8).mode, RowMode::Tick);
    QCOMPARE(v.row(8).label, QStringLiteral("другое(указать)"));
    // Rows beyond the eight in the record must be absent and empty, up to the fourteenth.
    for (int n = 9; n <= 14; ++n)
        QVERIFY(v.row(n).mode == RowMode::Absent && v.row(n).label.isEmpty() && v.row(n).items.isEmpty());

    // A tick page holds no list items at all.
    const PageView ticks =
        pageView(fixture::page(kind::SingleChoice, QStringLiteral("2"), fixture::rows(14)), current, last);
    for (int n = 1; n <= 14; ++n)
        QVERIFY(ticks.row(n).mode == RowMode::Tick && ticks.row(n).items.isEmpty());
}

QTEST_GUILESS_MAIN(TestPageRules)
#include "test_pagerules.moc"
