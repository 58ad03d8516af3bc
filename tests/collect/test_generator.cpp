/*
 * Runs generated results files back through the collector's reader and compares them with the
 * shape of the survey they claim to answer. The first test draws a long run from one seeded
 * generator, checks the bytes, the header and the answers of each file, and then looks at totals
 * over the whole run. The other two cover repeatability by seed and the names written to a folder.
 * Each test makes its own generator, so they share no state.
 */
#include "collect/SurveyInfo.h"
#include "platform/Cp1251.h"
#include "support/ResultsGenerator.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

// The generator feeds the collector's tests and benchmark, so its files must be ones the
// program could have written: checked here line by line against the survey's shape.
class TestGenerator : public QObject
{
    Q_OBJECT
private slots:
    void filesFitTheirSurveys();
    void sameSeedSameFiles();
    void folderOfUniqueNames();
};

void TestGenerator::filesFitTheirSurveys()
{
    // The seed is fixed, so a failing file comes up again at the same step of the loop.
    testgen::ResultsGenerator gen(7);
    QSet<int> surveys;
    int freeTexts = 0;
    int withComma = 0;
    for (int n = 0; n < 2000; ++n) {
        const testgen::Generated g = gen.next();
        const results::ParsedFile &p = g.parsed;
        const collect::SurveyInfo *s = collect::survey(p.header.surveyCode);
        QVERIFY(s);
        surveys.insert(s->code);

        // The collector's own reader takes it, and finds what the generator meant.
        const results::ReadOutcome read = results::readResults(g.bytes, collect::shapeLookup());
        // A rejected file is reported with the reader's own line and reason, which is quicker to
        // follow than the bytes.
        QVERIFY2(read.ok,
                 qPrintable(QStringLiteral("survey %1, line %2: %3").arg(s->code).arg(read.line).arg(read.reason)));
        QCOMPARE(read.file.header.date, p.header.date);
        QCOMPARE(read.file.answers.size(), p.answers.size());
        for (std::size_t i = 0; i < p.answers.size(); ++i)
            QVERIFY(read.file.answers[i].value == p.answers[i].value && read.file.answers[i].row == p.answers[i].row);
        QVERIFY(!read.file.otherForm());
        // Already in the program's own form: the identity is the hash of the bytes themselves.
        QCOMPARE(read.sha256, results::identityOf(g.bytes));

        QVERIFY(g.bytes.endsWith("\r\n"));
        // A character without a cp1251 byte would not survive the round trip, so the bytes would
        // differ.
        QCOMPARE(cp1251::encode(cp1251::decode(g.bytes)), g.bytes); // every character has its byte
        QStringList lines = cp1251::decode(g.bytes).split(QStringLiteral("\r\n"));
        // The closing line break leaves one empty piece after the split. It has to come off before
        // the count of four header lines plus one line per answer can hold.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), qsizetype(4 + p.answers.size()));
        QCOMPARE(lines[0], p.header.date.toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(lines[1], QString::number(s->code));
        QCOMPARE(lines[2], QString::number(p.header.ageCode));
        QCOMPARE(lines[3], QString::number(p.header.territory));
        QVERIFY(std::find(s->shape.ageCodes.begin(), s->shape.ageCodes.end(), p.header.ageCode)
                != s->shape.ageCodes.end());
        QVERIFY(p.header.territory >= 1 && p.header.territory <= 40);

        std::pair<int, int> last{0, 0};
        for (std::size_t i = 0; i < p.answers.size(); ++i) {
            const results::Answer &a = p.answers[i];
            QCOMPARE(lines[qsizetype(4 + i)], QStringLiteral("%1,%2,%3").arg(a.page).arg(a.row).arg(a.value));
            // Pairs compare by page first and then by row, so strictly greater means ascending
            // order and no row answered twice: (2,1) may follow (1,14), but a second (2,1) may
            // not.
            QVERIFY(std::pair(a.page, a.row) > last);
            last = {a.page, a.row};
            QVERIFY(a.page >= 1 && a.page <= int(s->shape.pages.size()));
            QVERIFY(a.row >= 1 && a.row <= 14);
            const results::RowShape &row = s->shape.pages[std::size_t(a.page - 1)].rows[std::size_t(a.row - 1)];
            switch (row.kind) {
            case results::RowShape::Tick:
                QCOMPARE(a.value, QStringLiteral("1"));
                break;
            case results::RowShape::List: {
                bool ok = false;
                const int v = a.value.toInt(&ok);
                // Turning the number back into text rules out spellings that toInt accepts but the
                // file should not hold, such as "03" or "+3".
                QVERIFY(ok && v >= 1 && v <= row.items && a.value == QString::number(v));
                break;
            }
            case results::RowShape::FreeText:
                ++freeTexts;
                withComma += a.value.contains(QLatin1Char(','));
                QVERIFY(!a.value.contains(QLatin1Char('\r')) && !a.value.contains(QLatin1Char('\n')));
                break;
            case results::RowShape::Absent:
                QFAIL(qPrintable(
                    QStringLiteral("survey %1: an answer to an absent row %2,%3").arg(s->code).arg(a.page).arg(a.row)));
            }
        }
        // Most pages answered.
        QSet<int> pages;
        for (const results::Answer &a : p.answers)
            pages.insert(a.page);
        // At least 60 % in whole numbers: a survey of 45 pages needs 27 of them answered, since 27
        // * 10 = 270 = 45 * 6.
        QVERIFY2(pages.size() * 10 >= qsizetype(s->pages.size()) * 6, qPrintable(QString::number(s->code)));
    }
    // The run must have touched every known survey, otherwise the checks above would pass without
    // having seen some of the shapes.
    QCOMPARE(surveys.size(), qsizetype(collect::surveys().size()));
    // Guards against an idle FreeText branch: the run needs enough texts, and enough with a comma,
    // which is also the separator inside an answer line.
    QVERIFY(freeTexts > 100);
    QVERIFY(withComma > 20);
}

void TestGenerator::sameSeedSameFiles()
{
    // Two generators with one seed and a third with another, advanced in step, so that the joined
    // bytes also depend on the order of the files.
    testgen::ResultsGenerator a(42), b(42), c(43);
    QByteArray x, y, z;
    for (int i = 0; i < 50; ++i) {
        x += a.next().bytes;
        y += b.next().bytes;
        z += c.next().bytes;
    }
    QCOMPARE(x, y);
    QVERIFY(x != z);
}

void TestGenerator::folderOfUniqueNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    testgen::ResultsGenerator gen(1);
    QString error;
    QVERIFY2(gen.writeFolder(dir.path(), 300, &error), qPrintable(error));
    const QStringList names = QDir(dir.path()).entryList(QDir::Files);
    // Two results under one name would leave fewer than 300 entries in the folder.
    QCOMPARE(names.size(), 300);
    for (const QString &n : names)
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}\\.dat$")).match(n).hasMatch(), qPrintable(n));
}

// The class is declared in this source file, so the moc output has to be included here for its
// meta-object to be built.
QTEST_GUILESS_MAIN(TestGenerator)
#include "test_generator.moc"
