#include "collect/Report.h"
#include "collect/SurveyInfo.h"
#include "setup/StartRules.h"

#include "support/ExportFixture.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// The text a reader sees: tags gone (each one a space), entities decoded, spaces collapsed.
QString visibleText(const QString &html)
{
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

QString chromium()
{
    for (const char *name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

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

private:
    QString writeReport(const collect::ReportOptions &options, const QString &name);

    QTemporaryDir m_dir;
    std::unique_ptr<collect::Store> m_store;
    QString m_report;
};

void TestReport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    m_store = exportfixture::openStore(m_dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(m_store, qPrintable(error));
    const QString files = m_dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(files));
    std::vector<exportfixture::Respondent> all = exportfixture::known();
    // Three more comments on the closing page of survey 34, past the list's limit.
    for (int n = 1; n <= 3; ++n)
        all.push_back({34, 22, 40, QDate(2026, 3, 6), {QStringLiteral("45,1,комментарий %1").arg(n)}});
    for (const exportfixture::Respondent &r : all)
        QVERIFY2(exportfixture::add(*m_store, files, r, &error), qPrintable(error));

    collect::ReportOptions options;
    options.freeTextLimit = 2;
    m_report = writeReport(options, QStringLiteral("report.html"));
    QVERIFY(!m_report.isEmpty());
}

QString TestReport::writeReport(const collect::ReportOptions &options, const QString &name)
{
    const QString path = m_dir.filePath(name);
    QString error;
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
    // Nothing runs, nothing is fetched.
    for (const char *banned :
         {"<script", "<link", "<img", "<iframe", "src=", "href=", "url(", "@import", "http:", "https:"})
        QVERIFY2(!html.contains(QLatin1String(banned), Qt::CaseInsensitive), banned);
    // The hostile free text arrives as text.
    QVERIFY(html.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; лицей")));
    QVERIFY(html.contains(QStringLiteral("другое, с запятой и &quot;кавычками&quot;")));
    // Printing: a survey a page.
    QVERIFY(html.contains(QLatin1String("@media print")));
    QVERIFY(html.contains(QLatin1String("break-before: page")));
    QCOMPARE(html.count(QLatin1String("<section class=\"survey\">")), 3);
    // The list of free texts stops at its limit and counts the rest.
    const QString text = visibleText(html);
    QVERIFY2(text.contains(QStringLiteral("Ответы «Комментарий:» (4): замечаний нет комментарий 1 и ещё 2")),
             qPrintable(text.right(600)));
}

void TestReport::territoryNarrowsTheCounts()
{
    collect::ReportOptions options;
    options.selection.territory = 5;
    const QString text = visibleText(writeReport(options, QStringLiteral("territory.html")));
    QVERIFY(text.contains(QStringLiteral("Только территория 5. %1.").arg(start::territoryName(5))));
    QVERIFY(text.contains(QStringLiteral("Всего анкет: 2.")));
    QVERIFY(text.contains(QStringLiteral("16 Удовлетворенность качеством общего образования Родители Анкет: 2")));
    QVERIFY(!text.contains(QLatin1String("лицей")));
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
    QVERIFY(parsed.count(QLatin1String("<svg")) > 100);
    const QString text = visibleText(parsed);

    // Survey 16: four parents, two in territory 1 and two in territory 5.
    const QStringList expected{
        QStringLiteral("16 Удовлетворенность качеством общего образования Родители Анкет: 4"),
        QStringLiteral("Проценты — от всех анкет (4). 1. %1 2 50,0 % 5. %2 2 50,0 %")
            .arg(start::territoryName(1), start::territoryName(5)),
        // Page 2: all four answered; two ticked the first answer, two the third.
        QStringLiteral(
            "Ответили на вопрос: 4 из 4 (100,0 %). Проценты — от ответивших на вопрос. высокий 2 50,0 % довольно высокий 0 0,0 % на среднем уровне 2 50,0 %"),
        // Page 9 (9а), several answers allowed: two answered, both ticked the first row.
        QStringLiteral("Ответили на вопрос: 2 из 4 (50,0 %)."),
        // Ranking page: ranks 1 and 8 give a mean of 4,50 from two rankings.
        QStringLiteral("дает глубокие и прочные знания по основным предметам 4,50 оценок: 2"),
        // The importance grid: the first line rated 1, 1 and 3.
        QStringLiteral(
            "(оценили: 3; проценты — от оценивших эту строку) очень важно 2 66,7 % важно 0 0,0 % в зависимости от ситуации 1 33,3 %"),
        QStringLiteral("<script>alert(1)</script> & лицей"),
        // The 1st grade: age groups with the kindergarten answer.
        QStringLiteral(
            "По возрастным группам Проценты — от всех анкет (2). 7 лет, посещал д/сад 1 50,0 % 7 лет, не посещал д/сад 1 50,0 %"),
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
    QCOMPARE(collect::reportCommand({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--survey"),
                                     QStringLiteral("22"), QStringLiteral("--out"), out}),
             0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = visibleText(QString::fromUtf8(f.readAll()));
    QVERIFY(text.contains(QStringLiteral("22 Социальный опыт 1кл Родитель Анкет: 2")));
    QVERIFY(!text.contains(QStringLiteral("16 Удовлетворенность")));

    QCOMPARE(collect::reportCommand({QStringLiteral("--db"), db, QStringLiteral("--survey"), QStringLiteral("16"),
                                     QStringLiteral("--survey"), QStringLiteral("34"), QStringLiteral("--out"), out}),
             2);
    QCOMPARE(collect::reportCommand({QStringLiteral("--db"), db, QStringLiteral("--territory"), QStringLiteral("41"),
                                     QStringLiteral("--out"), out}),
             2);
    QCOMPARE(collect::reportCommand({QStringLiteral("--db"), db, QStringLiteral("--format"), QStringLiteral("csv"),
                                     QStringLiteral("--out"), out}),
             2);
}

QTEST_GUILESS_MAIN(TestReport)
#include "test_report.moc"
