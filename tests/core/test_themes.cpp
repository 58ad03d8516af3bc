/*
 * Checks which theme each page of a survey belongs to, asking both ways: themes::ofSurvey lists
 * the themes with their page numbers, and themes::ofPage gives the title for one page, or an empty
 * string. The social tests expect groups of equal size starting at page 1, so page numbers are
 * computed. The satisfaction tests expect groups of uneven size that may start later, so they
 * probe chosen pages and check that the themed pages run on without a break. Page totals are
 * compared with the catalogue, and codes without a bank must give empty results.
 */
#include "content/Catalogue.h"
#include "content/Themes.h"

#include <QtTest>

namespace {

// The page numbers of all themes of a survey, in theme order.
std::vector<int> allPages(const std::vector<themes::Theme> &ts)
{
    // Nothing is sorted or merged here, so the run check in satisfaction() also catches a page
    // listed twice or out of order.
    std::vector<int> out;
    for (const themes::Theme &t : ts)
        out.insert(out.end(), t.pages.begin(), t.pages.end());
    return out;
}

} // namespace

class TestThemes : public QObject
{
    Q_OBJECT
private slots:
    void social_data();
    void social();
    void bank34();
    void satisfaction_data();
    void satisfaction();
    void noBankNoThemes();
};

void TestThemes::social_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("size");
    const struct
    {
        // Groups times size gives the number of statement pages: 6 * 4 = 24 for bank 19, 11 * 4 =
        // 44 for bank 22 and 10 * 3 = 30 for bank 27.
        int code, groups, size;
    } banks[] = {
        {19, 6, 4},  {20, 6, 4},  {22, 11, 4}, {23, 11, 4}, {25, 11, 4}, {26, 11, 4}, {27, 10, 3}, {28, 11, 4},
        {29, 11, 4}, {30, 11, 4}, {31, 11, 4}, {32, 11, 4}, {33, 11, 4}, {34, 11, 4}, {35, 11, 4}, {36, 11, 4},
    };
    for (const auto &b : banks)
        QTest::newRow(qPrintable(QString::number(b.code))) << b.code << b.groups << b.size;
}

void TestThemes::social()
{
    // Every statement page lies in exactly one theme, the groups run in page order, and the
    // closing remarks page has none.
    QFETCH(int, code);
    QFETCH(int, groups);
    QFETCH(int, size);
    const std::vector<themes::Theme> ts = themes::ofSurvey(code);
    QCOMPARE(int(ts.size()), groups);
    // Collects the titles so that two groups sharing one would leave the set smaller than the
    // number of groups.
    QSet<QString> titles;
    for (std::size_t g = 0; g < ts.size(); ++g) {
        QVERIFY(!ts[g].title.isEmpty());
        titles.insert(ts[g].title);
        // A failed QCOMPARE leaves the function, so the loop below does not index past the end of
        // a short group.
        QCOMPARE(int(ts[g].pages.size()), size);
        for (int i = 0; i < size; ++i) {
            // Groups and positions count from 0 but pages from 1: with size 4, group 2 and
            // position 1 give page 2 * 4 + 1 + 1 = 10.
            const int page = int(g) * size + i + 1;
            QCOMPARE(ts[g].pages[std::size_t(i)], page);
            QCOMPARE(themes::ofPage(code, page), ts[g].title);
        }
    }
    QCOMPARE(int(titles.size()), groups);
    const int statements = groups * size;
    const catalogue::Entry &e = catalogue::entry(code);
    // Ties the themes to the catalogue: bank 34 has 44 statement pages, so with a closing page its
    // total must be 45.
    QCOMPARE(e.pages, statements + (e.closingPage ? 1 : 0));
    // This is the closing page where the bank has one and otherwise a page past the end; both must
    // give an empty title.
    QVERIFY(themes::ofPage(code, statements + 1).isEmpty());
    QVERIFY(themes::ofPage(code, 0).isEmpty());
}

void TestThemes::bank34()
{
    const QStringList expected = {
        QStringLiteral("Учеба"),
        QStringLiteral("Здоровье"),
        QStringLiteral("Нравственные ценности"),
    };
    const std::vector<themes::Theme> ts = themes::ofSurvey(34);
    // Guards the indexing below, as operator[] on a vector does not check its range.
    QVERIFY(ts.size() >= 3);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(ts[std::size_t(i)].title, expected.at(i));
    // With four pages to a theme, page 5 is the first of the second theme and page 12 the last of
    // the third, so both edges of a group are tried.
    QCOMPARE(themes::ofPage(34, 5), QStringLiteral("Здоровье"));
    QCOMPARE(themes::ofPage(34, 12), QStringLiteral("Нравственные ценности"));
    QVERIFY(themes::ofPage(34, 45).isEmpty()); // «Замечания и предложения»
}

void TestThemes::satisfaction_data()
{
    // A page before the first heading (the ranking page, and in the general-education banks
    // the rating pages 2 to 8) has no theme; so has every page of a bank without headings.
    QTest::addColumn<int>("code");
    // An empty list here means that the bank must have no themes at all.
    QTest::addColumn<QStringList>("firstTitles");
    QTest::addColumn<int>("firstThemedPage");
    // Probe pages and probe themes are matched by position, so the two lists need the same length.
    QTest::addColumn<QList<int>>("probePages");
    QTest::addColumn<QStringList>("probeThemes");
    const QStringList extra = {QStringLiteral("Условия занятий"), QStringLiteral("Досуг и социальная среда")};
    const QStringList general = {QStringLiteral("Профильное обучение"), QStringLiteral("Отношения в школе")};
    // In bank 12 a note before the page 18а is a plain comment, not a heading: 18а and 18б
    // (pages 21, 22) stay with «Инновации».
    const QList<int> extraPages = {1, 2, 20, 21, 22, 33};
    const QStringList extraThemes = {QString(),
                                     QStringLiteral("Условия занятий"),
                                     QStringLiteral("Инновации"),
                                     QStringLiteral("Инновации"),
                                     QStringLiteral("Инновации"),
                                     QStringLiteral("Общая оценка")};
    for (int code : {10, 11, 12})
        QTest::newRow(qPrintable(QString::number(code))) << code << extra << 2 << extraPages << extraThemes;
    // Pages 8 and 9 lie on either side of the first heading, so a start that is off by one shows
    // up.
    const QList<int> generalPages = {1, 8, 9, 10, 33};
    const QStringList generalThemes = {QString(), QString(), QStringLiteral("Профильное обучение"),
                                       QStringLiteral("Профильное обучение"),
                                       QStringLiteral("Важность характеристик и общая оценка")};
    QTest::newRow("16") << 16 << general << 9 << generalPages << generalThemes;
    QTest::newRow("18") << 18 << general << 9 << generalPages << generalThemes;
    // The 0 for the first themed page is not compared, because a bank without themes has no pages
    // to check.
    QTest::newRow("13") << 13 << QStringList() << 0 << QList<int>{1, 12, 31} << QStringList{{}, {}, {}};
    QTest::newRow("14") << 14 << QStringList() << 0 << QList<int>{1, 31} << QStringList{{}, {}};
}

void TestThemes::satisfaction()
{
    QFETCH(int, code);
    QFETCH(QStringList, firstTitles);
    QFETCH(int, firstThemedPage);
    QFETCH(QList<int>, probePages);
    QFETCH(QStringList, probeThemes);
    const std::vector<themes::Theme> ts = themes::ofSurvey(code);
    QCOMPARE(ts.empty(), firstTitles.isEmpty());
    // If there are fewer themes than titles, at() throws instead of reading past the end.
    for (int i = 0; i < firstTitles.size(); ++i)
        QCOMPARE(ts.at(std::size_t(i)).title, firstTitles.at(i));
    // The themed pages run without a gap from the first heading to the last page.
    const std::vector<int> pages = allPages(ts);
    // Calling front() or back() on an empty vector is undefined, and banks 13 and 14 are expected
    // to have no themed pages.
    if (!pages.empty()) {
        QCOMPARE(pages.front(), firstThemedPage);
        // Here the last theme reaches the final page of the survey, unlike the social banks, whose
        // closing page has no theme.
        QCOMPARE(pages.back(), catalogue::entry(code).pages);
        for (std::size_t i = 1; i < pages.size(); ++i)
            QCOMPARE(pages[i], pages[i - 1] + 1);
    }
    for (int i = 0; i < probePages.size(); ++i)
        QCOMPARE(themes::ofPage(code, probePages.at(i)), probeThemes.at(i));
}

void TestThemes::noBankNoThemes()
{
    // Codes 9 and 37 lie just outside the range used above, and 15, 21 and 24 fall in gaps within
    // it. An unknown code must give empty results from both lookups.
    for (int code : {9, 15, 21, 24, 37}) {
        QVERIFY(themes::ofSurvey(code).empty());
        QVERIFY(themes::ofPage(code, 1).isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestThemes)
#include "test_themes.moc"
