#include "collect/Jobs.h"
#include "collect/Report.h"
#include "collect/Statistics.h"
#include "collect/cli/Commands.h"
#include "collect/SurveyInfo.h"
#include "collect/WideTable.h"
#include "setup/StartRules.h"
#include "content/Themes.h"

#include "support/ExportFixture.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// The text a reader sees: tags gone (each one a space), entities decoded, spaces collapsed.
QString visibleText(const QString &html)
{
    // The order matters. Style blocks go first, with their contents, or the CSS would remain as
    // text. Tags go before entities are decoded, so an escaped "&lt;script&gt;" survives as
    // visible text. "&amp;" is decoded last, so "&amp;lt;" ends as "&lt;" and not as "<". Since a
    // tag becomes a space, punctuation after a closing tag stands apart, which is why expected
    // strings contain "мало ответов ;".
    QString text = html;
    text.remove(
        QRegularExpression(QStringLiteral("<style[^>]*>.*?</style>"), QRegularExpression::DotMatchesEverythingOption));
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "))
        .replace(QChar(0x00A0), QLatin1Char(' '))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.simplified();
}

// Gives the first of the two names found on the path, or an empty string when there is neither;
// the tests turn that into a failure with a hint on what to install.
QString chromium()
{
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// Callers pass a profile folder under the test's temporary directory, which keeps a run apart from
// the user's own browser profile, and append the action and the URL after these switches.
QStringList chromiumArgs(const QString &profile)
{
    QStringList args{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                     QStringLiteral("--hide-scrollbars"), QStringLiteral("--user-data-dir=") + profile};
#ifndef Q_OS_WIN
    if (::geteuid() == 0)
        args << QStringLiteral("--no-sandbox"); // Chromium refuses to run as root with its sandbox
#endif
    return args;
}

// The visible text of a page as Chromium parsed it.
QString renderedText(const QString &path, const QString &profile, QString *dom = nullptr)
{
    // An empty result stands for a browser that did not finish within three minutes or gave no
    // complete page, and dom is then left untouched. Callers that need the markup as well as the
    // text pass dom and get the same parse for both.
    QProcess p;
    p.start(chromium(), chromiumArgs(profile) << QStringLiteral("--dump-dom") << QUrl::fromLocalFile(path).toString());
    if (!p.waitForFinished(180000))
        return {};
    const QString parsed = QString::fromUtf8(p.readAllStandardOutput());
    // The closing tag shows that the dump is whole; without it the tail of the browser's error
    // output goes to the test log.
    if (!parsed.contains(QLatin1String("</html>"))) {
        qWarning("%s", qPrintable(QString::fromUtf8(p.readAllStandardError()).right(2000)));
        return {};
    }
    if (dom)
        *dom = parsed;
    return visibleText(parsed);
}

// The 95 % Wilson interval, worked out here from the counts.
std::pair<double, double> wilson(double x, double n)
{
    // The two-sided 95 % point of the normal distribution. n must not be zero, as it divides
    // below.
    const double z = 1.959963984540054;
    const double p = x / n;
    const double d = 1 + z * z / n;
    const double c = (p + z * z / (2 * n)) / d;
    // For 9 of 12: p = 0,75, d = 1,3201, the centre c = 0,6894 and the half-width h = 0,2217,
    // which gives 0,4677 to 0,9111.
    const double h = z / d * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n));
    // For a share of 0 or 1 one end equals the bound in theory, but rounding can push it slightly
    // past; the clamp keeps a "-0,0" out of the expected text.
    return {std::max(0.0, c - h), std::min(1.0, c + h)};
}

QString comma(double v, int digits = 1)
{
    // QString::number writes a point whatever the locale, so the report's decimal comma has to be
    // put in by hand.
    return QString::number(v, 'f', digits).replace(QLatin1Char('.'), QLatin1Char(','));
}

// A share as a table shows it: "75,0 % 46,8–91,1 9", with the mark where one is due.
QString shareText(int x, int n, const QString &mark = QString())
{
    // The mark brings its own leading space, so an unmarked share has no double space where it
    // would stand. In the pattern "%%2" is a literal percent sign followed by the second
    // placeholder. x and n are counts, and n must be above zero.
    const auto [lo, hi] = wilson(x, n);
    return QStringLiteral("%1 %%2 %3–%4 %5")
        .arg(comma(100.0 * x / n), mark.isEmpty() ? QString() : QStringLiteral(" ") + mark, comma(100 * lo),
             comma(100 * hi))
        .arg(x);
}

// The family of a theme whose respondents each scored 0 or 1: part of whole favourable here,
// restPart of restWhole in the rest; Welch's t of the scores, worked out here.
collect::stats::Family themeFamily(double part, double whole, double restPart, double restWhole)
{
    auto variance = [](double x, double n) { return x / n * (1 - x / n) * n / (n - 1); };
    collect::stats::Family f;
    f.p = collect::stats::welch(whole, part / whole, variance(part, whole), restWhole, restPart / restWhole,
                                variance(restPart, restWhole))
              .p;
    f.optionP = {f.p};
    f.difference = {part / whole - restPart / restWhole};
    return f;
}

// |z| of the two-proportion test with the pooled share.
double zOfShares(double x1, double n1, double x2, double n2)
{
    // Pooling treats both groups as one sample: for 9 of 12 against 10 of 34, p = 19/46 and the
    // result is about 2,76. If nobody or everybody in both groups chose the answer, this is zero
    // divided by zero, so the loops below test for a nonzero count first.
    const double p = (x1 + x2) / (n1 + n2);
    return std::abs(x1 / n1 - x2 / n2) / std::sqrt(p * (1 - p) * (1 / n1 + 1 / n2));
}

// Pages of the comparison of 34 and 36 as Chromium prints it on A4 (the report's @page): the heading and the
// theme summary on one, page 1 with its two bars, the 43 unanswered statements and the comments,
// each question a block of its own, then the notes.
constexpr int ExpectedComparisonPages = 9;

// Returns -1 when pdfinfo fails or prints no page count, a value that can't equal an expected
// number of pages.
int pdfPages(const QString &pdf)
{
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    if (!info.waitForFinished(60000) || info.exitCode() != 0)
        return -1;
    // Multiline matching lets "^" find the Pages line in the middle of the output.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The page of a survey whose rows include a free-text row with this text.
int pageWithTextRow(int code, const QString &text)
{
    // The survey code must be a known one, since the pointer is used unchecked. The result is a
    // page number counted from 1, so 0 is free to mean that there is no such row.
    for (const collect::PageInfo &page : collect::survey(code)->pages)
        for (const collect::RowInfo &row : page.rows)
            if (row.kind == results::RowShape::FreeText && row.text == text)
                return page.page;
    return 0;
}

// Finds the first page with this kind code. Callers subtract 1 from the number to index the
// survey's pages.
int pageOfKind(int code, const QString &kindCode)
{
    for (const collect::PageInfo &page : collect::survey(code)->pages)
        if (page.kind == kindCode)
            return page.page;
    return 0;
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileIsSelfContainedAndEscaped();
    void territoryNarrowsTheCounts();
    void rendersInChromium();
    void command();

    // The region's report: territories against the region, categories side by side.
    void wilsonIntervals_data();
    void wilsonIntervals();
    void territoryBesideRegion();
    void smallGroupGreyed();
    void comparisonSideBySide();
    void freeTextsCountedAndWhyUnderItsQuestion();
    void rankingSortedAndNotesWhereTheyBelong();
    void printsToPdf();
    void commandOptions();
    void everyKindTheWindowOffers_data();
    void everyKindTheWindowOffers();

    // Marks a region can act on.
    void nullRegionFewFalseMarks();
    void comparisonByWording();
    void themeScorePerRespondent();
    void territoriesByThemes();
    void freeTextsGroupedAcrossCase();
    void territoryWithNoOne();

private:
    // Called once, from initTestCase; fills the four region members below.
    void buildRegion();
    // Writes a report from m_store, not from m_region, and returns its HTML, or an empty string if
    // it could not be written or read back.
    QString writeReport(const collect::ReportOptions &options, const QString &name);

    // Holds the stores, reports, browser profiles and images. It is declared before the stores and
    // so destroyed after them: they are closed by the time the folder is deleted.
    QTemporaryDir m_dir;
    // The small store: the fixture's known respondents and three added comments.
    std::unique_ptr<collect::Store> m_store;
    // The HTML of report.html, written from m_store with a free-text limit of 2; rendersInChromium
    // opens the same file from disk.
    QString m_report;
    std::unique_ptr<collect::Store> m_region; // the region's fixture, below
    QString m_byTerritory;                    // its report --by territory
    // Paths of the files written to m_byTerritory, as writeReports returned them.
    QStringList m_files;
    // The page of survey 16 that holds the «Почему?» row, looked up by its text in buildRegion;
    // counted from 1.
    int m_whyPage = 0;
};

void TestReport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    m_store = exportfixture::openStore(m_dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(m_store, qPrintable(error));
    const QString files = m_dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(files));
    // Seven respondents come from here: with the three added below the region has the ten that
    // territoryNarrowsTheCounts expects.
    std::vector<exportfixture::Respondent> all = exportfixture::known();
    // Three more comments on the closing page of survey 34, past the list's limit.
    for (int n = 1; n <= 3; ++n)
        all.push_back({34, 22, 40, QDate(2026, 3, 6), {QStringLiteral("45,1,комментарий %1").arg(n)}});
    // The error text goes straight into the failure message, so a respondent the store refuses
    // shows up here and not as a wrong count in a later test.
    for (const exportfixture::Respondent &r : all)
        QVERIFY2(exportfixture::add(*m_store, files, r, &error), qPrintable(error));

    collect::ReportOptions options;
    // Survey 34 has four different comments, so a limit of 2 leaves two to be listed and two to be
    // summed up.
    options.freeTextLimit = 2;
    m_report = writeReport(options, QStringLiteral("report.html"));
    QVERIFY(!m_report.isEmpty());
    buildRegion();
}

QString TestReport::writeReport(const collect::ReportOptions &options, const QString &name)
{
    const QString path = m_dir.filePath(name);
    QString error;
    // The reason goes to the log because the caller only sees an empty string.
    if (!collect::writeReport(*m_store, options, path, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void TestReport::fileIsSelfContainedAndEscaped()
{
    const QString &html = m_report;
    QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE html>")));
    QVERIFY(html.contains(QLatin1String("<meta charset=\"utf-8\">")));
    // Nothing runs, nothing is fetched; the only links are the contents' to the sections.
    for (const char *banned : {"<script", "<link", "<img", "<iframe", "src=", "url(", "@import", "http:", "https:"})
        QVERIFY2(!html.contains(QLatin1String(banned), Qt::CaseInsensitive), banned);
    QCOMPARE(html.count(QLatin1String("href=")), html.count(QLatin1String("href=\"#survey-")));
    // The hostile free text arrives as text.
    QVERIFY(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; лицей")));
    QVERIFY(html.contains(QStringLiteral("другое, с запятой и &quot;кавычками&quot;")));
    // Printing: a survey a page.
    QVERIFY(html.contains(QLatin1String("@media print")));
    QVERIFY(html.contains(QLatin1String("break-before: page")));
    QCOMPARE(html.count(QLatin1String("<section class=\"survey\" id=")), 3);
    // The list of free texts stops at its limit and counts the rest.
    const QString text = visibleText(html);
    QVERIFY2(text.contains(QStringLiteral("Комментарий (ответов: 4, разных: 4): замечаний нет комментарий 1 и еще 2 (разных: 2)")),
             qPrintable(text.right(600)));
}

// Narrowing to one territory changes the counted group but keeps the region's total beside it for
// comparison.
void TestReport::territoryNarrowsTheCounts()
{
    collect::ReportOptions options;
    options.selection.territory = 5;
    const QString text = visibleText(writeReport(options, QStringLiteral("territory.html")));
    // Two respondents are few enough for the "мало ответов" label. The space before the semicolon
    // is left by the label's closing tag.
    QVERIFY2(text.contains(QStringLiteral("Территория 5. %1. Респондентов: 2 мало ответов ; в регионе: 10.").arg(start::territoryName(5))),
             qPrintable(text.left(400)));
    // Both of the territory's respondents answered survey 16, which has four in the region.
    QVERIFY(text.contains(QStringLiteral("16 Удовлетворенность качеством общего образования Родители Респондентов: %1 — 2 мало ответов ; Регион — 4.")
                              .arg(start::territoryName(5))));
    // This word comes from a free text given in another territory, and free texts must not leak
    // across the selection.
    QVERIFY(!text.contains(QLatin1String("лицей")));
    // Survey 16 already accounts for both respondents, so survey 34 has nobody here and gets no
    // section.
    QVERIFY(!text.contains(QLatin1String("34 Социальный опыт")));
}

void TestReport::rendersInChromium()
{
    const QString browser = chromium();
    if (browser.isEmpty())
        QFAIL("Debian's chromium is needed to render the report (apt-get install chromium)");
    const QString url = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("report.html"))).toString();

    // The page as the browser parsed it.
    QProcess dom;
    dom.start(browser, chromiumArgs(m_dir.filePath(QStringLiteral("profile1"))) << QStringLiteral("--dump-dom") << url);
    QVERIFY(dom.waitForFinished(180000));
    const QString parsed = QString::fromUtf8(dom.readAllStandardOutput());
    QVERIFY2(parsed.contains(QLatin1String("</html>")),
             qPrintable(QString::fromUtf8(dom.readAllStandardError()).right(2000)));
    QVERIFY(!parsed.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    QVERIFY(parsed.count(QLatin1String("<svg")) > 40);
    const QString text = visibleText(parsed);

    // Survey 16: four parents, two in territory 1 and two in territory 5.
    const collect::PageInfo &grid = collect::survey(16)->pages[std::size_t(pageOfKind(16, QStringLiteral("3")) - 1)];
    const QStringList expected{
        QStringLiteral("16 Удовлетворенность качеством общего образования Родители Респондентов: 4. Период: с 05.03.2026 по 08.03.2026."),
        QStringLiteral("Группа Респондентов Доля 1. %1 мало ответов 2 50,0 % 5. %2 мало ответов 2 50,0 % Полосы — в масштабе "
                       "самой большой группы; доли — от всех респондентов (4).")
            .arg(start::territoryName(1), start::territoryName(5)),
        // Page 2: all four answered; two ticked the first answer, two the third.
        QStringLiteral("Ответили на вопрос: 4 из 4. Проценты — от ответивших без «затрудняюсь ответить»; доля «затрудняюсь "
                       "ответить» — от всех ответивших. Все 50 50 n = 4"),
        QStringLiteral("Ответ Регион высокий %1 довольно высокий %2 на среднем уровне %1")
            .arg(shareText(2, 4), shareText(0, 4)),
        // Page 9 (9а), several answers allowed: two answered, both ticked the first row.
        QStringLiteral("Ответили на вопрос: 2 из 4. Проценты — от ответивших. Ответ Регион позволяет углубленно изучать "
                       "предметы, нужные для будущей профессии %1")
            .arg(shareText(2, 2)),
        // Ranking page: ranks 1 and 8 give a mean of 4,50 from two rankings, its interval kept within 1 to 8.
        QStringLiteral("дает глубокие и прочные знания по основным предметам 4,50 1,00–8,00 2"),
        // The importance grid: the first line rated 1, 1 and 3: its bar with its n, then its shares
        // with their intervals.
        QStringLiteral("%1 67 33 n = 3").arg(grid.rows.front().text),
        QStringLiteral("%1 %2 %3 %4")
            .arg(grid.rows.front().text, shareText(2, 3).section(QLatin1Char(' '), 0, 2),
                 shareText(0, 3).section(QLatin1Char(' '), 0, 2), shareText(1, 3).section(QLatin1Char(' '), 0, 2)),
        QStringLiteral("<script>alert(1)</script> & лицей"),
        // The 1st grade: age groups with the kindergarten answer.
        QStringLiteral("По возрастным группам Группа Респондентов Доля 7 лет, посещал д/сад мало ответов 1 50,0 % 7 лет, не "
                       "посещал д/сад мало ответов 1 50,0 %"),
        QStringLiteral("Всё хорошо"),
    };
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(QStringLiteral("missing: ") + e));

    // A screenshot with something drawn on it: text and the bars' colour.
    const QString png = m_dir.filePath(QStringLiteral("report.png"));
    QProcess shot;
    shot.start(browser, chromiumArgs(m_dir.filePath(QStringLiteral("profile2")))
                            << QStringLiteral("--window-size=1000,1400") << (QStringLiteral("--screenshot=") + png)
                            << url);
    QVERIFY(shot.waitForFinished(180000));
    QImage image(png);
    QVERIFY2(!image.isNull(), qPrintable(QString::fromUtf8(shot.readAllStandardError()).right(2000)));
    QCOMPARE(image.size(), QSize(1000, 1400));
    image = image.convertToFormat(QImage::Format_RGB32);
    qint64 inked = 0;
    qint64 bars = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200)
                ++inked;
            if (qBlue(p) > qRed(p) + 60 && qBlue(p) > 120)
                ++bars;
        }
    }
    const qint64 all = qint64(image.width()) * image.height();
    QVERIFY2(inked > all / 100, qPrintable(QString::number(inked)));
    QVERIFY2(bars > 500, qPrintable(QString::number(bars)));
}

void TestReport::command()
{
    const QString db = m_dir.filePath(QStringLiteral("store/results.sqlite"));
    const QString out = m_dir.filePath(QStringLiteral("folder/made/for/it/отчёт.html"));
    QCOMPARE(collect::ReportCommand().execute({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--survey"),
                                     QStringLiteral("22"), QStringLiteral("--out"), out}),
             0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = visibleText(QString::fromUtf8(f.readAll()));
    QVERIFY(text.contains(QStringLiteral("22 Социальный опыт 1кл Родитель Респондентов: 2")));
    QVERIFY(!text.contains(QStringLiteral("16 Удовлетворенность")));

    // Two surveys: both, in the order of their codes, under a table of contents.
    QCOMPARE(collect::ReportCommand().execute({QStringLiteral("--db"), db, QStringLiteral("--survey"), QStringLiteral("34"),
                                     QStringLiteral("--survey"), QStringLiteral("16"), QStringLiteral("--out"), out}),
             0);
    {
        QFile two(out);
        QVERIFY(two.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(two.readAll());
        const qsizetype toc = html.indexOf(QLatin1String("<nav class=\"toc\">"));
        const qsizetype s16 = html.indexOf(QLatin1String("<section class=\"survey\" id=\"survey-16\">"));
        const qsizetype s34 = html.indexOf(QLatin1String("<section class=\"survey\" id=\"survey-34\">"));
        QVERIFY(toc > 0 && s16 > toc && s34 > s16);
        QVERIFY(html.indexOf(QLatin1String("<a href=\"#survey-16\">")) < html.indexOf(QLatin1String("<a href=\"#survey-34\">")));
        QVERIFY(!html.contains(QLatin1String("id=\"survey-22\"")));
    }
    QCOMPARE(collect::ReportCommand().execute({QStringLiteral("--db"), db, QStringLiteral("--territory"), QStringLiteral("41"),
                                     QStringLiteral("--out"), out}),
             2);
    QCOMPARE(collect::ReportCommand().execute({QStringLiteral("--db"), db, QStringLiteral("--format"), QStringLiteral("csv"),
                                     QStringLiteral("--out"), out}),
             2);
}

// The region's fixture, with the counts the tests below state.
//  Survey 34 (parents), page 1 (Да, Скорее да, чем нет, В зависимости от ситуации, Скорее нет,
//  чем да, Нет):
//    territory 8 (Кемерово г.): 12 respondents, 9 Да, 1 Скорее да, 2 Нет, started 02.03–13.03.2026;
//      four comments on the closing page: "Спасибо" three times (spaced differently), one other;
//    territory 1: 30 respondents, 6 Да, 12 Скорее да, 6 В зависимости, 6 Нет, started 10.03–21.03.2026;
//    territory 3: 4 respondents, 4 Да, started 20.03–23.03.2026 (under the threshold of 10);
//    the region: 46, 19 Да, 13 Скорее да, 6 В зависимости, 0 Скорее нет, 8 Нет.
//  Survey 36 (pupils), territory 8: 20 respondents, 5 Да, 5 Скорее да, 10 Нет, started 01.04–10.04.2026.
//  Survey 16 (parents), territory 8: 3 respondents started 05.03.2026: the ranking page ranks item 7
//    first (means 7: 1, 2: 2,33, 3: 3, 4: 3,67, 5: 5, 6: 6, 8: 7,33, 1: 7,67); the page with
//    «Почему?» answered «да» by all three with the texts "Хорошие учителя" twice and "Рядом с
//    домом"; page 9 (several answers) rows 1 and 2, row 1, nothing; the grid page rated 1, 2 and 6.
void TestReport::everyKindTheWindowOffers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("waves"); // typed in the filter
    QTest::addColumn<QString>("refused");   // the message, where the kind cannot be written
    for (const collect::ReportKind kind : collect::ReportKinds)
        QTest::newRow(qPrintable(collect::reportKindText(kind)))
            << int(kind) << (kind == collect::ReportKind::Waves ? QStringList{QStringLiteral("2024/25"), QStringLiteral("2025/26")} : QStringList{})
            << QString();
    QTest::newRow("two waves, one given") << int(collect::ReportKind::Waves) << QStringList{QStringLiteral("2025/26")}
                                          << QStringLiteral("две волны");
}

// Every kind of report the window lists, asked for as the window asks: written where the window
// looks for it before it writes, and the second time not written over unasked.
void TestReport::everyKindTheWindowOffers()
{
    QFETCH(int, kind);
    QFETCH(QStringList, waves);
    QFETCH(QString, refused);
    QTemporaryDir out;
    collect::OutputRequest request;
    request.location = m_dir.filePath(QStringLiteral("store/results.sqlite"));
    request.folder = out.path();
    request.report = true;
    request.reportKind = collect::ReportKind(kind);
    request.options.selection.waves = waves;
    const std::atomic<bool> cancel{false};
    const collect::OutputOutcome first = collect::runOutput(request, {}, &cancel, {});
    if (!refused.isEmpty()) {
        QVERIFY(!first.ok);
        QVERIFY2(first.text.contains(refused), qPrintable(first.text));
        QVERIFY(QDir(out.path()).isEmpty());
        return;
    }
    QVERIFY2(first.ok, qPrintable(first.text));
    const QString target = collect::reportTarget(out.path(), request.reportKind);
    QVERIFY2(first.open == target || first.open.startsWith(target + QLatin1Char('/')), qPrintable(first.open));
    QVERIFY(QFile::exists(first.open));

    QFile opened(first.open);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    const QByteArray written = opened.readAll();
    opened.close();
    const collect::OutputOutcome second = collect::runOutput(request, {}, &cancel, {});
    QCOMPARE(second.existing, QStringList{target});
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(opened.readAll(), written);
}

// The region's fixture, with the counts the tests below state.
//  Survey 34 (parents), page 1 (Да, Скорее да, чем нет, В зависимости от ситуации, Скорее нет,
//  чем да, Нет):
//    territory 8 (Кемерово г.): 12 respondents, 9 Да, 1 Скорее да, 2 Нет, started 02.03–13.03.2026;
//      four comments on the closing page: "Спасибо" three times (spaced differently), one other;
//    territory 1: 30 respondents, 6 Да, 12 Скорее да, 6 В зависимости, 6 Нет, started 10.03–21.03.2026;
//    territory 3: 4 respondents, 4 Да, started 20.03–23.03.2026 (under the threshold of 10);
//    the region: 46, 19 Да, 13 Скорее да, 6 В зависимости, 0 Скорее нет, 8 Нет.
//  Survey 36 (pupils), territory 8: 20 respondents, 5 Да, 5 Скорее да, 10 Нет, started 01.04–10.04.2026.
//  Survey 16 (parents), territory 8: 3 respondents started 05.03.2026: the ranking page ranks item 7
//    first (means 7: 1, 2: 2,33, 3: 3, 4: 3,67, 5: 5, 6: 6, 8: 7,33, 1: 7,67); the page with
//    «Почему?» answered «да» by all three with the texts "Хорошие учителя" twice and "Рядом с
//    домом"; page 9 (several answers) rows 1 and 2, row 1, nothing; the grid page rated 1, 2 and 6.
void TestReport::buildRegion()
{
    QString error;
    m_region = exportfixture::openStore(m_dir.filePath(QStringLiteral("region")), &error);
    QVERIFY2(m_region, qPrintable(error));
    const QString files = m_dir.filePath(QStringLiteral("region-files"));
    QVERIFY(QDir().mkpath(files));
    std::vector<exportfixture::Respondent> all;
    // Adds count respondents who each tick one row of page 1, on consecutive days from date. Two
    // calls with the same survey, territory and row must not overlap in dates, or they would
    // produce identical files.
    auto add = [&](int survey, int territory, QDate date, int count, int row, QStringList extra = {}) {
        for (int i = 0; i < count; ++i) {
            QStringList answers{QStringLiteral("1,%1,1").arg(row)};
            answers << extra;
            all.push_back({survey, 23, territory, date.addDays(i), answers}); // each file its own bytes
        }
    };
    const QDate march(2026, 3, 2);
    // The second comment differs from the first only in its spaces, so the report has to count
    // them as one text: three times "Спасибо" and one other.
    const QStringList comments{QStringLiteral("Спасибо"), QStringLiteral("  Спасибо "), QStringLiteral("Спасибо"),
                               QStringLiteral("Нужно больше кружков")};
    for (int i = 0; i < 12; ++i) {
        // Respondents 0 to 8 tick row 1, number 9 ticks row 2, and 10 and 11 tick row 5: 9 Да, 1
        // Скорее да, 2 Нет.
        const int row = i < 9 ? 1 : i < 10 ? 2 : 5;
        QStringList answers{QStringLiteral("1,%1,1").arg(row)};
        if (i < 4)
            answers << QStringLiteral("45,1,") + comments.at(i);
        all.push_back({34, 23, 8, march.addDays(i), answers});
    }
    // These four groups make the 30 of territory 1. They start on the same day but differ in the
    // row, and the group of 12 sets the last date, 21.03.
    add(34, 1, QDate(2026, 3, 10), 6, 1);
    add(34, 1, QDate(2026, 3, 10), 12, 2);
    add(34, 1, QDate(2026, 3, 10), 6, 3);
    add(34, 1, QDate(2026, 3, 10), 6, 5);
    // Four respondents, to stay under the threshold. That all of them say Да makes the difference
    // from the region large, and smallGroupGreyed relies on this.
    add(34, 3, QDate(2026, 3, 20), 4, 1);
    add(36, 8, QDate(2026, 4, 1), 5, 1);
    add(36, 8, QDate(2026, 4, 1), 5, 2);
    add(36, 8, QDate(2026, 4, 1), 10, 5);

    // The page is found by the row's text, so the fixture does not depend on its number.
    m_whyPage = pageWithTextRow(16, QStringLiteral("Почему?"));
    QVERIFY(m_whyPage > 0);
    const int gridPage = pageOfKind(16, QStringLiteral("3"));
    const collect::PageInfo &grid = collect::survey(16)->pages[std::size_t(gridPage - 1)];
    // One list per respondent, giving the rank of items 1 to 8 in turn. Item 7 has rank 1 in all
    // three; item 2 has 2, 3 and 2, hence its mean of 2,33. Each list uses every rank from 1 to 8
    // once.
    const QList<QList<int>> ranks{{8, 2, 3, 4, 5, 6, 1, 7}, {7, 3, 2, 4, 5, 6, 1, 8}, {8, 2, 4, 3, 5, 6, 1, 7}};
    const QStringList whys{QStringLiteral("Хорошие учителя"), QStringLiteral("Рядом с домом"),
                           QStringLiteral("Хорошие учителя")};
    // The third respondent leaves page 9 empty, so only two count as having answered it.
    const QList<QStringList> several{{QStringLiteral("9,1,1"), QStringLiteral("9,2,1")}, {QStringLiteral("9,1,1")}, {}};
    // Respondent r gives the same rating to every line of the grid.
    const int gridValue[] = {1, 2, 6};
    for (int r = 0; r < 3; ++r) {
        QStringList answers;
        for (int item = 0; item < 8; ++item)
            answers << QStringLiteral("1,%1,%2").arg(item + 1).arg(ranks[r][item]);
        answers << several[r];
        // Only the list rows take a rating; rows of another kind on this page are passed over.
        for (const collect::RowInfo &row : grid.rows)
            if (row.kind == results::RowShape::List)
                answers << QStringLiteral("%1,%2,%3").arg(gridPage).arg(row.row).arg(gridValue[r]);
        // Row 1 of this page is the tick for «да» and row 7 the free text that goes with it.
        answers << QStringLiteral("%1,1,1").arg(m_whyPage) << QStringLiteral("%1,7,%2").arg(m_whyPage).arg(whys[r]);
        // Puts the lines in ascending order of page and row, the order TestGenerator also demands
        // of a results file. The parts are compared as numbers because as text page 10 would come
        // before page 9.
        std::sort(answers.begin(), answers.end(), [](const QString &a, const QString &b) {
            return std::make_pair(a.section(QLatin1Char(','), 0, 0).toInt(), a.section(QLatin1Char(','), 1, 1).toInt())
                   < std::make_pair(b.section(QLatin1Char(','), 0, 0).toInt(), b.section(QLatin1Char(','), 1, 1).toInt());
        });
        // All three have the same date, age code and territory; their ranks and later answers keep
        // the files different.
        all.push_back({16, 1, 8, QDate(2026, 3, 5), answers});
    }
    // Everything is gathered first and stored here, so the blocks above only describe the
    // respondents.
    for (const exportfixture::Respondent &r : all)
        QVERIFY2(exportfixture::add(*m_region, files, r, &error), qPrintable(error));

    collect::ReportOptions options;
    // One file per territory with respondents, and one for the region. m_files receives their
    // paths.
    options.by = collect::ReportGroups::Territory;
    options.title = QStringLiteral("Анкетирование весны 2026");
    m_byTerritory = m_dir.filePath(QStringLiteral("by-territory"));
    QVERIFY2(collect::writeReports(*m_region, options, m_byTerritory, &m_files, &error), qPrintable(error));
}

void TestReport::wilsonIntervals_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("whole");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // Reference values of the 95 % Wilson score interval.
    QTest::newRow("9 of 12") << 9 << 12 << 0.4677 << 0.9111;
    // With a share of 0 or 1 the interval must end exactly at the bound and still have width on
    // the other side.
    QTest::newRow("none of 10") << 0 << 10 << 0.0 << 0.2775;
    QTest::newRow("all of 10") << 10 << 10 << 0.7225 << 1.0;
    QTest::newRow("half of 100") << 50 << 100 << 0.4038 << 0.5962;
    // A very small share: a simple symmetric interval around 0,001 would reach below zero, while
    // this one stays above it.
    QTest::newRow("1 of 1000") << 1 << 1000 << 0.000177 << 0.005639;
}

void TestReport::wilsonIntervals()
{
    QFETCH(int, part);
    QFETCH(int, whole);
    QFETCH(double, low);
    QFETCH(double, high);
    const collect::Interval i = collect::wilsonInterval(part, whole);
    // Half a unit in the fourth decimal, the precision to which most of the reference values are
    // given. The lower end for 1 of 1000 is 0,000177, so a result of plain zero would still fail.
    QVERIFY2(std::abs(i.low - low) < 5e-5 && std::abs(i.high - high) < 5e-5,
             qPrintable(QStringLiteral("%1–%2").arg(i.low).arg(i.high)));
}

void TestReport::territoryBesideRegion()
{
    if (chromium().isEmpty())
        QFAIL("Debian's chromium is needed to render the report (apt-get install chromium)");
    QVERIFY(m_region);
    const QString file = QDir(m_byTerritory).filePath(QStringLiteral("Территория 08 Кемерово г.html"));
    QVERIFY2(m_files.contains(file), qPrintable(m_files.join(QLatin1Char('\n'))));
    QString dom;
    const QString text = renderedText(file, m_dir.filePath(QStringLiteral("profile-t8")), &dom);
    QVERIFY(!text.isEmpty());
    QVERIFY(text.startsWith(QStringLiteral("Анкетирование весны 2026")));
    QVERIFY2(text.contains(QStringLiteral("Территория 8. Кемерово г. Респондентов: 35; в регионе: 69.")), qPrintable(text.left(600)));
    QVERIFY2(!text.contains(QStringLiteral("г..")), qPrintable(text.mid(text.indexOf(QStringLiteral("г..")) - 200, 300)));
    QVERIFY(text.contains(QStringLiteral("Отчет составлен %1").arg(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")))));
    QVERIFY(text.contains(QStringLiteral("Период ответов: с 02.03.2026 по 10.04.2026")));
    // Twelve respondents: under 30, with the caution.
    QVERIFY(text.contains(QStringLiteral("Респондентов: Кемерово г. — 12 меньше 30 ответов ; Регион — 46. Период: с 02.03.2026 по 13.03.2026.")));

    // Page 1 of survey 34: the territory's share with its interval and count, the region's beside it;
    // a mark only where the territory differs from the rest of the region (34 respondents) beyond
    // chance under the page's rules. The page's tests: this question (the exact test: its expected
    // counts are small) and the theme of learning (10 of 12 favourable against 22 of 34, Welch's t
    // of the respondents' scores); the other pages have no answers, survey 36 has no rest and
    // survey 16 too few respondents.
    const int region[] = {19, 13, 6, 0, 8};
    const int own[] = {9, 1, 0, 0, 2};
    const QStringList answers{QStringLiteral("Да"), QStringLiteral("Скорее да, чем нет"),
                              QStringLiteral("В зависимости от ситуации"), QStringLiteral("Скорее нет, чем да"),
                              QStringLiteral("Нет")};
    std::vector<qint64> ownCounts, restCounts;
    for (int i = 0; i < 5; ++i) {
        ownCounts.push_back(own[i]);
        restCounts.push_back(region[i] - own[i]);
    }
    const collect::stats::PageMarks expectedMarks = collect::stats::decideMarks(
        {collect::stats::questionFamily(ownCounts, restCounts), themeFamily(10, 12, 22, 34)});
    QVERIFY(collect::stats::compareCounts(ownCounts, restCounts).exact);
    // «Да», 75 % against 29 %, is beyond chance on its own (p = 0,015), but the question's exact
    // test (p = 0,031) does not pass the procedure over the page's two tests: no mark here.
    QVERIFY(collect::stats::compareCounts({9, 3}, {10, 24}).p < 0.05);
    const qsizetype page1 = text.indexOf(QStringLiteral("Вопрос 1 Имеет представление о целостной научной картине мира"));
    QVERIFY(page1 > 0);
    const QString block = text.mid(page1, 1500);
    for (int i = 0; i < 5; ++i) {
        QString mark;
        if (expectedMarks.marks[0][std::size_t(i)] != 0)
            mark = expectedMarks.marks[0][std::size_t(i)] > 0 ? QStringLiteral("▲") : QStringLiteral("▼");
        const QString row = answers[i] + QLatin1Char(' ') + shareText(own[i], 12, mark) + QLatin1Char(' ')
                            + shareText(region[i], 46);
        QVERIFY2(block.contains(row), qPrintable(QStringLiteral("missing: %1\nin: %2").arg(row, block)));
    }
    QCOMPARE(block.count(QStringLiteral("▲")) + block.count(QStringLiteral("▼")),
             std::count_if(expectedMarks.marks[0].begin(), expectedMarks.marks[0].end(), [](int m) { return m != 0; }));
    QVERIFY(text.contains(QStringLiteral("проверок на странице: 2,")));
    // The stacked bars of the territory and of the region, each with its respondents.
    QVERIFY(block.contains(QStringLiteral("Кемерово г. 75 8 17 n = 12 Регион 41 28 13 17 n = 46")));

    // The theme summary at the top: learning (pages 1–4), 10 of 12 favourable here, 32 of 46 in the region.
    const std::vector<themes::Theme> themes = themes::ofSurvey(34);
    QVERIFY(!themes.empty());
    const qsizetype summary = text.indexOf(QStringLiteral("Темы Доля благоприятных ответов"));
    QVERIFY(summary > 0 && summary < page1);
    const QString learning = text.mid(text.indexOf(themes.front().title, summary), 800);
    QVERIFY2(learning.contains(QStringLiteral("83,3 %")) && learning.contains(QStringLiteral("69,6 %"))
                 && learning.contains(QStringLiteral("n = 12")) && learning.contains(QStringLiteral("n = 46")),
             qPrintable(learning));

    // The region's file lists the territories with links to their files.
    QString regionDom;
    renderedText(QDir(m_byTerritory).filePath(QStringLiteral("Регион.html")), m_dir.filePath(QStringLiteral("profile-r")),
                 &regionDom);
    const QString link = QStringLiteral("<a href=\"%1\">8. Кемерово г.</a>")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Территория 08 Кемерово г.html"))));
    QVERIFY2(regionDom.contains(link), qPrintable(regionDom.mid(regionDom.indexOf(QStringLiteral("Кемерово г.</a>")) - 200, 250)));
    QCOMPARE(m_files.size(), 4); // territories 1, 3, 8 and the region
}

// Territory 3 has four respondents, below the threshold: its figures are still shown, but greyed,
// labelled and without marks.
void TestReport::smallGroupGreyed()
{
    QVERIFY(m_region);
    // The name passes through the same function as in the report writer, because a territory's
    // name may contain characters a file name can't.
    const QString name = QStringLiteral("Территория 03 %1.html").arg(collect::safeFileName(start::territoryName(3)));
    QString dom;
    const QString text = renderedText(QDir(m_byTerritory).filePath(name), m_dir.filePath(QStringLiteral("profile-t3")), &dom);
    QVERIFY2(text.contains(QStringLiteral("Респондентов: 4 мало ответов ; в регионе: 69.")), qPrintable(text.left(500)));
    QVERIFY(dom.contains(QStringLiteral("class=\"share few\"")));
    // 4 of 4 against 15 of 42 would be marked, but a group this small is never marked.
    QVERIFY(zOfShares(4, 4, 15, 42) > 1.96);
    // The class name is left open at its end, so a longer class that begins the same way is caught
    // as well.
    QVERIFY(!dom.contains(QStringLiteral("class=\"diff")));
    const QString region = renderedText(QDir(m_byTerritory).filePath(QStringLiteral("Регион.html")),
                                        m_dir.filePath(QStringLiteral("profile-r2")));
    // Shares in the region's table are taken from its 46 parents: 4 is 8,7 % and 12 is 26,1 %. The
    // label stands only beside the smaller group.
    QVERIFY(region.contains(QStringLiteral("3. %1 мало ответов 4 8,7 %").arg(start::territoryName(3))));
    QVERIFY(region.contains(QStringLiteral("8. Кемерово г. 12 26,1 %")));
}

void TestReport::comparisonSideBySide()
{
    QVERIFY(m_region);
    QVERIFY(collect::sameQuestions(34, 36));
    QVERIFY(!collect::sameQuestions(16, 34));
    collect::ReportOptions options;
    options.compare = {34, 36};
    const QString path = m_dir.filePath(QStringLiteral("compare.html"));
    QString error;
    QVERIFY2(collect::writeReport(*m_region, options, path, &error), qPrintable(error));
    QString dom;
    const QString text = renderedText(path, m_dir.filePath(QStringLiteral("profile-c")), &dom);
    QVERIFY(text.contains(QStringLiteral("Респондентов: 34 Родитель — 46; 36 Обучающийся — 20 меньше 30 ответов .")));
    QVERIFY(text.contains(QStringLiteral("34 Родитель: Имеет представление о целостной научной картине мира")));
    QVERIFY(text.contains(QStringLiteral("36 Обучающийся: Я имею представление о целостной научной картине мира")));
    // Both distributions of page 1, each share marked against the other survey's.
    const int parents[] = {19, 13, 6, 0, 8};
    const int pupils[] = {5, 5, 0, 0, 10};
    const QStringList answers{QStringLiteral("Да"), QStringLiteral("Скорее да, чем нет"),
                              QStringLiteral("В зависимости от ситуации"), QStringLiteral("Скорее нет, чем да"),
                              QStringLiteral("Нет")};
    // The page's tests: page 1 and the theme of learning (32 of 46 favourable against 10 of 20),
    // one test each for the two surveys.
    std::vector<qint64> a46, b20;
    for (int i = 0; i < 5; ++i) {
        a46.push_back(parents[i]);
        b20.push_back(pupils[i]);
    }
    const collect::stats::PageMarks expected =
        collect::stats::decideMarks({collect::stats::questionFamily(a46, b20), themeFamily(32, 46, 10, 20)});
    QVERIFY(text.contains(QStringLiteral("проверок на странице: 2,")));

    const qsizetype page1 = text.indexOf(QStringLiteral("36 Обучающийся: Я имею представление"));
    const QString block = text.mid(page1, 1500);
    for (int i = 0; i < 5; ++i) {
        QString a, b;
        if (expected.marks[0][std::size_t(i)] != 0) {
            const bool up = expected.marks[0][std::size_t(i)] > 0;
            a = up ? QStringLiteral("▲") : QStringLiteral("▼");
            b = up ? QStringLiteral("▼") : QStringLiteral("▲");
        }
        const QString row = answers[i] + QLatin1Char(' ') + shareText(parents[i], 46, a) + QLatin1Char(' ')
                            + shareText(pupils[i], 20, b);
        QVERIFY2(block.contains(row), qPrintable(QStringLiteral("missing: %1\nin: %2").arg(row, block)));
    }
    // One stacked bar per survey on page 1; the other 43 statement pages have no answers and say so.
    QCOMPARE(dom.count(QStringLiteral("<svg class=\"stack\"")), 2);
    QCOMPARE(text.count(QStringLiteral("Ответов нет.")), 43);
    // The one-row closing page takes no "several answers" note.
    QVERIFY(!text.contains(QStringLiteral("Можно было отметить несколько ответов")));

    options.compare = {16, 34};
    QVERIFY(!collect::writeReport(*m_region, options, m_dir.filePath(QStringLiteral("bad.html")), &error));
    QVERIFY2(error.contains(QStringLiteral("разные вопросы")), qPrintable(error));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("bad.html"))));
}

void TestReport::freeTextsCountedAndWhyUnderItsQuestion()
{
    QVERIFY(m_region);
    QString dom;
    const QString text = renderedText(QDir(m_byTerritory).filePath(QStringLiteral("Территория 08 Кемерово г.html")),
                                      m_dir.filePath(QStringLiteral("profile-t8b")), &dom);
    // Texts that differ only in outer spaces are merged, and the count in brackets is given only
    // where a text occurs more than once.
    QVERIFY2(text.contains(QStringLiteral("Комментарий (ответов: 4, разных: 2): Спасибо (3) Нужно больше кружков")),
             qPrintable(text.right(3000)));
    // «Почему?» is no answer of its own: «да» is 3 of 3, and the texts stand under the question.
    const collect::PageInfo &why = collect::survey(16)->pages[std::size_t(m_whyPage - 1)];
    // The heading is built from the survey's own label and text, so it follows any change in the
    // questionnaire.
    const qsizetype at = text.indexOf(QStringLiteral("Вопрос %1 %2").arg(why.label, why.text));
    QVERIFY(at > 0);
    const QString block = text.mid(at, 1200);
    QVERIFY2(block.contains(QStringLiteral("да ") + shareText(3, 3)), qPrintable(block));
    QVERIFY(block.contains(QStringLiteral("Почему? (ответов: 3, разных: 2): Хорошие учителя (2) Рядом с домом")));
    // Looks at the markup, since the word itself rightly appears in the visible text; it must not
    // be a row of the answers table.
    QVERIFY(!dom.contains(QStringLiteral("<td class=\"label\">Почему?</td>")));
}

// The ranking page must list its items by mean rank and explain the scale, and the notes on
// several answers must appear with the pages that need them.
void TestReport::rankingSortedAndNotesWhereTheyBelong()
{
    QVERIFY(m_region);
    QString dom;
    const QString text = renderedText(QDir(m_byTerritory).filePath(QStringLiteral("Территория 08 Кемерово г.html")),
                                      m_dir.filePath(QStringLiteral("profile-t8c")), &dom);
    QVERIFY(text.contains(QStringLiteral("1 — наиболее значимое, 8 — наименее значимое")));
    QVERIFY(text.contains(QStringLiteral("первым самое значимое")));
    const collect::PageInfo &ranking = collect::survey(16)->pages[0];
    // Items by ascending mean: 1, 2,33, 3, 3,67, 5, 6, 7,33 and 7,67. The last two, 8 and 1, show
    // that the order follows the means and not the questionnaire.
    const int order[] = {7, 2, 3, 4, 5, 6, 8, 1};
    const qsizetype start = text.indexOf(QStringLiteral("1 — наиболее значимое"));
    qsizetype last = start;
    for (const int item : order) {
        // The search starts from the note on the scale each time, and the position must grow from
        // item to item. A missing text gives -1, which fails the same check.
        const qsizetype at = text.indexOf(ranking.rows[std::size_t(item - 1)].text, start);
        QVERIFY2(at > last, qPrintable(ranking.rows[std::size_t(item - 1)].text));
        last = at;
    }
    // Item 7 ranked first by all three: mean 1,00.
    QVERIFY(text.contains(ranking.rows[6].text + QStringLiteral(" 1,00 1,00–1,00 3")));
    // Page 9 takes several answers, and says so.
    QVERIFY(text.contains(QStringLiteral("Можно было отметить несколько ответов")));
    // The grid: one stacked bar a line for the territory and one for the region.
    const int gridPage = pageOfKind(16, QStringLiteral("3"));
    const collect::PageInfo &grid = collect::survey(16)->pages[std::size_t(gridPage - 1)];
    const qsizetype head = dom.indexOf(QStringLiteral("<h3>Вопрос %1</h3>").arg(grid.label));
    QVERIFY(head > 0);
    // Cuts the markup from this question's heading to the start of the next page block, so that
    // bars of other questions are not counted.
    const QString gridDom = dom.mid(head, dom.indexOf(QStringLiteral("<div class=\"page"), head) - head);
    qsizetype lines = 0;
    // Adds one for each list row, the rows that carry a rating; each should have two bars.
    for (const collect::RowInfo &row : grid.rows)
        lines += row.kind == results::RowShape::List;
    QCOMPARE(gridDom.count(QStringLiteral("<svg class=\"stack\"")), 2 * lines);
}

// Prints the comparison of 34 and 36 to PDF and counts its pages, which shows whether the print
// rules keep blocks whole without spreading them over too much paper.
void TestReport::printsToPdf()
{
    if (chromium().isEmpty())
        QFAIL("Debian's chromium is needed to print the report (apt-get install chromium)");
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QFAIL("pdfinfo is needed to count the pages (apt-get install poppler-utils)");
    QVERIFY(m_region);
    collect::ReportOptions options;
    options.compare = {34, 36};
    const QString html = m_dir.filePath(QStringLiteral("print.html"));
    QString error;
    QVERIFY2(collect::writeReport(*m_region, options, html, &error), qPrintable(error));
    const QString pdf = m_dir.filePath(QStringLiteral("print.pdf"));
    QProcess print;
    // Chromium's own header and footer are switched off, so that only the report is on the paper.
    print.start(chromium(), chromiumArgs(m_dir.filePath(QStringLiteral("profile-p")))
                                << QStringLiteral("--no-pdf-header-footer") << (QStringLiteral("--print-to-pdf=") + pdf)
                                << QUrl::fromLocalFile(html).toString());
    QVERIFY(print.waitForFinished(180000));
    QCOMPARE(print.exitCode(), 0);
    // A size check before the page count: a print that failed shows the browser's errors here.
    QVERIFY2(QFileInfo(pdf).size() > 10000, qPrintable(QString::fromUtf8(print.readAllStandardError()).right(2000)));
    // The theme summary, 45 question blocks of two surveys each kept whole, and the notes.
    QCOMPARE(pdfPages(pdf), ExpectedComparisonPages);
}

void TestReport::commandOptions()
{
    const QString db = m_dir.filePath(QStringLiteral("region/results.sqlite"));
    const QString folder = m_dir.filePath(QStringLiteral("by-age"));
    QCOMPARE(collect::ReportCommand().execute({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--by"),
                                     QStringLiteral("age"), QStringLiteral("--title"), QStringLiteral("Весна"),
                                     QStringLiteral("--out"), folder}),
             0);
    // Every respondent of 34 and 36 gave the age code 23; 16 asks no age, so it has no age file.
    const QString ageFile = collect::safeFileName(QStringLiteral("Возраст 23 %1").arg(collect::ageLabel(*collect::survey(34), 23)))
                            + QStringLiteral(".html");
    const QStringList written = QDir(folder).entryList(QDir::Files);
    QCOMPARE(written, QStringList({ageFile, QStringLiteral("Регион.html")}));
    QFile region(QDir(folder).filePath(QStringLiteral("Регион.html")));
    QVERIFY(region.open(QIODevice::ReadOnly));
    const QString regionHtml = QString::fromUtf8(region.readAll());
    QVERIFY(regionHtml.contains(QStringLiteral("<h1>Весна</h1>")));
    QVERIFY(regionHtml.contains(QStringLiteral("<a href=\"%1\">").arg(QString::fromLatin1(QUrl::toPercentEncoding(ageFile)))));

    const QString cat = m_dir.filePath(QStringLiteral("by-category"));
    QCOMPARE(collect::ReportCommand().execute({QStringLiteral("--db"), db, QStringLiteral("--by=category"), QStringLiteral("--out"), cat}), 0);
    QVERIFY(QFile::exists(QDir(cat).filePath(collect::safeFileName(QStringLiteral("Категории %1").arg(collect::survey(34)->questionnaire)) + QStringLiteral(".html"))));

    const QString out = m_dir.filePath(QStringLiteral("cmp.html"));
    QCOMPARE(collect::ReportCommand().execute({QStringLiteral("--db"), db, QStringLiteral("--compare"), QStringLiteral("34"),
                                     QStringLiteral("36"), QStringLiteral("--out"), out}),
             0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(visibleText(QString::fromUtf8(f.readAll())).contains(QStringLiteral("Респондентов: 34 Родитель — 46; 36 Обучающийся — 20 меньше 30 ответов .")));

    const QList<QStringList> wrong{
        {QStringLiteral("--compare"), QStringLiteral("16"), QStringLiteral("34")},
        {QStringLiteral("--compare"), QStringLiteral("34")},
        {QStringLiteral("--compare"), QStringLiteral("34"), QStringLiteral("99")},
        {QStringLiteral("--by"), QStringLiteral("schools")},
        {QStringLiteral("--compare-waves"), QStringLiteral("2025/26")},
        {QStringLiteral("--compare-waves"), QStringLiteral("2025/26"), QStringLiteral("2025/26")},
        {QStringLiteral("--compare-waves"), QStringLiteral("2025/26"), QStringLiteral("2026/27"), QStringLiteral("--by"),
         QStringLiteral("age")},
        {QStringLiteral("--against"), QStringLiteral("2025/26")},
        {QStringLiteral("--from"), QStringLiteral("31.02.2026")},
        {QStringLiteral("--from"), QStringLiteral("02.02.2026"), QStringLiteral("--to"), QStringLiteral("01.02.2026")},
        {QStringLiteral("--kindergarten"), QStringLiteral("maybe")},
        {QStringLiteral("--age"), QStringLiteral("семь")},
        {QStringLiteral("--by"), QStringLiteral("territory"), QStringLiteral("--territory"), QStringLiteral("8")},
        {QStringLiteral("--compare"), QStringLiteral("34"), QStringLiteral("36"), QStringLiteral("--by"), QStringLiteral("age")},
    };
    for (QStringList args : wrong) {
        args << QStringLiteral("--db") << db << QStringLiteral("--out") << m_dir.filePath(QStringLiteral("wrong"));
        QVERIFY2(collect::ReportCommand().execute(args) == 2, qPrintable(args.join(QLatin1Char(' '))));
    }
}

// A region with no effect at all: 40 territories of generated respondents of surveys 34 and 16,
// every answer drawn the same way whatever the territory. Every mark on a territory's page is a
// false one; the marks are controlled (a false discovery rate of 5 % over the tests of a page,
// which with no effect anywhere is the chance of a page with any mark at all).
void TestReport::nullRegionFewFalseMarks()
{
    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("VESPRA_KEEP_TEST_FILES"))
        dir.setAutoRemove(false), qInfo("files in %s", qPrintable(dir.path()));
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    testgen::ResultsGenerator generator(20270104);
    QVERIFY2(store->begin(&error), qPrintable(error));
    int n = 0;
    for (const int code : {34, 16})
        for (int k = 0; k < 1600; ++k)
            store->add(exportfixture::incoming(generator.file(code), QStringLiteral("null/%1.dat").arg(40000000 + ++n)));
    QVERIFY2(store->commit(&error), qPrintable(error));
    collect::ReportOptions options;
    options.by = collect::ReportGroups::Territory;
    const QString folder = dir.filePath(QStringLiteral("by-territory"));
    QStringList files;
    QVERIFY2(collect::writeReports(*store, options, folder, &files, &error), qPrintable(error));
    QCOMPARE(files.size(), 41);
    int marks = 0, pagesMarked = 0;
    for (const QString &path : files) {
        if (path.endsWith(QStringLiteral("Регион.html")))
            continue;
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qsizetype m = QString::fromUtf8(f.readAll()).count(QStringLiteral("class=\"diff "));
        marks += int(m);
        pagesMarked += m > 0;
    }
    qInfo("null region: %d false marks on %d of 40 territory pages", marks, pagesMarked);
    QVERIFY2(pagesMarked <= 4, qPrintable(QStringLiteral("%1 marks on %2 pages").arg(marks).arg(pagesMarked)));

    // The same region with an effect planted: 60 more parents in territory 8 who all say «Да» to
    // the first three statements and answer the rest as everyone does. Those three statements
    // are marked there, «Да» ▲ (65 %-odd against 20 %), and the false marks stay as rare.
    QVERIFY2(store->begin(&error), qPrintable(error));
    for (int k = 0; k < 60; ++k) {
        testgen::Generated g = generator.file(34);
        g.parsed.header.territory = 8;
        for (results::Answer &a : g.parsed.answers)
            if (a.page <= 3)
                a.row = 1;
        g.bytes += QByteArray::number(k); // a respondent of its own
        store->add(exportfixture::incoming(g, QStringLiteral("planted/%1.dat").arg(41000000 + k)));
    }
    QVERIFY2(store->commit(&error), qPrintable(error));
    const QString planted = dir.filePath(QStringLiteral("planted"));
    files.clear();
    QVERIFY2(collect::writeReports(*store, options, planted, &files, &error), qPrintable(error));
    QFile f8(QDir(planted).filePath(QStringLiteral("Территория 08 Кемерово г.html")));
    QVERIFY(f8.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f8.readAll());
    const QString survey34 = html.mid(html.indexOf(QStringLiteral("<section class=\"survey\" id=\"survey-34\"><h2>34 ")));
    for (int page = 1; page <= 3; ++page) {
        const qsizetype at = survey34.indexOf(QStringLiteral("<h3>Вопрос %1</h3>").arg(page));
        QVERIFY(at > 0);
        const QString block = survey34.mid(at, survey34.indexOf(QStringLiteral("<div class=\"page\">"), at) - at);
        const QString yes = block.mid(block.indexOf(QStringLiteral("<td class=\"label\">Да</td>")), 300);
        QVERIFY2(yes.contains(QStringLiteral("class=\"diff up\"")), qPrintable(yes));
    }
    qInfo("planted: %lld marks on territory 8's page", qint64(html.count(QStringLiteral("class=\"diff "))));

    // The region's table of 40 territories against the themes prints on one A4 page, for each survey.
    if (chromium().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("Debian's chromium and poppler-utils are needed to print the region's page");
    const QString pdf = dir.filePath(QStringLiteral("region.pdf"));
    QProcess print;
    print.start(chromium(), chromiumArgs(dir.filePath(QStringLiteral("profile")))
                                << QStringLiteral("--no-pdf-header-footer") << (QStringLiteral("--print-to-pdf=") + pdf)
                                << QUrl::fromLocalFile(QDir(planted).filePath(QStringLiteral("Регион.html"))).toString());
    QVERIFY(print.waitForFinished(180000));
    const int pages = pdfPages(pdf);
    QVERIFY(pages > 2);
    int tables = 0;
    for (int page = 1; page <= pages; ++page) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                 QString::number(page), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(60000));
        const QString onPage = QString::fromUtf8(text.readAllStandardOutput());
        const qsizetype at = onPage.indexOf(QStringLiteral("Территории и темы"));
        if (at < 0)
            continue;
        ++tables;
        const QString after = onPage.mid(at).simplified();
        for (const int territory : {1, 20, 40})
            QVERIFY2(after.contains(QStringLiteral("%1. %2").arg(territory).arg(start::territoryName(territory))),
                     qPrintable(QStringLiteral("page %1 lacks territory %2").arg(page).arg(territory)));
    }
    QCOMPARE(tables, 2);
}

void TestReport::comparisonByWording()
{
    // The parent's and the pupil's statements of one grade are the same once the person is taken
    // out; the teacher's differ on a few pages (what a teacher sees in class), and those of the 9th
    // and the 11th grade on nearly every page, though their pages have the same shape.
    // (31 and 33 say the same as well, but 33 has no closing page.)
    const std::pair<int, int> same[] = {{34, 36}};
    for (const auto &[a, b] : same) {
        QStringList differ;
        for (const int page : collect::pagesWordedDifferently(a, b))
            differ << QStringLiteral("%1: «%2» / «%3»")
                          .arg(page)
                          .arg(collect::survey(a)->pages[std::size_t(page - 1)].text, collect::survey(b)->pages[std::size_t(page - 1)].text);
        QVERIFY2(differ.isEmpty(), qPrintable(QStringLiteral("%1 и %2:\n").arg(a).arg(b) + differ.join(QLatin1Char('\n'))));
        QVERIFY(collect::sameQuestions(a, b));
    }
    QCOMPARE(collect::wordingWithoutPerson(QStringLiteral("Я имею представление о целостной научной картине мира")),
             collect::wordingWithoutPerson(QStringLiteral("Имеет представление о целостной научной картине мира")));
    QCOMPARE(collect::wordingWithoutPerson(QStringLiteral("Мне важно получить хорошее образование")),
             collect::wordingWithoutPerson(QStringLiteral("Ему (ей) важно получить хорошее образование")));
    QVERIFY(!collect::sameQuestions(34, 31));
    QVERIFY(collect::pagesWordedDifferently(34, 31).size() > 22); // most of the 44 statements
    QVERIFY(!collect::pagesWordedDifferently(34, 35).empty());
    QVERIFY(!collect::sameQuestions(34, 35));
    QCOMPARE(collect::pagesWordedDifferently(31, 33), std::vector<int>{});
    QVERIFY(!collect::sameQuestions(31, 33));
    QVERIFY2(collect::comparableSurveys().contains(QStringLiteral("34 и 36")), qPrintable(collect::comparableSurveys().join(QLatin1Char('|'))));

    // The command refuses 34 with 31 and says which surveys can stand side by side.
    QString error;
    collect::ReportOptions options;
    options.compare = {34, 31};
    QVERIFY(!collect::writeReport(*m_region, options, m_dir.filePath(QStringLiteral("34-31.html")), &error));
    QVERIFY2(error.contains(QStringLiteral("34 и 31 задают разные вопросы")) && error.contains(QStringLiteral("; 34 и 36")),
             qPrintable(error));
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("34-31.html"))));
    QCOMPARE(collect::ReportCommand().execute({QStringLiteral("--db"), m_dir.filePath(QStringLiteral("region/results.sqlite")),
                                               QStringLiteral("--compare"), QStringLiteral("34"), QStringLiteral("31"),
                                               QStringLiteral("--out"), m_dir.filePath(QStringLiteral("34-31.html"))}),
             2);
}

void TestReport::themeScorePerRespondent()
{
    // Survey 34's theme of learning (statements 1 to 4), twenty parents: six say «Да» to all four
    // (score 1), six «Да» to one and «Нет» to three (0,25), eight answer only the first, «Нет»
    // (0). Per respondent the theme is (6 + 1,5 + 0) / 20 = 37,5 %; over the answers it would be
    // 30 / 56 = 53,6 %. The interval is Student's t over the twenty scores.
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    std::vector<double> scores;
    auto add = [&](int count, const QStringList &answers, double score) {
        for (int i = 0; i < count; ++i) {
            QVERIFY2(exportfixture::add(*store, dir.path(), {34, 23, 5, QDate(2026, 3, 1).addDays(int(scores.size())), answers},
                                        &error),
                     qPrintable(error));
            scores.push_back(score);
        }
    };
    add(6, {QStringLiteral("1,1,1"), QStringLiteral("2,1,1"), QStringLiteral("3,1,1"), QStringLiteral("4,1,1")}, 1.0);
    add(6, {QStringLiteral("1,1,1"), QStringLiteral("2,5,1"), QStringLiteral("3,5,1"), QStringLiteral("4,5,1")}, 0.25);
    add(8, {QStringLiteral("1,5,1")}, 0.0);
    double mean = 0, ss = 0;
    for (const double x : scores)
        mean += x / double(scores.size());
    for (const double x : scores)
        ss += (x - mean) * (x - mean);
    const double n = double(scores.size());
    const double half = collect::stats::studentQuantile(0.975, n - 1) * std::sqrt(ss / (n - 1) / n);
    QCOMPARE(mean, 0.375);
    collect::ReportOptions options;
    const QString path = dir.filePath(QStringLiteral("r.html"));
    QVERIFY2(collect::writeReport(*store, options, path, &error), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = visibleText(QString::fromUtf8(f.readAll()));
    const QString expected = QStringLiteral("%1 37,5 % %2–%3 n = 20")
                                 .arg(themes::ofSurvey(34).front().title, comma(100 * (mean - half)), comma(100 * (mean + half)));
    QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral("\nin: ") + text.mid(text.indexOf(QStringLiteral("Темы")), 700)));
    QVERIFY(!text.contains(QStringLiteral("53,6 %")));
}

void TestReport::territoriesByThemes()
{
    // The region's page of the fixture: a row per territory, the theme of learning as a column
    // (the only theme answered): territory 1 18 of 30 favourable, territory 3 4 of 4 (too few),
    // territory 8 10 of 12, the region 32 of 46; each cell coloured by its difference from the
    // region, the territory's name a link to its file.
    QVERIFY(m_region);
    QFile f(QDir(m_byTerritory).filePath(QStringLiteral("Регион.html")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    const qsizetype at = html.indexOf(QStringLiteral("<table class=\"overview\">"));
    QVERIFY(at > 0);
    const QString table = html.mid(at, html.indexOf(QStringLiteral("</table>"), at) - at);
    const QString text = visibleText(table);
    const QString learning = themes::ofSurvey(34).front().title;
    QVERIFY2(text.startsWith(QStringLiteral("Территория n %1 Регион 46 69,6 % 1. %2 30 60,0 % 3. %3 4 100,0 % 8. Кемерово г. 12 83,3 %")
                                 .arg(learning, start::territoryName(1), start::territoryName(3))),
             qPrintable(text));
    QCOMPARE(table.count(QStringLiteral("<tr")), 2 + 3);
    // Above the region blue, below it red; the few not coloured.
    const QRegularExpression cell(QStringLiteral("background:#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})\">(\\d+),"));
    std::map<int, std::array<int, 3>> colours;
    for (const QRegularExpressionMatch &m : cell.globalMatch(table))
        colours[m.captured(4).toInt()] = {m.captured(1).toInt(nullptr, 16), m.captured(2).toInt(nullptr, 16),
                                          m.captured(3).toInt(nullptr, 16)};
    QCOMPARE(colours.size(), std::size_t(2));
    QVERIFY(colours[83][2] > colours[83][0]); // 83,3 % against 69,6 %: blue
    QVERIFY(colours[60][0] > colours[60][2]); // 60,0 %: red
    QVERIFY(table.contains(QStringLiteral("<a href=\"%1\">8. Кемерово г.</a>")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Территория 08 Кемерово г.html"))))));
}

void TestReport::freeTextsGroupedAcrossCase()
{
    // The closing remarks: one text however it is capitalised, spelled with «ё», spaced or ended;
    // shown in its most common spelling.
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    const QStringList remarks{QStringLiteral("Спасибо"),    QStringLiteral("Спасибо"),   QStringLiteral("спасибо"),
                              QStringLiteral("Спасибо!"),   QStringLiteral(" «Спасибо» "), QStringLiteral("СПАСИБО."),
                              QStringLiteral("все хорошо"), QStringLiteral("Всё хорошо"), QStringLiteral("все хорошо"),
                              QStringLiteral("Нужно больше кружков")};
    for (int i = 0; i < remarks.size(); ++i)
        QVERIFY2(exportfixture::add(*store, dir.path(), {34, 23, 5, QDate(2026, 3, 1).addDays(i), {QStringLiteral("45,1,") + remarks.at(i)}},
                                    &error),
                 qPrintable(error));
    const QString path = dir.filePath(QStringLiteral("r.html"));
    QVERIFY2(collect::writeReport(*store, collect::ReportOptions{}, path, &error), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = visibleText(QString::fromUtf8(f.readAll()));
    QVERIFY2(text.contains(QStringLiteral("(ответов: 10, разных: 3): Спасибо (6) все хорошо (3) Нужно больше кружков")),
             qPrintable(text.right(800)));
}

void TestReport::territoryWithNoOne()
{
    // A territory no one answered in: no «мало ответов» under a count of nobody.
    collect::ReportOptions options;
    options.selection.territory = 12;
    const QString text = visibleText(writeReport(options, QStringLiteral("nobody.html")));
    QVERIFY2(text.contains(QStringLiteral("Респондентов: 0; в регионе: 10.")), qPrintable(text.left(400)));
    QVERIFY(text.contains(QStringLiteral("В этой группе нет ни одного респондента.")));
    QVERIFY(!text.contains(QStringLiteral("0 мало ответов")));
}

// No GUI application is needed: the images are only read as pixels, and the drawing happens in
// Chromium's own process.
QTEST_GUILESS_MAIN(TestReport)
#include "test_report.moc"
