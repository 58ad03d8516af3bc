// The tables as a researcher analyses them: one variable per single-choice question, a 0/1
// per option, ranks, grid lines and texts, the same in CSV, Excel and SPSS, with value
// labels, missing values and themes; the SPSS files read by GNU PSPP.
#include "collect/Export.h"
#include "collect/Report.h"
#include "collect/SurveyInfo.h"
#include "collect/Variables.h"
#include "setup/StartRules.h"

#include "support/CsvRecords.h"
#include "support/ExportFixture.h"
#include "support/XlsxReader.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <map>

namespace {

using exportfixture::Respondent;

// Reads a whole file as UTF-8. A file that cannot be opened gives the same empty string as an
// empty one, so a missing export shows up only in the caller's later checks.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    // The three-byte UTF-8 byte order mark is cut off before decoding, so that the first column
    // name starts with its own letter and can be found by name.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// A table read back: its header and rows.
struct Table
{
    QStringList names;
    QList<QStringList> rows;
    // Rows count from 0 without the header. An unknown column or a row past the end gives a marker
    // such as "<no q2>", so a comparison fails with the name in its message; a row shorter than
    // the header gives an empty string.
    QString value(int row, const QString &name) const
    {
        const qsizetype c = names.indexOf(name);
        return c < 0 || row >= rows.size() ? QStringLiteral("<no %1>").arg(name) : rows.at(row).value(c);
    }
};

// The first record becomes the names and what is left becomes the rows, so row 0 is the first
// respondent. A file with no records leaves both lists empty, and value() then answers with its
// marker.
Table csvTable(const QString &path)
{
    QList<QStringList> rows = parseCsv(readText(path));
    Table t;
    if (!rows.isEmpty())
        t.names = rows.takeFirst();
    t.rows = rows;
    return t;
}

// Looks pspp up on the PATH at each call and gives an empty string where it is not installed. The
// tests that need it check this first and fail, instead of skipping, so a machine without PSPP
// cannot report success.
QString pspp()
{
    return QStandardPaths::findExecutable(QStringLiteral("pspp"));
}

// Runs PSPP on a syntax in the folder; its CSV output, or "<error …>".
QString runPspp(const QString &folder, const QString &syntax, int *status = nullptr)
{
    const QString file = QDir(folder).filePath(QStringLiteral("run.sps"));
    {
        // The inner block closes the file, and so flushes it to disk, before PSPP is started on
        // it.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return QStringLiteral("<error: no syntax file>");
        f.write(syntax.toUtf8());
    }
    const QString out = QDir(folder).filePath(QStringLiteral("run.csv"));
    // Several tests and data rows run in the same folder and reuse this output name. Without the
    // removal, a run that wrote nothing would hand back the tables of the run before it.
    QFile::remove(out);
    QProcess p;
    // The syntaxes name their data files without a folder, as in GET FILE='….sav', so PSPP has to
    // be started inside the folder that holds them.
    p.setWorkingDirectory(folder);
    // With the channels merged, one readAll() picks up what PSPP prints to standard output and to
    // standard error; the tables themselves go to the -o file.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(pspp(), {QStringLiteral("-O"), QStringLiteral("format=csv"), QStringLiteral("-o"), out, file});
    // Waits up to two minutes. waitForFinished() is also false when the process could not be
    // started, so that case comes back with the same text.
    if (!p.waitForFinished(120000))
        return QStringLiteral("<error: timeout>");
    const QString chatter = QString::fromUtf8(p.readAll());
    if (status)
        *status = p.exitCode();
    // The printed messages are searched as well as the exit code, so a complaint printed beside a
    // zero exit code still counts as a failure. Callers recognise each failure here by the
    // "<error" at the start.
    if (p.exitCode() != 0 || chatter.contains(QLatin1String("error")))
        return QStringLiteral("<error %1: %2>").arg(p.exitCode()).arg(chatter);
    return readText(out);
}

// The fixture: two parents of survey 16 whose answers touch every kind of page, and one of
// survey 34 with the closing remarks.
std::vector<Respondent> fixture()
{
    const QDate d(2026, 3, 5);
    // Each answer is "page,row,value". "1,1,3" gives item 1 of page 1 the rank 3, "2,6,1" picks
    // row 6 on page 2, and a free text stands in place of the value, as in "9,5,своё". Pages are
    // not question numbers: 9а and 9б take pages 9 and 10, so page 12 is q11 and page 28 is q25.
    // The expectations in pageKinds_data() are worked out from these lines, so the two must be
    // changed together.
    return {
        {16,
         1,
         7,
         d,
         {// ranking (page 1) with its free text
          QStringLiteral("1,1,3"), QStringLiteral("1,2,1"), QStringLiteral("1,3,2"), QStringLiteral("1,4,4"),
          QStringLiteral("1,5,5"), QStringLiteral("1,6,6"), QStringLiteral("1,7,7"), QStringLiteral("1,8,8"),
          QStringLiteral("1,9,своё мнение"),
          // single choice: «затрудняюсь ответить»
          QStringLiteral("2,6,1"),
          // the a-half of 9а/9б with its free text; the b-half not answered
          QStringLiteral("9,1,1"), QStringLiteral("9,5,своё"),
          // multiple choice
          QStringLiteral("12,2,1"),
          // exclusive first: the "no" answer
          QStringLiteral("24,1,1"),
          // grid: two lines rated, the second «затрудняюсь ответить»
          QStringLiteral("28,1,1"), QStringLiteral("28,2,6"),
          // single choice with «Почему?»
          QStringLiteral("32,1,1"), QStringLiteral("32,7,потому что"),
          // single choice whose last answer is a free text
          QStringLiteral("33,3,колледж")}},
        {16,
         1,
         9,
         d.addDays(1),
         {QStringLiteral("2,3,1"), QStringLiteral("10,2,1"), QStringLiteral("24,2,1"), QStringLiteral("24,8,иное"),
          QStringLiteral("32,6,1"), QStringLiteral("33,1,1")}},
        {34, 23, 40, d, {QStringLiteral("1,2,1"), QStringLiteral("45,1,замечаний нет")}},
    };
}

// Base names of the exported files and also the text that PSPP syntaxes open them by.
// initTestCase() compares the folder listings with them, so a changed survey title is noticed
// there first.
const QString Title16 = QStringLiteral("16 Удовлетворенность качеством общего образования Родители");
const QString Title34 = QStringLiteral("34 Социальный опыт 11кл Родители");

} // namespace

// initTestCase() runs once before the other slots, fills one store from fixture() and exports it
// in five ways; the tests that check those exports then only read the exported files, though
// runPspp() leaves its run.sps and run.csv in the SPSS folder. Tests that need other answers build
// a store of their own in a temporary folder. A slot ending in _data supplies the rows for the
// slot of the same name.
class TestAnalysis : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void names();
    void pageKinds_data();
    void pageKinds();
    void csvDictionary();
    void xlsxQuestionsSheet();
    void spssSyntaxRuns();
    void longTextsWhole();
    void twoAnswersToOneChoice();
    void psppCountsEverySurvey();
    void spssDictionaryAsKept_data();
    void spssDictionaryAsKept();
    void reportSharesArePsppValidPercent();

private:
    // Declared before the store so that it is destroyed after it: the store is gone by the time
    // the folder with its files is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<collect::Store> m_store;
    // Folders of the finished exports, with codes or with labels. An empty one means the export
    // failed, which initTestCase() turns into a failure.
    QString m_csv, m_csvLabels, m_xlsx, m_xlsxLabels, m_sav;
};

void TestAnalysis::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Setting the variable, even to nothing, keeps the folder after the run and prints its path,
    // so that the exported files can be opened by hand.
    if (qEnvironmentVariableIsSet("VESPRA_KEEP_TEST_FILES"))
        m_dir.setAutoRemove(false), qInfo("files in %s", qPrintable(m_dir.path()));
    QString error;
    m_store = exportfixture::openStore(m_dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(m_store, qPrintable(error));
    const QString files = m_dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(files));
    // Respondents go in the order of the list, and pageKinds() expects the table rows in that same
    // order.
    for (const Respondent &r : fixture())
        QVERIFY2(exportfixture::add(*m_store, files, r, &error), qPrintable(error));

    // One generic lambda serves the three exporters, which share their parameters and result type.
    // QVERIFY returns without a value and so cannot be used in a lambda that returns a string;
    // failure is passed on as an empty folder name and checked after the five runs.
    auto run = [&](auto exporter, const QString &folder, bool labels) {
        collect::ExportOptions options;
        options.folder = m_dir.filePath(folder);
        options.labels = labels;
        const collect::ExportResult r = exporter(*m_store, options);
        return r.ok ? options.folder : QString();
    };
    m_csv = run(collect::exportCsv, QStringLiteral("csv"), false);
    m_csvLabels = run(collect::exportCsv, QStringLiteral("csv-labels"), true);
    m_xlsx = run(collect::exportXlsx, QStringLiteral("xlsx"), false);
    m_xlsxLabels = run(collect::exportXlsx, QStringLiteral("xlsx-labels"), true);
    m_sav = run(collect::exportSav, QStringLiteral("sav"), false);
    for (const QString &f : {m_csv, m_csvLabels, m_xlsx, m_xlsxLabels, m_sav})
        QVERIFY(!f.isEmpty());
    // The whole listing is compared, so a stray file fails as well as a lacking one, and so would
    // files for surveys that nobody answered. The dictionary comes first because a space sorts
    // before a full stop.
    QCOMPARE(QDir(m_csv).entryList(QDir::Files),
             (QStringList{Title16 + QStringLiteral(" (словарь).csv"), Title16 + QStringLiteral(".csv"),
                          Title34 + QStringLiteral(" (словарь).csv"), Title34 + QStringLiteral(".csv")}));
    // Has to be checked here, before a test calls runPspp() on this folder and adds two files to
    // it.
    QCOMPARE(QDir(m_sav).entryList(QDir::Files),
             (QStringList{Title16 + QStringLiteral(".sav"), Title16 + QStringLiteral(".sps"),
                          Title34 + QStringLiteral(".sav"), Title34 + QStringLiteral(".sps")}));
}

void TestAnalysis::names()
{
    // The names a researcher finds from the question numbers, unique and valid in SPSS.
    const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9_]{0,63}$"));
    // Goes through every survey, not only the two in the fixture. The pattern allows one letter
    // and up to 63 further characters, 64 in all, which is the longest name SPSS takes.
    for (const collect::SurveyInfo &s : collect::surveys()) {
        const collect::VariableTable table(s);
        QSet<QString> seen;
        for (const collect::Variable &v : table.variables()) {
            QVERIFY2(valid.match(v.name).hasMatch(), qPrintable(v.name));
            // Compared in lower case because SPSS does not tell variable names apart by case.
            // Names need to be unique within one survey only, so the set starts empty for each.
            QVERIFY2(!seen.contains(v.name.toLower()), qPrintable(QStringLiteral("%1 in %2").arg(v.name).arg(s.code)));
            seen.insert(v.name.toLower());
            QVERIFY2(!v.label().isEmpty(), qPrintable(v.name));
        }
    }
    const collect::VariableTable t10(*collect::survey(10));
    // A sample of the name shapes: halves of a pair (q8a_1, q8b_1), a plain choice (q27), its
    // reason (q27_why), a free text (q29_other) and numbered items (q23_14). The name itself is
    // the failure message.
    for (const char *name : {"q8a_1", "q8a_5", "q8a_other", "q8b_1", "q18b_other", "q27", "q27_why", "q29", "q29_other",
                             "q1_7", "q1_other", "q23_14", "q20_1"})
        QVERIFY2(t10.indexOf(QLatin1String(name)) >= 0, name);
    const collect::VariableTable t34(*collect::survey(34));
    // Ten header variables at places 0 to 9, one for each of the 44 statements, and the closing
    // text, 55 in all. That is why q1 is looked up at place 10 below.
    QCOMPARE(t34.variables().size(), std::size_t(10 + 44 + 1));
    QCOMPARE(t34.variables().back().name, QStringLiteral("remarks"));
    QCOMPARE(t34.variables().at(10).name, QStringLiteral("q1"));
    QCOMPARE(t34.variables().at(10).theme, QStringLiteral("Учеба"));
    QCOMPARE(t34.variables().at(10).measure, collect::Measure::Ordinal);
}

void TestAnalysis::pageKinds_data()
{
    // Per page kind: a variable, its values for each respondent of its survey in codes and
    // with labels ({} for missing), and the values it declares missing.
    QTest::addColumn<int>("survey");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("level");
    // A null string does two jobs in this table: in the lists it is a missing value, and in the
    // columns for missing values and level it means that PSPP's answer is not checked for it.
    const QString none;
    const QString no = QStringLiteral("не отмечено");
    const QString yes = QStringLiteral("отмечено");
    // Each list has one entry per respondent of the survey, in fixture order: two for survey 16,
    // one for survey 34. The length also sets how many table rows pageKinds() expects.
    auto row = [](const char *name, int survey, const char *variable, QStringList codes, QStringList labels,
                  const QString &missing, const char *level) {
        QTest::newRow(name) << survey << QString::fromLatin1(variable) << codes << labels << missing
                            << QString::fromLatin1(level);
    };
    row("header: territory", 16, "terr", {QStringLiteral("7"), QStringLiteral("9")},
        {start::territoryName(7), start::territoryName(9)}, none, "nominal");
    row("header: survey", 16, "survey", {QStringLiteral("16"), QStringLiteral("16")},
        {collect::survey(16)->caption, collect::survey(16)->caption}, none, "nominal");
    row("header: date", 16, "date", {QStringLiteral("05.03.2026"), QStringLiteral("06.03.2026")},
        {QStringLiteral("05.03.2026"), QStringLiteral("06.03.2026")}, none, "scale");
    // The code is the number of the chosen row: "2,6,1" becomes 6. That row is «затрудняюсь
    // ответить», so 6 is declared missing, yet it still stands in the table as 6 and not as an
    // empty cell.
    row("single choice", 16, "q2", {QStringLiteral("6"), QStringLiteral("3")},
        {QStringLiteral("затрудняюсь ответить"), QStringLiteral("на среднем уровне")}, QStringLiteral("6"), "ordinal");
    row("single choice with Почему", 16, "q29", {QStringLiteral("1"), QStringLiteral("6")},
        {QStringLiteral("да"), QStringLiteral("затрудняюсь ответить")}, QStringLiteral("6"), "ordinal");
    row("single choice: its Почему text", 16, "q29_why", {QStringLiteral("потому что"), none},
        {QStringLiteral("потому что"), none}, none, "");
    // One answer feeds two variables here: "33,3,колледж" puts the row number 3 into q30 and the
    // text into q30_other. The second respondent chose row 1, so the text variable is empty for
    // that case.
    row("single choice of an own list, free text last", 16, "q30", {QStringLiteral("3"), QStringLiteral("1")},
        {QStringLiteral("в другом учебном заведении (в каком именно?)"), QStringLiteral("в  школе")}, none, "nominal");
    row("single choice: its other text", 16, "q30_other", {QStringLiteral("колледж"), none},
        {QStringLiteral("колледж"), none}, none, "");
    // The first respondent ticked only row 2 of page 12, the second left the page out. An option
    // not ticked is therefore 0 where the page has some answer and missing where it has none;
    // mixing up the two would change the base of every share.
    row("multiple: ticked", 16, "q11_2", {QStringLiteral("1"), none}, {yes, none}, none, "nominal");
    row("multiple: not ticked on an answered page", 16, "q11_1", {QStringLiteral("0"), none}, {no, none}, none,
        "nominal");
    row("exclusive first: the first", 16, "q21_1", {QStringLiteral("1"), QStringLiteral("0")}, {yes, no}, none,
        "nominal");
    // A free text counts as a tick too: "24,8,иное" gives q21_8 the value 1 and puts the words
    // into q21_other.
    row("exclusive first: free-text option", 16, "q21_8", {QStringLiteral("0"), QStringLiteral("1")}, {no, yes}, none,
        "nominal");
    row("exclusive first: its text", 16, "q21_other", {none, QStringLiteral("иное")}, {none, QStringLiteral("иное")},
        none, "");
    // The halves of a pair are separate pages. The first respondent answered only 9а and the
    // second only 9б, so each half is missing, not 0, for the other one.
    row("pair a-half", 16, "q9a_1", {QStringLiteral("1"), none}, {yes, none}, none, "nominal");
    row("pair a-half: not ticked", 16, "q9a_2", {QStringLiteral("0"), none}, {no, none}, none, "nominal");
    row("pair a-half: text", 16, "q9a_other", {QStringLiteral("своё"), none}, {QStringLiteral("своё"), none}, none, "");
    row("pair b-half", 16, "q9b_2", {none, QStringLiteral("1")}, {none, yes}, none, "nominal");
    row("pair b-half: not ticked", 16, "q9b_1", {none, QStringLiteral("0")}, {none, no}, none, "nominal");
    // For a ranking the value is the rank given to the item, not a row number: "1,1,3" makes q1_1
    // equal to 3. Ranks have no value labels, so the table with labels shows the same 3.
    row("ranking", 16, "q1_1", {QStringLiteral("3"), none}, {QStringLiteral("3"), none}, none, "ordinal");
    row("ranking: its text", 16, "q1_other", {QStringLiteral("своё мнение"), none},
        {QStringLiteral("своё мнение"), none}, none, "");
    row("grid line", 16, "q25_1", {QStringLiteral("1"), none}, {QStringLiteral("очень важно"), none},
        QStringLiteral("6"), "ordinal");
    // On a grid the value is the place on the scale, so the second line's "28,2,6" is 6, which is
    // missing just as it is for a single choice.
    row("grid line: затрудняюсь", 16, "q25_2", {QStringLiteral("6"), none},
        {QStringLiteral("затрудняюсь ответить"), none}, QStringLiteral("6"), "ordinal");
    row("statement", 34, "q1", {QStringLiteral("2")}, {QStringLiteral("Скорее да, чем нет")}, none, "ordinal");
    row("closing text", 34, "remarks", {QStringLiteral("замечаний нет")}, {QStringLiteral("замечаний нет")}, none, "");
}

// Each data row is one variable, followed through CSV, Excel and SPSS with the same expected
// codes. A difference between the formats therefore fails under the name of the page kind.
void TestAnalysis::pageKinds()
{
    QFETCH(int, survey);
    QFETCH(QString, variable);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, labels);
    QFETCH(QString, missing);
    QFETCH(QString, level);
    const QString title = survey == 16 ? Title16 : Title34;

    // CSV, codes and labels.
    const Table csv = csvTable(QDir(m_csv).filePath(title + QStringLiteral(".csv")));
    const Table csvLabels = csvTable(QDir(m_csvLabels).filePath(title + QStringLiteral(".csv")));
    // One table row per respondent: the lengths have to agree before the rows are compared one by
    // one.
    QCOMPARE(csv.rows.size(), codes.size());
    // Labels may change what the cells hold, but not which columns there are or their order.
    QCOMPARE(csvLabels.names, csv.names);
    for (int r = 0; r < codes.size(); ++r) {
        QCOMPARE(csv.value(r, variable), codes.at(r));
        QCOMPARE(csvLabels.value(r, variable), labels.at(r));
    }

    // Excel: the same columns, numbers as numbers; with labels, texts.
    QString error;
    for (const bool withLabels : {false, true}) {
        const QMap<QString, QByteArray> zip =
            xlsxreader::unzip(QDir(withLabels ? m_xlsxLabels : m_xlsx).filePath(collect::WorkbookName), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Sheet 1 is the list of questions, and the surveys that have answers follow it: 16 on
        // sheet 2 and 34 on sheet 3.
        const xlsxreader::Sheet sheet =
            xlsxreader::readSheet(zip.value(QStringLiteral("xl/worksheets/sheet%1.xml").arg(survey == 16 ? 2 : 3)));
        // Sheet rows and columns count from 1 while the list of names counts from 0. The column
        // stays 0 if the variable is not in the header, and the check after the loop catches that.
        int col = 0;
        for (int c = 1; c <= csv.names.size(); ++c) {
            QCOMPARE(sheet.cells.value({1, c}).value, csv.names.at(c - 1));
            if (csv.names.at(c - 1) == variable)
                col = c;
        }
        QVERIFY(col > 0);
        for (int r = 0; r < codes.size(); ++r) {
            // Row 1 is the header, so respondent 0 is on row 2.
            const xlsxreader::Cell cell = sheet.cells.value({r + 2, col});
            const QString want = withLabels ? labels.at(r) : codes.at(r);
            // Excel keeps a date as a count of days, which for modern dates runs from 30 December
            // 1899: 05.03.2026 is 46086. The comparison as text below would not hold for such a
            // cell, hence the continue.
            if (variable == QLatin1String("date")) {
                QCOMPARE(cell.value.toLongLong(), QDate(1899, 12, 30).daysTo(QDate::fromString(want, u"dd.MM.yyyy")));
                continue;
            }
            // Whether the expected text reads as a whole number decides the cell type. A number
            // such as 3, and an empty cell, have no type attribute; words have to be inline
            // strings. A rank is still a number in the workbook with labels.
            bool number = false;
            want.toInt(&number);
            QCOMPARE(cell.value, want);
            QCOMPARE(cell.type, number || want.isEmpty() ? QString() : QStringLiteral("inlineStr"));
        }
    }

    // SPSS, read by PSPP: values, value labels, missing values and the level.
    if (pspp().isEmpty())
        QFAIL("GNU PSPP is needed to read the SPSS files back (apt-get install pspp)");
    // A single run prints both the dictionary and the cases. NUMBERED adds the "Case Number"
    // column, which gives the list a header that can be recognised even with one variable in it.
    const QString out = runPspp(
        m_sav,
        QStringLiteral("GET FILE='%1.sav'.\nDISPLAY DICTIONARY /VARIABLES=%2.\nLIST VARIABLES=%2 /FORMAT=NUMBERED.\n")
            .arg(title, variable));
    QVERIFY2(!out.startsWith(QLatin1String("<error")), qPrintable(out));
    const QList<QStringList> lines = parseCsv(out);
    // The LIST table: "Case Number,variable" then a row per case.
    qsizetype list = -1;
    // The search does not stop at the first match, so the last such header wins; LIST is the last
    // command of the syntax.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).size() == 2 && lines.at(i).at(0) == QLatin1String("Case Number")
            && lines.at(i).at(1) == variable)
            list = i;
    }
    QVERIFY2(list >= 0, qPrintable(out));
    for (int r = 0; r < codes.size(); ++r) {
        // PSPP prints a missing number as a lone full stop and pads its values. Both are brought
        // to the empty string that stands for missing in the expectations. A value merely declared
        // missing, such as 6, is printed as it is.
        QString got = lines.value(list + 1 + r).value(1).trimmed();
        if (got == QLatin1String("."))
            got.clear();
        QCOMPARE(got, codes.at(r));
    }
    // DISPLAY DICTIONARY names the measurement level and the missing values.
    bool levelSeen = level.isEmpty();
    // Starts as true where the data row expects nothing, so the loop only has to find what was
    // asked for.
    bool missingSeen = missing.isEmpty();
    for (const QStringList &l : lines) {
        if (l.value(0) != variable)
            continue;
        if (!level.isEmpty() && l.join(QLatin1Char(',')).toLower().contains(level))
            levelSeen = true;
        // The missing value has to fill a whole cell. Searching the joined line, as is done for
        // the level, would also accept a 6 inside some other number.
        if (!missing.isEmpty() && l.contains(missing))
            missingSeen = true;
    }
    QVERIFY2(levelSeen, qPrintable(out));
    QVERIFY2(missingSeen, qPrintable(out));
}

// Follows two variables through the dictionary file: a tick, which has two value labels, and a
// single choice with six, the last of them missing.
void TestAnalysis::csvDictionary()
{
    // A row per value label, with question number, theme and the whole label.
    const QList<QStringList> rows =
        parseCsv(readText(QDir(m_csv).filePath(Title16 + QStringLiteral(" (словарь).csv"))));
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.front(),
             (QStringList{QStringLiteral("Переменная"), QStringLiteral("Номер вопроса"), QStringLiteral("Тема"),
                          QStringLiteral("Метка"), QStringLiteral("Значение"), QStringLiteral("Метка значения"),
                          QStringLiteral("Пропущенное значение"), QStringLiteral("Шкала")}));
    // Pages are stored from 0, so place 8 is page 9, the one with question 9а.
    const collect::PageInfo &p9 = collect::survey(16)->pages.at(8);
    QList<QStringList> q9a1;
    QList<QStringList> q2;
    for (const QStringList &r : rows) {
        if (r.value(0) == QLatin1String("q9a_1"))
            q9a1 << r;
        if (r.value(0) == QLatin1String("q2"))
            q2 << r;
    }
    QCOMPARE(q9a1.size(), 2);
    // Columns 1 to 3 are the number, the theme and the label. The label of a tick joins the
    // question and the option, as in "9а. question — option", so that it can be understood without
    // the rest of the page.
    QCOMPARE(q9a1.at(0).mid(1, 3),
             (QStringList{QStringLiteral("9а"), QStringLiteral("Профильное обучение"),
                          QStringLiteral("9а. ") + p9.text + QStringLiteral(" — ") + p9.rows.front().text}));
    // From column 4 on come the value, its label, the mark for missing and the level. Row 0
    // describes the value 0 and row 1 the value 1, and neither is missing.
    QCOMPARE(q9a1.at(1).mid(4),
             (QStringList{QStringLiteral("1"), QStringLiteral("отмечено"), QString(), QStringLiteral("номинальная")}));
    QCOMPARE(q2.size(), 6);
    QCOMPARE(q2.at(5).mid(4), (QStringList{QStringLiteral("6"), QStringLiteral("затрудняюсь ответить"),
                                           QStringLiteral("да"), QStringLiteral("порядковая")}));
    QCOMPARE(q2.at(0).value(2), QString()); // pages 2 to 8 of the bank have no theme
}

// The first sheet of the workbook describes the variables, one row for each with all its value
// labels in one cell, unlike the CSV dictionary with its row per value. The test looks up two rows
// of survey 16 by title and variable name.
void TestAnalysis::xlsxQuestionsSheet()
{
    QString error;
    const QMap<QString, QByteArray> zip = xlsxreader::unzip(QDir(m_xlsx).filePath(collect::WorkbookName), &error);
    const xlsxreader::Sheet q = xlsxreader::readSheet(zip.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    QCOMPARE(q.cells.value({1, 2}).value, QStringLiteral("Переменная"));
    QCOMPARE(q.cells.value({1, 5}).value, QStringLiteral("Тема"));
    bool found = false;
    bool territories = false;
    for (int r = 2; r <= q.lastRow; ++r) {
        // The space after 16 keeps a longer survey number that begins with the same digits from
        // matching. Territory 40 occurs in no answer of the fixture, so finding it shows that the
        // labels come from the full list and not from the data.
        if (q.cells.value({r, 1}).value.startsWith(QLatin1String("16 "))
            && q.cells.value({r, 2}).value == QLatin1String("terr"))
            territories = q.cells.value({r, 8}).value.contains(QStringLiteral("40 = ") + start::territoryName(40));
        if (q.cells.value({r, 1}).value.startsWith(QLatin1String("16 "))
            && q.cells.value({r, 2}).value == QLatin1String("q25_2")) {
            found = true;
            // Columns 3 and 4 hold the page and the question number, which differ: page 28 is
            // question 25.
            QCOMPARE(q.cells.value({r, 3}).value, QStringLiteral("28"));
            QCOMPARE(q.cells.value({r, 4}).value, QStringLiteral("25"));
            QCOMPARE(q.cells.value({r, 5}).value, QStringLiteral("Важность характеристик и общая оценка"));
            // Counted from 0, place 27 is page 28 and row 1 is its second line, the one that q25_2
            // stands for.
            QCOMPARE(q.cells.value({r, 7}).value, collect::survey(16)->pages.at(27).rows.at(1).text);
            QVERIFY(q.cells.value({r, 8}).value.startsWith(QStringLiteral("1 = очень важно; 2 = важно; ")));
            QCOMPARE(q.cells.value({r, 9}).value, QStringLiteral("6"));
            QCOMPARE(q.cells.value({r, 10}).value, QStringLiteral("порядковая"));
        }
    }
    // The checks in the loop run only if the row turns up; without this flag a sheet lacking it
    // would pass.
    QVERIFY(found);
    QVERIFY(territories);
}

void TestAnalysis::spssSyntaxRuns()
{
    // The syntax file beside every SPSS file runs in PSPP; then the sets are there and a
    // missing value is left out of MEANS.
    if (pspp().isEmpty())
        QFAIL("GNU PSPP is needed (apt-get install pspp)");
    for (const QString &title : {Title16, Title34}) {
        const QString syntax = readText(QDir(m_sav).filePath(title + QStringLiteral(".sps")));
        QVERIFY(syntax.contains(QLatin1String("GET FILE=")));
        // These commands are added after the exported syntax and work on the data it has opened,
        // so its own GET FILE line is needed. Sets are asked for in survey 16 only, which has
        // questions with several answers.
        const QString display = title == Title16
                                    ? QStringLiteral("MRSETS /DISPLAY NAME=ALL.\nDISPLAY ATTRIBUTES /VARIABLES=q9a_1 q25_2.\n")
                                    : QStringLiteral("DISPLAY ATTRIBUTES /VARIABLES=q1.\n");
        const QString out = runPspp(m_sav, syntax + display);
        QVERIFY2(!out.startsWith(QLatin1String("<error")), qPrintable(out));
        if (title == Title16) {
            // The theme travels as a custom attribute named "theme", which DISPLAY ATTRIBUTES
            // prints beside its text.
            QVERIFY2(out.contains(QStringLiteral("theme,Профильное обучение")), qPrintable(out));
            QVERIFY2(out.contains(QStringLiteral("theme,Важность характеристик и общая оценка")), qPrintable(out));
        } else {
            QVERIFY2(out.contains(QStringLiteral("theme,Учеба")), qPrintable(out));
        }
        if (title == Title16) {
            // Names of multiple response sets begin with a dollar sign. One set from a pair and
            // one from an exclusive-first question have to be there.
            QVERIFY2(out.contains(QLatin1String("$q9a")) && out.contains(QLatin1String("$q21")), qPrintable(out));
            QVERIFY2(syntax.contains(QLatin1String("MISSING VALUES")), qPrintable(syntax));
        }
    }
    // q2: 6 (missing) and 3: the mean is 3 over one case, the other excluded.
    const QString out = runPspp(m_sav, QStringLiteral("GET FILE='%1.sav'.\nMEANS TABLES=q2.\n").arg(Title16));
    QVERIFY2(!out.startsWith(QLatin1String("<error")), qPrintable(out));
    const QList<QStringList> lines = parseCsv(out);
    // The table is found by its exact header row, and the figures are on the row after it.
    const qsizetype report =
        lines.indexOf(QStringList{QStringLiteral("Mean"), QStringLiteral("N"), QStringLiteral("Std. Deviation")});
    QVERIFY2(report > 0, qPrintable(out));
    QCOMPARE(lines.at(report + 1).mid(0, 2), (QStringList{QStringLiteral("3"), QStringLiteral("1")}));
    // The summary of cases: one included (50%), one excluded (50%), two in all. It shows that the
    // 6 was left out as missing and did not vanish from the file.
    QVERIFY2(lines.contains(QStringList{QStringLiteral("q2"), QStringLiteral("1"), QStringLiteral("50.0%"),
                                        QStringLiteral("1"), QStringLiteral("50.0%"), QStringLiteral("2"),
                                        QStringLiteral("100.0%")}),
             qPrintable(out));
}

void TestAnalysis::twoAnswersToOneChoice()
{
    // A file edited by hand with two answers to a single-choice question: the first stays,
    // and every table says how many such answers it met.
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    // Both answers are for page 1: rows 2 and 4. Row 2 comes first, so q1 has to be 2.
    const Respondent r{34, 23, 3, QDate(2026, 4, 2), {QStringLiteral("1,2,1"), QStringLiteral("1,4,1")}};
    QVERIFY2(exportfixture::add(*store, dir.path(), r, &error), qPrintable(error));
    // The three exporters write into one folder. Their file names differ in the extension, so the
    // CSV read afterwards is still there.
    for (auto exporter : {collect::exportCsv, collect::exportXlsx, collect::exportSav}) {
        collect::ExportOptions options;
        options.folder = dir.filePath(QStringLiteral("out"));
        const collect::ExportResult result = exporter(*store, options);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.notes.size(), 1);
        QVERIFY2(result.notes.front().contains(QStringLiteral("оставлен первый")), qPrintable(result.notes.front()));
    }
    const Table csv = csvTable(dir.filePath(QStringLiteral("out/") + Title34 + QStringLiteral(".csv")));
    QCOMPARE(csv.value(0, QStringLiteral("q1")), QStringLiteral("2"));
}

void TestAnalysis::longTextsWhole()
{
    // Free texts longer than one SPSS segment of 255 bytes come back whole, and the
    // segments' names clash with no other variable.
    if (pspp().isEmpty())
        QFAIL("GNU PSPP is needed (apt-get install pspp)");
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    // The numbers make each piece of the text different, so a segment lost, repeated or out of
    // place breaks the comparison with the whole.
    QString longText;
    for (int n = 0; n < 60; ++n)
        longText += QStringLiteral("длинное замечание %1; ").arg(n);
    // SPSS pads strings with spaces on the right, so a space at the end could not be told from
    // padding when it is read back.
    longText = longText.trimmed();
    QVERIFY(longText.toUtf8().size() > 1500);
    // The 140 Cyrillic letters alone take 280 bytes in UTF-8, so this text goes just past one
    // segment, while the other needs several.
    const QString other = QStringLiteral("иное: ") + QString(140, QChar(0x0436)); // 286 bytes
    const QDate d(2026, 4, 2);
    // Survey 16 gets long texts in both halves of question 9, so two neighbouring variables with
    // similar names are split into segments in one file.
    const std::vector<Respondent> respondents{
        {34, 23, 3, d, {QStringLiteral("1,1,1"), QStringLiteral("45,1,") + longText}},
        {16, 1, 3, d, {QStringLiteral("9,5,") + other, QStringLiteral("10,5,") + longText}},
    };
    for (const Respondent &r : respondents)
        QVERIFY2(exportfixture::add(*store, dir.path(), r, &error), qPrintable(error));
    collect::ExportOptions options;
    options.folder = dir.filePath(QStringLiteral("sav"));
    const collect::ExportResult result = collect::exportSav(*store, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    // A long text is no reason for a note: the exporter must have nothing to report about it.
    QVERIFY2(result.notes.isEmpty(), qPrintable(result.notes.join(QLatin1Char('\n'))));

    const struct
    {
        const QString &title;
        const char *variable;
        QString text;
    } cases[] = {{Title34, "remarks", longText}, {Title16, "q9a_other", other}, {Title16, "q9b_other", longText}};
    for (const auto &c : cases) {
        const QString out = runPspp(options.folder, QStringLiteral("GET FILE='%1.sav'.\nDISPLAY VARIABLES.\n"
                                                                   "LIST VARIABLES=%2.\n")
                                                        .arg(c.title, QLatin1String(c.variable)));
        QVERIFY2(!out.startsWith(QLatin1String("<error")), qPrintable(out));
        // The whole text is searched for in the output as one piece. Only the last 2000 characters
        // go into the failure message, to keep it readable.
        QVERIFY2(out.contains(c.text), qPrintable(out.right(2000)));
        // The variables PSPP sees are those of the dictionary, no more.
        const collect::VariableTable table(*collect::survey(c.title == Title34 ? 34 : 16));
        // In the variable list the name is followed by its position. A heading there reads as 0
        // and is passed over, as is a name the survey's table does not know.
        int listed = 0;
        for (const QStringList &l : parseCsv(out)) {
            if (l.size() > 2 && l.at(1).toInt() > 0 && table.indexOf(l.at(0)) >= 0)
                ++listed;
        }
        QCOMPARE(listed, int(table.variables().size()));
    }
}

void TestAnalysis::psppCountsEverySurvey()
{
    // Generated files of every survey; PSPP counts the first single-choice question of each,
    // as a whole and by territory, and finds what the files hold.
    if (pspp().isEmpty())
        QFAIL("GNU PSPP is needed (apt-get install pspp)");
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    // A fixed seed gives the same files on every run, so a failure can be repeated.
    testgen::ResultsGenerator generator(20261224);
    std::map<int, std::vector<results::ParsedFile>> files;
    QVERIFY2(store->begin(&error), qPrintable(error));
    int n = 0;
    for (const collect::SurveyInfo &s : collect::surveys()) {
        for (int k = 0; k < 40; ++k) {
            const testgen::Generated g = generator.file(s.code);
            // The counter runs on across the surveys, so no two files have the same name: the
            // first is 30000001.dat.
            store->add(exportfixture::incoming(g, QStringLiteral("папка/%1.dat").arg(30000000 + ++n)));
            // What the generator says it wrote is kept apart from the store, so the expected
            // counts do not depend on the code under test.
            files[s.code].push_back(g.parsed);
        }
    }
    QVERIFY2(store->commit(&error), qPrintable(error));
    collect::ExportOptions options;
    options.folder = dir.filePath(QStringLiteral("sav"));
    const collect::ExportResult result = collect::exportSav(*store, options);
    QVERIFY2(result.ok, qPrintable(result.error));

    // Turns a printed value into a number. One character in square brackets at the end is cut off
    // first, so "6[a]" gives 6. Anything that is not a number gives 0, which cannot be mistaken
    // for an answer because rows count from 1.
    auto valueOf = [](QString text) {
        text.remove(QRegularExpression(QStringLiteral("\\[.\\]$")));
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        return ok ? v : 0;
    };
    for (const collect::SurveyInfo &s : collect::surveys()) {
        const collect::VariableTable table(s);
        // Takes the first variable of the single-choice kind; its page, counted from 1, then leads
        // to the rows of the question.
        const auto choice =
            std::find_if(table.variables().begin(), table.variables().end(),
                         [](const collect::Variable &v) { return v.kind == collect::Variable::Choice; });
        QVERIFY(choice != table.variables().end());
        const collect::PageInfo &page = s.pages.at(std::size_t(choice->page - 1));
        // value -> territory -> respondents, from the files.
        std::map<int, std::map<int, int>> expected;
        std::map<int, int> overall;
        for (const results::ParsedFile &f : files[s.code]) {
            // 0 means no answer so far. The first answer on the page is taken, the same rule the
            // exporters follow for two answers to one choice. A «Почему?» row is passed over,
            // since its number is no choice.
            int value = 0;
            for (const results::Answer &a : f.answers) {
                const bool why = std::any_of(page.rows.begin(), page.rows.end(),
                                             [&](const collect::RowInfo &r) { return r.row == a.row && r.why; });
                if (a.page == page.page && !why && value == 0)
                    value = a.row;
            }
            // Someone who did not answer the question enters neither map; PSPP likewise leaves an
            // empty value out of the cross table.
            if (value > 0) {
                ++expected[value][f.header.territory];
                ++overall[value];
            }
        }
        // With no answers at all the comparisons below would have nothing to compare.
        QVERIFY2(!overall.empty(), qPrintable(choice->name));

        // NAMES and VALUES make PSPP print variable names and codes instead of labels, which the
        // parsing below relies on. MISSING=INCLUDE keeps answers declared missing, such as
        // «затрудняюсь ответить», in the cross table, because the expected counts contain them.
        const QString out =
            runPspp(options.folder, QStringLiteral("SET TVARS=NAMES TNUMBERS=VALUES.\nGET FILE='%1.sav'.\n"
                                                   "FREQUENCIES /VARIABLES=%2.\n"
                                                   "CROSSTABS /TABLES=%2 BY terr /CELLS=COUNT /MISSING=INCLUDE.\n")
                                        .arg(collect::safeFileName(collect::surveyTitle(s)), choice->name));
        QVERIFY2(!out.startsWith(QLatin1String("<error")), qPrintable(out));
        const QList<QStringList> lines = parseCsv(out);

        // FREQUENCIES: a row per value, valid ones and then the user-missing ones.
        const qsizetype freq = lines.indexOf(QStringList{QStringLiteral("Table: %1").arg(choice->name)});
        QVERIFY2(freq >= 0, qPrintable(out));
        std::map<int, int> counted;
        // Skips the title and the heading row. The value is in column 1 and its count in column 2;
        // the table ends at "Total" or at a row too short to belong to it.
        for (qsizetype i = freq + 2; i < lines.size() && lines.at(i).size() > 2; ++i) {
            if (lines.at(i).at(0) == QLatin1String("Total"))
                break;
            const int v = valueOf(lines.at(i).at(1));
            if (v > 0)
                counted[v] = lines.at(i).at(2).toInt();
        }
        QCOMPARE(counted, overall);

        // CROSSTABS: the territories across, a row per value.
        const qsizetype cross = lines.indexOf(QStringList{QStringLiteral("Table: %1 × terr").arg(choice->name)});
        QVERIFY2(cross >= 0, qPrintable(out));
        // Two rows below the title stand the territory codes, and a count belongs to the territory
        // in the same column of this row.
        const QStringList territories = lines.value(cross + 2);
        std::map<int, std::map<int, int>> crossed;
        for (qsizetype i = cross + 3; i < lines.size() && lines.at(i).value(0) != QLatin1String("Total"); ++i) {
            const QStringList &l = lines.at(i);
            const int v = valueOf(l.value(1));
            // The counts start in column 3, and the last column, the row's total, is left out.
            // Zero cells are skipped because the expected map has no entry for them, and the maps
            // are compared whole.
            for (qsizetype c = 3; c + 1 < l.size(); ++c) {
                if (l.at(c).toInt() > 0)
                    crossed[v][territories.value(c).toInt()] = l.at(c).toInt();
            }
        }
        QCOMPARE(crossed, expected);
    }
}

// The SPSS file's dictionary (names, labels, value labels, missing values, levels, formats)
// as PSPP prints it, kept in golden/sav/; VESPRA_UPDATE_GOLDEN=1 writes the files anew, to be
// read over before they are committed.
void TestAnalysis::spssDictionaryAsKept_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("16") << Title16;
    QTest::newRow("34") << Title34;
}

void TestAnalysis::spssDictionaryAsKept()
{
    QFETCH(QString, title);
    if (pspp().isEmpty())
        QFAIL("GNU PSPP is needed (apt-get install pspp)");
    QString out = runPspp(m_sav, QStringLiteral("GET FILE='%1.sav'.\nDISPLAY DICTIONARY.\n").arg(title));
    QVERIFY2(!out.startsWith(QLatin1String("<error")), qPrintable(out));
    // The source's width is that of the longest path, the test's own folder in it: written
    // as A(path).
    static const QRegularExpression sourceWidth(QStringLiteral("^(source,[^\\n]*),A\\d+,A\\d+"),
                                                QRegularExpression::MultilineOption);
    // Checked before the replacement: if the line looked different, replace() would quietly do
    // nothing and the comparison would then depend on the folder's path.
    QVERIFY(out.contains(sourceWidth));
    out.replace(sourceWidth, QStringLiteral("\\1,A(path),A(path)"));
    // The kept file is found from the path of this source file, so the test needs the source tree
    // where it was compiled.
    const QString keptPath = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/golden/sav/")
                             + title + QStringLiteral(" (словарь PSPP).csv");
    if (qEnvironmentVariableIntValue("VESPRA_UPDATE_GOLDEN") == 1) {
        QVERIFY(QDir().mkpath(QFileInfo(keptPath).absolutePath()));
        // The block closes the file before it is read again below. In this mode the comparison
        // sees the text just written, so it says nothing about changes; reading the difference is
        // what counts.
        QFile f(keptPath);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(out.toUtf8()) > 0);
    }
    QFile kept(keptPath);
    QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(keptPath));
    QCOMPARE(out, QString::fromUtf8(kept.readAll()));
}

void TestAnalysis::reportSharesArePsppValidPercent()
{
    // The report's shares of a question with «затрудняюсь ответить» are PSPP's valid per cent of
    // the SPSS file (where that answer is a missing value), and that answer's own share is of all
    // who answered the question.
    if (pspp().isEmpty())
        QFAIL("GNU PSPP is needed (apt-get install pspp)");
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    testgen::ResultsGenerator generator(20270105);
    QVERIFY2(store->begin(&error), qPrintable(error));
    // 300 files of one survey, so that each of the five valid answers and the missing one occur;
    // the checks on the parsed table insist on it.
    for (int k = 0; k < 300; ++k)
        store->add(exportfixture::incoming(generator.file(16), QStringLiteral("p/%1.dat").arg(50000000 + k)));
    QVERIFY2(store->commit(&error), qPrintable(error));
    collect::ExportOptions exportOptions;
    exportOptions.folder = dir.filePath(QStringLiteral("sav"));
    QVERIFY2(collect::exportSav(*store, exportOptions).ok, "export");
    const QString out = runPspp(exportOptions.folder, QStringLiteral("SET TVARS=NAMES TNUMBERS=VALUES.\nGET FILE='%1.sav'.\n"
                                                                     "FREQUENCIES /VARIABLES=q2.\n")
                                                          .arg(Title16));
    QVERIFY2(!out.startsWith(QLatin1String("<error")), qPrintable(out));
    const QList<QStringList> lines = parseCsv(out);
    const qsizetype freq = lines.indexOf(QStringList{QStringLiteral("Table: q2")});
    QVERIFY2(freq >= 0, qPrintable(out));
    // value -> valid per cent ("21.1%") for the valid values; the missing one's count.
    std::map<int, QString> valid;
    int dontKnow = 0, validTotal = 0;
    const collect::PageInfo &page = collect::survey(16)->pages.at(1);
    // Rows with more than four cells have the count in column 2 and the valid per cent in column
    // 4. Totals are skipped whether the word is in the first or the second cell.
    for (qsizetype i = freq + 2; i < lines.size() && lines.at(i).size() > 4; ++i) {
        const QStringList &l = lines.at(i);
        if (l.at(0).startsWith(QLatin1String("Total")) || l.at(1).startsWith(QLatin1String("Total")))
            continue;
        const int v = l.at(1).trimmed().toInt();
        // 6 is «затрудняюсь ответить», which is missing in the file and so has no valid per cent;
        // only its count is kept, for the share worked out below.
        if (v == 6)
            dontKnow = l.at(2).toInt();
        else if (v > 0 && !l.at(4).isEmpty()) {
            valid[v] = l.at(4);
            validTotal += l.at(2).toInt();
        }
    }
    QCOMPARE(int(valid.size()), 5);
    QVERIFY2(dontKnow > 0, qPrintable(out));

    collect::ReportOptions options;
    const QString report = dir.filePath(QStringLiteral("report.html"));
    QVERIFY2(collect::writeReport(*store, options, report, &error), qPrintable(error));
    const QString html = readText(report);
    const qsizetype at = html.indexOf(QStringLiteral("<h3>Вопрос %1</h3>").arg(page.label));
    QVERIFY(at > 0);
    // Cuts the report down to this one question, because the same answer texts, «затрудняюсь
    // ответить» above all, also occur under other questions.
    const QString block = html.mid(at, html.indexOf(QStringLiteral("<div class=\"page\">"), at) - at);
    // Finds the table row by its label and returns the printed share. The label is escaped, as it
    // may hold brackets or other pattern characters. The first group is an optional note after the
    // label, so the number is the second; without a match the result is empty and the comparison
    // fails.
    auto shareOf = [&](const QString &label) {
        const QRegularExpression row(QStringLiteral("<td class=\"label\">%1( <span[^<]*</span>)?</td><td class=\"share\"><span class=\"pct\">([0-9,]+)")
                                         .arg(QRegularExpression::escape(label)));
        return row.match(block).captured(2);
    };
    for (const auto &[v, percent] : valid) {
        // PSPP prints "21.1%" and the report "21,1": the sign is dropped and the point becomes a
        // comma. Answer v is row v - 1 of the page.
        QString want = percent;
        want.chop(1); // "21.1%"
        QCOMPARE(shareOf(page.rows.at(std::size_t(v - 1)).text), want.replace(QLatin1Char('.'), QLatin1Char(',')));
    }
    // The base is everyone who answered, the missing value included: 30 such answers beside 270
    // valid ones would give 10,0. The shares above have only the valid answers as their base, so
    // all six together come to more than 100.
    const QString dk = QString::number(100.0 * dontKnow / (dontKnow + validTotal), 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    QCOMPARE(shareOf(page.rows.at(5).text), dk);
    QVERIFY(html.contains(QStringLiteral("Valid Percent")));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAnalysis)
#include "test_analysis.moc"
