#include "collect/Report.h"
#include "collect/SurveyInfo.h"
#include "collect/Weights.h"
#include "content/Themes.h"

#include "support/ExportFixture.h"

#include <QRegularExpression>
#include <QtTest>

#include <set>

// The report's files, byte for byte as kept in golden/report/: a case a folder, holding the
// file of writeReport (report.html) or every file of writeReports under its own name. The
// store's location, the territory sizes' path and the time the report was made are written as
// @STORE@, @SIZES@ and @WHEN@. A change to the report shows here as a changed file, its first
// differing line named; VESPRA_UPDATE_GOLDEN=1 writes the files anew, to be read over before
// they are committed.
//
// The fixture: a region of a few schools over two waves, answers drawn from a fixed mix of each
// respondent's number and the page, so that groups differ (marks, greyed groups, "меньше 30")
// and every kind of page has answers, free texts among them.
namespace {

quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A group of respondents as the fixture plans it. lean: 0 any answer, 1 mostly the first two
// (favourable), 2 mostly the last two.
struct Group
{
    int survey = 0;
    int count = 0;
    int territory = 1;
    int lean = 0;
    QString school;
    QString wave;
    QDate first;
};

const QString WaveA = QStringLiteral("2025/26");
const QString WaveB = QStringLiteral("2026/27");
const QString School5 = QStringLiteral("Школа № 5");
const QString Gymnasium = QStringLiteral("Гимназия 2");
const QString Lyceum = QStringLiteral("Лицей «Эврика»");
const QString School10 = QStringLiteral("Школа № 10");

const std::vector<Group> &groups()
{
    static const std::vector<Group> all{
        {19, 14, 8, 1, School5, WaveB, QDate(2026, 3, 2)}, {19, 14, 1, 0, Gymnasium, WaveA, QDate(2026, 3, 4)},
        {19, 4, 1, 0, Lyceum, WaveB, QDate(2026, 3, 10)},  {19, 5, 3, 2, School10, WaveA, QDate(2026, 3, 12)},
        {20, 12, 8, 2, School5, WaveB, QDate(2026, 4, 1)}, {20, 3, 3, 0, School10, WaveA, QDate(2026, 4, 3)},
        {16, 6, 8, 1, School5, WaveB, QDate(2026, 3, 5)},  {16, 5, 5, 2, Gymnasium, WaveB, QDate(2026, 3, 6)},
    };
    return all;
}

const QStringList &texts()
{
    static const QStringList all{
        QStringLiteral("Спасибо"),
        QStringLiteral("  спасибо! "),
        QStringLiteral("Хорошие учителя"),
        QStringLiteral("Рядом с домом"),
        QStringLiteral("<b>жирно</b> & \"кавычки\", с запятой"),
        QStringLiteral("Ёлка у школы"),
    };
    return all;
}

// One of n answers as a respondent of the lean gives it.
int pick(int n, int lean, quint32 h)
{
    if (n <= 1 || lean == 0 || h % 4 == 0)
        return int(h % quint32(n));
    const int near = int((h / 4) % quint32(std::min(2, n)));
    return lean == 1 ? near : n - 1 - near;
}

// The pages answered: the first six, the first of every kind, every page with a free-text row,
// the first theme's pages and the last page; the others stay unanswered, as the report shows them.
std::set<int> answeredPages(const collect::SurveyInfo &info)
{
    std::set<int> out;
    std::set<QString> kinds;
    for (const collect::PageInfo &page : info.pages) {
        bool text = false;
        for (const collect::RowInfo &row : page.rows)
            text = text || row.kind == results::RowShape::FreeText;
        if (page.page <= 6 || kinds.insert(page.kind).second || text || page.page == int(info.pages.size()))
            out.insert(page.page);
    }
    const std::vector<themes::Theme> themes = themes::ofSurvey(info.code);
    if (!themes.empty())
        out.insert(themes.front().pages.begin(), themes.front().pages.end());
    return out;
}

// The lines of one page for respondent n.
QStringList pageLines(const collect::PageInfo &page, int n, int lean)
{
    const quint32 h = mix(quint32(n) * 131u + quint32(page.page) * 7919u);
    if (h % 9 == 0)
        return {}; // passed over
    const QString prefix = QString::number(page.page) + QLatin1Char(',');
    QStringList lines;
    std::vector<const collect::RowInfo *> ticks;
    for (const collect::RowInfo &row : page.rows)
        if (row.kind == results::RowShape::Tick)
            ticks.push_back(&row);
    int chosen = -1;
    if (!ticks.empty() && page.kind != kind::MultipleChoice)
        chosen = pick(int(ticks.size()), lean, h >> 3);
    int listIndex = 0;
    for (const collect::RowInfo &row : page.rows) {
        const quint32 r = mix(h + quint32(row.row));
        if (row.kind == results::RowShape::List) {
            const int items = int(page.scaleItems.size());
            const int value = page.kind == kind::Ranking ? 1 + (listIndex + int(h % 7)) % std::max(items, 1)
                                                         : 1 + pick(items, lean, r);
            ++listIndex;
            lines << prefix + QStringLiteral("%1,%2").arg(row.row).arg(value);
        } else if (row.kind == results::RowShape::Tick) {
            const bool ticked = page.kind == kind::MultipleChoice ? (r % 3 == 0 || (lean == 1 && &row == ticks.front()))
                                                                  : &row == ticks[std::size_t(chosen)];
            if (ticked)
                lines << prefix + QStringLiteral("%1,1").arg(row.row);
        } else if (row.kind == results::RowShape::FreeText && r % 3 != 0) {
            lines << prefix
                         + QStringLiteral("%1,%2").arg(row.row).arg(texts().at(int((r / 3) % quint32(texts().size()))));
        }
    }
    return lines;
}

} // namespace

class TestReportGolden : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filesAsKept_data();
    void filesAsKept();

private:
    QByteArray masked(const QByteArray &bytes) const;

    QTemporaryDir m_dir;
    std::unique_ptr<collect::Store> m_store;
    collect::TerritorySizes m_sizes;
};

void TestReportGolden::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    m_store = exportfixture::openStore(m_dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(m_store, qPrintable(error));
    const QString files = m_dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(files));
    int n = 0;
    for (const Group &g : groups()) {
        const collect::SurveyInfo &info = *collect::survey(g.survey);
        const std::set<int> pages = answeredPages(info);
        for (int i = 0; i < g.count; ++i, ++n) {
            exportfixture::Respondent r;
            r.survey = g.survey;
            r.age = info.ageGroups[std::size_t(n) % info.ageGroups.size()].code;
            r.territory = g.territory;
            r.date = g.first.addDays(i % 10);
            for (const collect::PageInfo &page : info.pages)
                if (pages.count(page.page))
                    r.answers << pageLines(page, n, g.lean);
            collect::IncomingFile in;
            QVERIFY2(exportfixture::saved(files, r, in, &error), qPrintable(error));
            in.school = g.school;
            in.wave = g.wave;
            QVERIFY2(exportfixture::addFile(*m_store, in, &error), qPrintable(error));
        }
    }
    const QString sizes = m_dir.filePath(QStringLiteral("sizes.csv"));
    QFile f(sizes);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("territory;size\n8;5000\n1;2000\n3;1000\n5;800\n2;300\n");
    f.close();
    QVERIFY2(collect::readTerritorySizes(sizes, m_sizes, &error), qPrintable(error));
}

QByteArray TestReportGolden::masked(const QByteArray &bytes) const
{
    QString text = QString::fromUtf8(bytes);
    text.replace(collect::htmlEscaped(m_store->displayLocation()), QStringLiteral("@STORE@"));
    text.replace(collect::htmlEscaped(QDir::toNativeSeparators(m_sizes.path)), QStringLiteral("@SIZES@"));
    static const QRegularExpression made(QStringLiteral("Отчет составлен \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d"));
    text.replace(made, QStringLiteral("Отчет составлен @WHEN@"));
    return text.toUtf8();
}

// Each of the report's shapes once over the fixture: the region's file (every kind of page,
// weights, the territories by theme, free texts past their limit), a territory's file under
// filters and a title, two surveys side by side in one wave, two waves side by side, and the folder by
// category (the region's file linking the comparison of the categories).
void TestReportGolden::filesAsKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    for (const char *name : {"region", "territory", "compare", "waves"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    QTest::newRow("by-category") << QStringLiteral("by-category") << true;
}

void TestReportGolden::filesAsKept()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    collect::ReportOptions options;
    if (name == QLatin1String("region")) {
        options.selection.surveys = {16, 19};
        options.freeTextLimit = 2;
        options.sizes = m_sizes;
    } else if (name == QLatin1String("territory")) {
        options.selection.surveys = {19};
        options.selection.territory = 8;
        options.selection.from = QDate(2026, 3, 3);
        options.selection.to = QDate(2026, 3, 12);
        options.selection.schools = {School5, Gymnasium, Lyceum};
        options.title = QStringLiteral("Анкетирование весны 2026");
    } else if (name == QLatin1String("compare")) {
        options.compare = {19, 20};
        options.selection.waves = {WaveB};
    } else if (name == QLatin1String("waves")) {
        options.selection.surveys = {19};
        options.compareWaves = {WaveA, WaveB};
    } else if (name == QLatin1String("by-category")) {
        options.selection.surveys = {19, 20};
        options.by = collect::ReportGroups::Category;
    }

    const QString out = m_dir.filePath(QStringLiteral("out/") + name);
    QStringList written;
    QString error;
    if (folder) {
        QVERIFY2(collect::writeReports(*m_store, options, out, &written, &error), qPrintable(error));
    } else {
        QVERIFY(QDir().mkpath(out));
        written << QDir(out).filePath(QStringLiteral("report.html"));
        QVERIFY2(collect::writeReport(*m_store, options, written.front(), &error), qPrintable(error));
    }

    const QDir kept(QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/golden/report/") + name);
    if (qEnvironmentVariableIntValue("VESPRA_UPDATE_GOLDEN") == 1) {
        QDir(kept.path()).removeRecursively();
        QVERIFY(QDir().mkpath(kept.path()));
        for (const QString &path : written) {
            QFile from(path);
            QVERIFY(from.open(QIODevice::ReadOnly));
            const QByteArray bytes = masked(from.readAll());
            QFile to(kept.filePath(QFileInfo(path).fileName()));
            QVERIFY(to.open(QIODevice::WriteOnly) && to.write(bytes) == bytes.size());
        }
    }
    QStringList names;
    for (const QString &path : written)
        names << QFileInfo(path).fileName();
    names.sort();
    QCOMPARE(names, kept.entryList(QDir::Files, QDir::Name));
    for (const QString &path : written) {
        QFile got(path);
        QVERIFY(got.open(QIODevice::ReadOnly));
        const QByteArray bytes = masked(got.readAll());
        QFile want(kept.filePath(QFileInfo(path).fileName()));
        QVERIFY2(want.open(QIODevice::ReadOnly), qPrintable(want.fileName()));
        const QByteArray expected = want.readAll();
        if (bytes == expected)
            continue;
        // The first line that differs, for the reader of the failure.
        const QList<QByteArray> a = bytes.split('\n');
        const QList<QByteArray> b = expected.split('\n');
        qsizetype line = 0;
        while (line < a.size() && line < b.size() && a[line] == b[line])
            ++line;
        const QByteArray gotLine = a.value(line), wantLine = b.value(line);
        qsizetype at = 0;
        while (at < gotLine.size() && at < wantLine.size() && gotLine[at] == wantLine[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("%1, line %2, from byte %3:\n  made: %4\n  kept: %5")
                             .arg(want.fileName())
                             .arg(line + 1)
                             .arg(at + 1)
                             .arg(QString::fromUtf8(gotLine.mid(std::max<qsizetype>(0, at - 40), 200)),
                                  QString::fromUtf8(wantLine.mid(std::max<qsizetype>(0, at - 40), 200)))));
    }
}

QTEST_GUILESS_MAIN(TestReportGolden)
#include "test_reportgolden.moc"
