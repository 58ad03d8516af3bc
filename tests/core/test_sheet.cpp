/*
 * Checks how one page's answers turn into text lines of a ResponseSheet through commitPage and
 * come back through restorePage. A line reads page, row, value, where the page is currentQuestion
 * plus one, and the value is 1 for a tick, the list index plus one for a selection, or the free
 * text itself. The data slots supply records, answers and lines, and the test slots run them on a
 * sheet that already holds four header lines. The last test joins both directions, so writing,
 * reading and writing again must give the same lines.
 */
#include "Fixtures.h"
#include "results/PageAnswers.h"

#include <QtTest>

class TestSheet : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the two slots by name: the one ending in _data fills the table first, then the
    // other runs once for each row of it.
    void commitWritesLinesInRowOrder_data();
    void commitWritesLinesInRowOrder();
    void commitTouchesOnlyItsPage();
    void commitTwiceKeepsOneSetAtTheEnd();
    void restore_data();
    void restore();
    void restoredAnswersCommitToTheSameLines();

private:
    // The number of lines put in here must stay equal to the 4 that answerLines() skips, or header
    // lines would be compared as answers.
    static ResponseSheet headerOnly()
    {
        ResponseSheet s;
        for (const char16_t *line : {u"05.03.2010", u"36", u"23", u"8"})
            s.append(QString::fromUtf16(line));
        return s;
    }
    static QStringList answerLines(const ResponseSheet &s) { return s.lines().mid(4); }
};

void TestSheet::commitWritesLinesInRowOrder_data()
{
    // Values streamed into newRow() must follow the order of these columns, and QFETCH finds them
    // again by the same names and types.
    QTest::addColumn<QuestionRecord>("record");
    QTest::addColumn<int>("currentQuestion");
    QTest::addColumn<PageAnswers>("answers");
    QTest::addColumn<QStringList>("lines");

    // The free-text row follows 13 others, so it is row 14. The record is labelled 3 but committed
    // at index 9, and the lines begin with 10: the page number comes from the index, not from the
    // label.
    const QuestionRecord ticks =
        fixture::page(kind::MultipleChoice, QStringLiteral("3"), fixture::rows(13) << QStringLiteral("Текст|другое"));
    PageAnswers a;
    a.setTicked(2, true);
    a.setTicked(11, true);
    a.setTicked(14, true);
    // Commas in the text are neither quoted nor escaped, so only the first two commas of a line
    // separate fields.
    a.memo = QStringLiteral("кружок, секция, клуб");
    QTest::newRow("ticks, two-digit rows, free text with commas")
        << ticks << 9 << a
        << QStringList{QStringLiteral("10,2,1"), QStringLiteral("10,11,1"),
                       QStringLiteral("10,14,кружок, секция, клуб")};

    PageAnswers lead;
    lead.setTicked(14, true);
    // The text's own comma stands right after the separator, which gives two in a row:
    // 1,14,,начинается.
    lead.memo = QStringLiteral(",начинается с запятой");
    QTest::newRow("free text that begins with a comma")
        << ticks << 0 << lead << QStringList{QStringLiteral("1,14,,начинается с запятой")};

    PageAnswers pasted;
    pasted.setTicked(14, true);
    // Both kinds of line break vanish with no space in their place, since a break inside the text
    // would split one answer over two lines.
    pasted.memo = QStringLiteral("первая строка\nвторая\r\nтретья");
    QTest::newRow("free text stays one line")
        << ticks << 0 << pasted << QStringList{QStringLiteral("1,14,первая строкавтораятретья")};

    const QuestionRecord ranks = fixture::page(kind::Ranking, QStringLiteral("1"),
                                               fixture::rows(7) << QStringLiteral("Текст|другое"), fixture::Rank7);
    PageAnswers r;
    // Gives each row a different index: row 1 gets 2, row 6 gets 0 and row 7 gets 1. Stored one
    // higher, these become 3, 1 and 2, so the wrap-around shows that index 0 is written as a
    // choice.
    for (int n = 1; n <= 7; ++n)
        r.setSelection(n, (n + 1) % 7);
    QTest::newRow("ranking page") << ranks << 0 << r << QStringList{QStringLiteral("1,1,3"), QStringLiteral("1,2,4"),
                                                                    QStringLiteral("1,3,5"), QStringLiteral("1,4,6"),
                                                                    QStringLiteral("1,5,7"), QStringLiteral("1,6,1"),
                                                                    QStringLiteral("1,7,2")};

    QTest::newRow("nothing given, no line") << ticks << 4 << PageAnswers() << QStringList();
}

void TestSheet::commitWritesLinesInRowOrder()
{
    QFETCH(QuestionRecord, record);
    QFETCH(int, currentQuestion);
    QFETCH(PageAnswers, answers);
    QFETCH(QStringList, lines);
    ResponseSheet s = headerOnly();
    commitPage(s, currentQuestion, record, answers);
    QCOMPARE(answerLines(s), lines);
    // Replacing a page's lines must leave the header as it was, which the comparison above cannot
    // see.
    QCOMPARE(s.lines().mid(0, 4), headerOnly().lines());
}

void TestSheet::commitTouchesOnlyItsPage()
{
    const QuestionRecord record = fixture::page(kind::SingleChoice, QStringLiteral("1"), fixture::rows(5));
    ResponseSheet s = headerOnly();
    // Pages 10, 11 and 19 also begin with the digit 1, so matching by the first character would
    // remove them with page 1. The two lines of page 1 stand apart, to show that both are found.
    for (const char *line : {"1,3,1", "10,2,1", "11,1,1", "19,5,1", "1,4,1"})
        s.append(QString::fromLatin1(line));

    PageAnswers a;
    a.setTicked(1, true);
    // Both old lines of page 1 go, and the new one is added at the end instead of taking the place
    // of an old one.
    commitPage(s, 0, record, a);
    QCOMPARE(answerLines(s), (QStringList{QStringLiteral("10,2,1"), QStringLiteral("11,1,1"), QStringLiteral("19,5,1"),
                                          QStringLiteral("1,1,1")}));

    // Empty answers still clear the page: 10,2,1 goes and nothing is written for it.
    commitPage(s, 9, record, PageAnswers());
    QCOMPARE(answerLines(s),
             (QStringList{QStringLiteral("11,1,1"), QStringLiteral("19,5,1"), QStringLiteral("1,1,1")}));
}

void TestSheet::commitTwiceKeepsOneSetAtTheEnd()
{
    const QuestionRecord record = fixture::page(kind::SingleChoice, QStringLiteral("2"), fixture::rows(5));
    ResponseSheet s = headerOnly();
    PageAnswers a;
    a.setTicked(3, true);
    commitPage(s, 1, record, a);
    // A line of another page between the two commits makes the order visible: the second commit
    // drops 2,3,1 from before it and adds it again after it.
    s.append(QStringLiteral("3,1,1"));
    commitPage(s, 1, record, a);
    QCOMPARE(answerLines(s), (QStringList{QStringLiteral("3,1,1"), QStringLiteral("2,3,1")}));
}

void TestSheet::restore_data()
{
    QTest::addColumn<QuestionRecord>("record");
    QTest::addColumn<int>("currentQuestion");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<PageAnswers>("expected");

    const QuestionRecord ticks =
        fixture::page(kind::MultipleChoice, QStringLiteral("10"), fixture::rows(13) << QStringLiteral("Текст|другое"));
    PageAnswers twoDigit;
    twoDigit.setTicked(12, true);
    twoDigit.setTicked(14, true);
    // The text is all that follows the second comma, with its own leading and trailing commas
    // kept. The lines of pages 1 and 100 are there to be ignored.
    twoDigit.memo = QStringLiteral(",другое, с запятыми,");
    QTest::newRow("page 10, rows 12 and 14, free text whole")
        << ticks << 9
        << QStringList{QStringLiteral("1,12,1"), QStringLiteral("10,12,1"), QStringLiteral("100,1,1"),
                       QStringLiteral("10,14,,другое, с запятыми,")}
        << twoDigit;

    PageAnswers page1;
    page1.setTicked(2, true);
    QTest::newRow("page 1 ignores pages 10 to 19")
        << ticks << 0 << QStringList{QStringLiteral("10,1,1"), QStringLiteral("1,2,1"), QStringLiteral("11,3,1")}
        << page1;

    // The free-text line also ticks its row, so row 14 is expected ticked along with the later
    // text.
    PageAnswers lastWins;
    lastWins.setTicked(14, true);
    lastWins.memo = QStringLiteral("второй");
    QTest::newRow("several free-text lines: the last stays")
        << ticks << 0 << QStringList{QStringLiteral("1,14,первый"), QStringLiteral("1,14,второй")} << lastWins;

    // Row numbers 0, 15, x and an empty one are skipped, leaving the same result as a page with no
    // answers.
    QTest::newRow("rows outside 1..14 and rows not on the page")
        << ticks << 0
        << QStringList{QStringLiteral("1,0,1"), QStringLiteral("1,15,1"), QStringLiteral("1,x,1"), QStringLiteral("1,")}
        << PageAnswers();

    const QuestionRecord scale = fixture::page(kind::ScaleRows, QStringLiteral("4"),
                                               fixture::rows(3) << QStringLiteral("Текст|другое"), fixture::Importance);
    // Reading takes one off the stored value: 3 gives index 2 and 6 gives index 5. The 7 on row 2
    // selects nothing, so that row is missing from the expected answers.
    PageAnswers lists;
    lists.setSelection(1, 2);
    lists.setSelection(3, 5);
    lists.setTicked(4, true);
    lists.memo = QStringLiteral("своё");
    QTest::newRow("drop-down values, free-text row ticked")
        << scale << 3
        << QStringList{QStringLiteral("4,1,3"), QStringLiteral("4,2,7"), QStringLiteral("4,3,6"),
                       QStringLiteral("4,4,своё")}
        << lists;

    // A stored 0 would mean index -1, and row 5 lies beyond the four rows of this page.
    QTest::newRow("a value out of the list or not a number selects nothing")
        << scale << 3
        << QStringList{QStringLiteral("4,1,0"), QStringLiteral("4,2,abc"), QStringLiteral("4,3,"),
                       QStringLiteral("4,5,1")}
        << PageAnswers();
}

void TestSheet::restore()
{
    QFETCH(QuestionRecord, record);
    QFETCH(int, currentQuestion);
    QFETCH(QStringList, lines);
    QFETCH(PageAnswers, expected);
    ResponseSheet s = headerOnly();
    for (const QString &l : lines)
        s.append(l);
    const PageAnswers got = restorePage(s, currentQuestion, record);
    // Comparing field by field lets a failure name the part that differs.
    QCOMPARE(got.ticked, expected.ticked);
    QCOMPARE(got.selected, expected.selected);
    QCOMPARE(got.memo, expected.memo);
}

void TestSheet::restoredAnswersCommitToTheSameLines()
{
    QuestionTable table;
    quint8 last = 0;
    fixture::fillSurvey(table, last);
    PageAnswers a;
    a.setSelection(1, 6);
    // Index 0 is a real choice and must survive the round trip, not be taken for an unanswered
    // row.
    a.setSelection(2, 0);
    a.setTicked(8, true);
    a.memo = QStringLiteral("свой вариант, подробно");
    ResponseSheet s = headerOnly();
    commitPage(s, 0, table.row(0), a);
    const QStringList written = answerLines(s);
    QCOMPARE(restorePage(s, 0, table.row(0)), a);
    // The inner restorePage() finishes before commitPage() starts, so the answers are read before
    // the page's old lines are replaced.
    commitPage(s, 0, table.row(0), restorePage(s, 0, table.row(0)));
    QCOMPARE(answerLines(s), written);
}

// This main creates a QCoreApplication, so the test needs no display. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSheet)
#include "test_sheet.moc"
