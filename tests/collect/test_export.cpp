/*
 * Tests the export of collected questionnaires as tables (XLSX, SPSS, CSV) and as an HTML report,
 * on real files in temporary folders. A shared fixture store is filled once from known and
 * generated respondents and read back; the tests then export from it, or from small stores of
 * their own, and compare the bytes, cells and labels with the stored records or with a CSV export
 * of the same data. Faults of the surroundings, such as a full disk or a read-only folder, are
 * made for real in child processes, whose exit status and words come back through pipes or files.
 * The command line is exercised both in process and as the separate program. The fixture must be
 * filled before the other tests run, and they leave it unchanged, since several of them count its
 * surveys and respondents.
 */
#include "collect/Export.h"
#include "collect/Jobs.h"
#include "collect/cli/Commands.h"
#include "collect/SurveyInfo.h"
#include "collect/Variables.h"
#include "collect/WideTable.h"
#include "platform/Cp1251.h"
#include "results/ResultCodes.h"
#include "setup/StartRules.h"

#include "collect/Report.h"

#include "support/CsvRecords.h"
#include "support/ExportFixture.h"
#include "support/OrdinaryUser.h"
#include "support/TestStores.h"
#include "support/XlsxReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <cstring>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using exportfixture::Respondent;

// A respondent as the store gives it back.
struct Stored
{
    collect::StoredRespondent r;
    // The answers as the store hands them over beside the respondent; wideRowsFollowTheBank passes
    // both parts on to fillRow together.
    std::vector<results::Answer> answers;
};

// Groups the whole store by survey code. The map runs in ascending code and each vector keeps the
// order in which the store visits respondents; xlsxReadsBack depends on both when it pairs sheets
// with surveys and row 2 with element 0.
std::map<int, std::vector<Stored>> storedBySurvey(collect::Store &store)
{
    std::map<int, std::vector<Stored>> out;
    QString error;
    // The empty selection sets no filter. The callback returns true for each respondent, and
    // initTestCase then relies on having received them all.
    store.forEachRespondent(
        {},
        [&](const collect::StoredRespondent &r, const std::vector<results::Answer> &a) {
            // Both arguments are references lent for the length of the call, so Stored takes
            // copies that outlive it.
            out[r.survey].push_back(Stored{r, a});
            return true;
        },
        &error);
    return out;
}

// The variables every table begins with.
const QStringList HeaderNames{QStringLiteral("id"),     QStringLiteral("survey"),      QStringLiteral("terr"),
                              QStringLiteral("age"),    QStringLiteral("date"),        QStringLiteral("file"),
                              QStringLiteral("source"), QStringLiteral("school"),      QStringLiteral("school_code"),
                              QStringLiteral("wave")};

// The variable names of survey 34 as a researcher finds them in the questionnaire: a
// statement a question, "Вопрос 1." to "Вопрос 44.", then the closing remarks.
QStringList names34()
{
    // The ten common names come first, so q1 sits at index 10 and the list ends with 10 + 44 + 1 =
    // 55 names. csvBytes builds its expected row to the same count.
    QStringList out = HeaderNames;
    for (int q = 1; q <= 44; ++q)
        out << QStringLiteral("q%1").arg(q);
    out << QStringLiteral("remarks");
    return out;
}

// The variables of survey 16, page by page of its bank.
const QStringList Names16 = [] {
    // This list is built during static initialisation and starts from HeaderNames. Objects of one
    // source file are initialised in the order of their definition, so HeaderNames has to stay
    // above it.
    QStringList out = HeaderNames;
    // One string per page, in page order. A pair of pages shares one question number with the
    // letters a and b, so question numbers fall behind page numbers: three pairs come before page
    // 24, which therefore holds q21.
    const char *pages[] = {
        "q1_1 q1_2 q1_3 q1_4 q1_5 q1_6 q1_7 q1_8 q1_other", // 1: ranking and its free text
        "q2",
        "q3",
        "q4",
        "q5",
        "q6",
        "q7",
        "q8",
        "q9a_1 q9a_2 q9a_3 q9a_4 q9a_5 q9a_other", // 9, 10: a pair
        "q9b_1 q9b_2 q9b_3 q9b_4 q9b_5 q9b_other",
        "q10",
        "q11_1 q11_2 q11_3 q11_4 q11_5 q11_6 q11_other",
        "q12",
        "q13_1 q13_2 q13_3 q13_4 q13_5 q13_6 q13_other",
        "q14",
        "q15a_1 q15a_2 q15a_3 q15a_4 q15a_5 q15a_other",
        "q15b_1 q15b_2 q15b_3 q15b_4 q15b_5 q15b_other",
        "q16",
        "q17a_1 q17a_2 q17a_3 q17a_4 q17a_5 q17a_6 q17a_other",
        "q17b_1 q17b_2 q17b_3 q17b_4 q17b_5 q17b_6 q17b_other",
        "q18",
        "q19",
        "q20",
        "q21_1 q21_2 q21_3 q21_4 q21_5 q21_6 q21_7 q21_8 q21_other", // 24: exclusive first
        "q22",
        "q23_1 q23_2 q23_3 q23_4 q23_5 q23_6 q23_7 q23_8 q23_9",
        "q24",
        "q25_1 q25_2 q25_3 q25_4 q25_5 q25_6 q25_7 q25_8 q25_9 q25_10 q25_11 q25_12 q25_13", // 28: grid
        "q26",
        "q27",
        "q28",
        "q29 q29_why",
        "q30 q30_other"};
    // The split keeps empty parts, so the names in a string must be parted by exactly one space; a
    // doubled space would add an empty name and the comparison with the table would fail.
    for (const char *p : pages)
        out += QString::fromLatin1(p).split(QLatin1Char(' '));
    return out;
}();

// Builds the survey's variable table and takes the names in its own order, which is the order of
// the columns. The comparisons in wideRowsFollowTheBank thus check order as well as spelling.
QStringList tableNames(const collect::SurveyInfo &info)
{
    QStringList out;
    const collect::VariableTable table(info);
    for (const collect::Variable &v : table.variables())
        out << v.name;
    return out;
}

// Runs a program to its end and returns its standard output as UTF-8 text. Where it cannot be
// started or runs longer than two minutes the text is "<timeout>" and *status keeps whatever the
// caller put there, so a caller that reads it should set it first.
QString run(const QString &program, const QStringList &args, int *status = nullptr)
{
    QProcess p;
    // Standard error stays out of the returned text, because savReadsBack parses that text as CSV
    // and a stray warning line would become a row.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("<timeout>");
    if (status)
        *status = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase before the
// others, and calls a slot named with _data to supply the rows of its namesake. If initTestCase
// fails, the tests are not run, so they may use the members below without checking them again.
class TestExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wideRowsFollowTheBank();
    void csvBytes_data();
    void csvBytes();
    void csvFormulasDefused_data();
    void csvFormulasDefused();
    void csvAsKept_data();
    void csvAsKept();
    void xlsxReadsBack();
    void xlsxEarlyDates_data();
    void xlsxEarlyDates();
    void savReadsBack();
    void failuresNameTheFile();
    void fullDiskSaysSo();
    void fullDiskKeepsTheEarlierFiles();
    void readOnlyStoreExported();
    void workbookUnnamedUntilWhole();
    void postgresGivesTheSameTables();
    void programCollectsAndExports();
    void commands_data();
    void commands();
    void commandLineWords_data();
    void commandLineWords();
    void cancelKeepsTheEarlierFiles_data();
    void cancelKeepsTheEarlierFiles();
    void filesForeseen_data();
    void filesForeseen();
    void ctrlCStopsTheExport();
    void linkUnderTheNameReplaced_data();
    void linkUnderTheNameReplaced();

private:
    // Holds the fixture's store, its source files and the output of several tests. It is declared
    // first so that it is destroyed last: the store has been closed by the time the folder is
    // deleted.
    QTemporaryDir m_dir;
    // The files as they were put into m_store, in the same order. readOnlyStoreExported and
    // postgresGivesTheSameTables load them into stores of their own, which is what makes the
    // results comparable.
    std::vector<collect::IncomingFile> m_files;
    // Stays open for the whole run. commands opens the same database by its path while this
    // connection exists.
    std::unique_ptr<collect::Store> m_store;
    // What m_store gave back after filling, by survey code. This is the expected content for the
    // workbook and SPSS tests, and must be read again if m_store is ever changed after
    // initTestCase.
    std::map<int, std::vector<Stored>> m_stored;
};

// Fills the shared store in two steps: known respondents written to real files first, then two
// generated files for every survey. The order matters, because wideRowsFollowTheBank takes the
// first respondent of survey 22 to be the known one.
void TestExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    m_store = exportfixture::openStore(m_dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(m_store, qPrintable(error));
    const QString files = m_dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(files));
    // A copy that can be extended; programCollectsAndExports calls known() again and counts its
    // respondents without the long comment added here.
    std::vector<Respondent> respondents = exportfixture::known();
    // A long comment, whole in Excel and CSV; SPSS keeps 255 bytes of it, cut between two
    // letters.
    QString longText;
    // Each piece is 20 characters and a number, 36 bytes and a number in UTF-8, so sixty pieces
    // come to 1310 characters or 2270 bytes. The text ends with a space, which gives savReadsBack
    // a trailing space to deal with.
    for (int n = 0; n < 60; ++n)
        longText += QStringLiteral("длинное замечание %1; ").arg(n);
    QVERIFY(longText.toUtf8().size() > 1500);
    // Survey 35, age code 1, territory 3. The answer string is page, row and the rest: page 45
    // follows the 44 questions and holds the closing remarks, and the text after the second comma
    // may itself contain commas.
    respondents.push_back(Respondent{35, 1, 3, QDate(2026, 4, 2), {QStringLiteral("45,1,") + longText}});
    // saved() writes the questionnaire under the files folder and fills `in`, which is kept so
    // that the same record can be added to further stores.
    for (const Respondent &r : respondents) {
        collect::IncomingFile in;
        QVERIFY2(exportfixture::saved(files, r, in, &error), qPrintable(error));
        m_files.push_back(in);
    }
    // Every survey, so that every sheet name, file name and label set is made.
    testgen::ResultsGenerator generator(20260305);
    // The counter runs on across surveys, so no two generated sources share a file number: with 24
    // surveys and two files each they go from 20000001 to 20000048. The fixed seed above keeps the
    // generated answers the same from run to run, which the kept CSV files need.
    int n = 0;
    for (const collect::SurveyInfo &s : collect::surveys()) {
        for (int k = 0; k < 2; ++k) {
            const QString source = QStringLiteral("архив %1.zip!школа/%2.dat").arg(s.code).arg(20000000 + ++n);
            m_files.push_back(exportfixture::incoming(generator.file(s.code), source));
        }
    }
    for (const collect::IncomingFile &in : m_files)
        QVERIFY2(exportfixture::addFile(*m_store, in, &error), qPrintable(error));
    // Read back after the last addition, so the expected values are those the store returns and
    // not those that went in.
    m_stored = storedBySurvey(*m_store);
    // Checked before the next line, because operator[] on a map adds an empty entry for a code
    // that is missing and would change the count.
    QCOMPARE(int(m_stored.size()), 24);
    // Four known respondents and the two generated ones. Other tests can work with this number:
    // six respondents make seven rows with the header.
    QCOMPARE(int(m_stored[16].size()), 4 + 2);
}

// Checks the variable table without writing a file: first the names of three surveys, then the
// cells of one respondent, then the splitting of every age code of survey 22.
void TestExport::wideRowsFollowTheBank()
{
    // The names are those of the questionnaire; the 1st grade's age group carries the
    // kindergarten answer as its label; a value follows the bank's page and row.
    QCOMPARE(tableNames(*collect::survey(34)), names34());
    QCOMPARE(tableNames(*collect::survey(16)), Names16);
    // The 1st grade's one code (age and kindergarten, as the file keeps it) is two variables.
    QStringList names22 = names34();
    // Index 4 is the place right after age (index 3), so in this survey terr and age keep their
    // places and the variables from date on move one to the right.
    names22.insert(4, QStringLiteral("kindergarten"));
    QCOMPARE(tableNames(*collect::survey(22)), names22);

    // The cells vector is filled again and again by fillRow below; a value read from it belongs to
    // the last call.
    const collect::VariableTable table(*collect::survey(22));
    const Stored &first = m_stored[22].front();
    std::vector<collect::Cell> cells;
    QCOMPARE(table.fillRow(first.r, first.answers, cells), 0);
    QCOMPARE(first.r.ageCode, 3); // «7 лет, посещал д/сад»
    // Age is variable 3 and kindergarten variable 4, as in names22. Stored code 3 must come apart
    // as age 2, "7 лет", and kindergarten 1, "посещал детский сад".
    const collect::Variable &age = table.variables().at(3);
    QCOMPARE(cells.at(3).number, 2.0);
    QCOMPARE(age.valueLabel(2), QStringLiteral("7 лет"));
    const collect::Variable &kindergarten = table.variables().at(4);
    QCOMPARE(cells.at(4).number, 1.0);
    QCOMPARE(kindergarten.valueLabel(1), QStringLiteral("посещал детский сад"));
    QCOMPARE(kindergarten.valueLabel(2), QStringLiteral("не посещал детский сад"));
    // Every code of the survey splits into its age and its answer, and back.
    for (const codes::AgeGroup &g : codes::ageGroups(22)) {
        // A copy with nothing but the age code changed, filled without answers, so the loop tests
        // the split alone and leaves m_stored as it is.
        collect::StoredRespondent r = first.r;
        r.ageCode = g.code;
        table.fillRow(r, {}, cells);
        // The group's own label is shorter than the variable's, hence the replacement before
        // comparing. For code 3 the parts "7 лет" and "посещал детский сад" join to "7 лет,
        // посещал д/сад", the label of that group.
        QCOMPARE(age.valueLabel(int(cells.at(3).number)) + QStringLiteral(", ")
                     + kindergarten.valueLabel(int(cells.at(4).number)).replace(QStringLiteral("детский сад"),
                                                                                 QStringLiteral("д/сад")),
                 g.label);
    }
    // The loop left the cells of the last age code with no answers in them, so the row is filled
    // anew before the answers are looked at.
    table.fillRow(first.r, first.answers, cells);
    // Columns are found by name here, as the extra kindergarten variable shifts the questions. A
    // question left unanswered gives an Empty cell, not a zero.
    QCOMPARE(cells.at(std::size_t(table.indexOf(QStringLiteral("q1")))).number, 1.0);
    QCOMPARE(cells.at(std::size_t(table.indexOf(QStringLiteral("q2")))).type, collect::Cell::Empty);
    // The remarks are the last variable of this survey, so back() reaches them whatever the number
    // of columns.
    const collect::Cell &remarks = cells.back();
    QCOMPARE(remarks.type, collect::Cell::Text);
    QCOMPARE(remarks.text, QStringLiteral("Всё хорошо"));
}

// Three combinations of encoding and delimiter for one and the same respondent. The expected
// fields differ just where quoting depends on the delimiter or a character is lacking in the
// encoding.
void TestExport::csvBytes_data()
{
    QTest::addColumn<bool>("cp1251");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("source");  // the source field as written, {} for the folder
    QTest::addColumn<QString>("comment"); // the free-text field as written
    QTest::addColumn<bool>("replaced");   // a note says a character became '?'
    // The source path contains a comma, which is the delimiter of this row, so the field must be
    // quoted. The remark is quoted in all three rows because it holds quotation marks, each
    // doubled inside the field.
    QTest::newRow("utf-8, comma") << false << QStringLiteral(",") << QStringLiteral("\"%1\"")
                                  << QStringLiteral("\"замечание, с \"\"кавычкой\"\"; и точкой с запятой\"") << false;
    // With a semicolon the comma in the path needs no quotes. The star of the folder name has no
    // place in Windows-1251, so this is the row that expects a note.
    QTest::newRow("cp1251, semicolon") << true << QStringLiteral(";") << QStringLiteral("%1")
                                       << QStringLiteral("\"замечание, с \"\"кавычкой\"\"; и точкой с запятой\"")
                                       << true;
    // Neither the comma nor the semicolon is special with a tab as delimiter; the remark is still
    // quoted for its quotation marks.
    QTest::newRow("utf-8, tab") << false << QStringLiteral("\t") << QStringLiteral("%1")
                                << QStringLiteral("\"замечание, с \"\"кавычкой\"\"; и точкой с запятой\"") << false;
}

// Compares a whole CSV file byte for byte with text put together by hand. It uses a store of its
// own with one respondent, so that the id is 1 and the file is one header and one row.
void TestExport::csvBytes()
{
    QFETCH(bool, cp1251);
    QFETCH(QString, delimiter);
    QFETCH(QString, source);
    QFETCH(QString, comment);
    QFETCH(bool, replaced);

    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    // A folder name with a comma and a star, which Windows-1251 does not have.
    const QString files = dir.filePath(QStringLiteral("a,b★"));
    QVERIFY(QDir().mkpath(files));
    // An answer string is page, row, value: "1,2,1" makes q1 equal to 2 and "3,5,1" makes q3 equal
    // to 5, the row being what the table shows. On page 45 the third part is the free text.
    const Respondent r{34,
                       23,
                       40,
                       QDate(2026, 3, 5),
                       {QStringLiteral("1,2,1"), QStringLiteral("3,5,1"),
                        QStringLiteral("45,1,замечание, с \"кавычкой\"; и точкой с запятой")}};
    QVERIFY2(exportfixture::add(*store, files, r, &error), qPrintable(error));
    // The file's name and path are asked of the store rather than assumed, because the fixture
    // chooses the name when it saves the file.
    QString name;
    QString path;
    store->forEachRespondent(
        {},
        [&](const collect::StoredRespondent &s, const std::vector<results::Answer> &) {
            name = s.fileName;
            path = s.source;
            return true;
        },
        &error);

    collect::ExportOptions options;
    options.folder = dir.filePath(QStringLiteral("out"));
    options.cp1251 = cp1251;
    // The option is a single character, while the test column is a string so that it can also be
    // used with join() and arg() below.
    options.delimiter = delimiter.at(0);
    const collect::ExportResult result = collect::exportCsv(*store, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QString file = QDir(options.folder).filePath(QStringLiteral("34 Социальный опыт 11кл Родители.csv"));
    const QString dictionary =
        QDir(options.folder).filePath(QStringLiteral("34 Социальный опыт 11кл Родители (словарь).csv"));
    // The export reports the table before its dictionary. The folder listing further down is
    // sorted by name and has them the other way round, since a space sorts before a dot.
    QCOMPARE(result.files, (QStringList{file, dictionary}));
    // A note is expected exactly when a character had to be replaced; an export with nothing lost
    // says nothing.
    QCOMPARE(!result.notes.isEmpty(), replaced);

    // The expected text, field by field: the store's first respondent, survey 34, territory
    // 40, age group 23, «Скорее да, чем нет» on question 1, «Нет» on question 3.
    const QString shownSource = cp1251 ? cp1251::representable(path) : path;
    // The ten common fields in the order of HeaderNames. The two empty strings are school and
    // school_code, which this respondent lacks, and the wave is 2025 for a date in March 2026.
    QStringList row{QStringLiteral("1"),    QStringLiteral("34"),         QStringLiteral("40"),
                    QStringLiteral("23"),   QStringLiteral("05.03.2026"), name,
                    source.arg(shownSource), QString(), QString(), QStringLiteral("2025")};
    // Unanswered questions are empty fields between delimiters, not left out, so the row has 55
    // fields like the header from names34().
    for (int q = 1; q <= 44; ++q)
        row << (q == 1 ? QStringLiteral("2") : q == 3 ? QStringLiteral("5") : QString());
    row << comment;
    // Both lines end with a carriage return and line feed, the last one too;
    // programCollectsAndExports counts rows by these line ends.
    const QString text =
        names34().join(delimiter) + QStringLiteral("\r\n") + row.join(delimiter) + QStringLiteral("\r\n");
    // UTF-8 output starts with the three-byte mark by which spreadsheets know the encoding; the
    // Windows-1251 file starts directly with the header.
    const QByteArray expected = cp1251 ? cp1251::encode(text) : QByteArray("\xEF\xBB\xBF") + text.toUtf8();

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    if (cp1251)
        QVERIFY(bytes.contains(QByteArray("a,b?")));
    QCOMPARE(bytes, expected);
    // Nothing but the table and its dictionary is left in the folder.
    QCOMPARE(QDir(options.folder).entryList(QDir::Files),
             (QStringList{QFileInfo(dictionary).fileName(), QFileInfo(file).fileName()}));
    // The dictionary is written as the table: encoding and delimiter.
    QFile d(dictionary);
    QVERIFY(d.open(QIODevice::ReadOnly));
    const QByteArray dict = d.readAll();
    // Only the first three column titles are compared, with a delimiter after the third, so the
    // start of the dictionary is fixed while its further columns may change without touching this
    // test.
    const QString head = QStringLiteral("Переменная%1Номер вопроса%1Тема%1").arg(delimiter);
    QVERIFY(dict.startsWith(cp1251 ? cp1251::encode(head) : QByteArray("\xEF\xBB\xBF") + head.toUtf8()));
    // The entry of question 3 holds the variable's name, the question number and the topic, joined
    // by the delimiter under test.
    const QString q3 = QStringList{QStringLiteral("q3"), QStringLiteral("3"), QStringLiteral("Учеба")}.join(delimiter);
    QVERIFY(dict.contains(cp1251 ? cp1251::encode(q3) : q3.toUtf8()));
}

void TestExport::csvFormulasDefused_data()
{
    QTest::addColumn<QString>("comment"); // as the respondent typed it
    QTest::addColumn<QString>("field");   // as a spreadsheet reads it from the CSV
    // Pairs of typed text and expected field: an apostrophe goes in front where the text begins
    // with a character that makes a spreadsheet compute. The quotation marks here are those seen
    // after parsing, not the doubled ones of the file.
    QTest::newRow("equals") << QStringLiteral("=HYPERLINK(\"http://example.org/?\"&A2;\"нажмите\")")
                            << QStringLiteral("'=HYPERLINK(\"http://example.org/?\"&A2;\"нажмите\")");
    QTest::newRow("plus") << QStringLiteral("+1+1") << QStringLiteral("'+1+1");
    QTest::newRow("minus") << QStringLiteral("-2+3") << QStringLiteral("'-2+3");
    QTest::newRow("at") << QStringLiteral("@SUM(1)") << QStringLiteral("'@SUM(1)");
    // The tab counts as a dangerous beginning itself, so the apostrophe goes before it and the tab
    // is kept.
    QTest::newRow("tab first") << QStringLiteral("\t=1+1") << QStringLiteral("'\t=1+1");
    // The counterexample: an equals sign inside the text changes nothing, and the field stays as
    // typed.
    QTest::newRow("a sign inside") << QStringLiteral("1 = один") << QStringLiteral("1 = один");
}

// A free text that a spreadsheet would run as a formula is written as text.
void TestExport::csvFormulasDefused()
{
    QFETCH(QString, comment);
    QFETCH(QString, field);
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("files"))));
    // The typed text becomes the free text of page 45. The answer to question 1 is there beside it
    // as an ordinary coded value.
    const Respondent r{34, 23, 40, QDate(2026, 3, 5), {QStringLiteral("1,2,1"), QStringLiteral("45,1,") + comment}};
    QVERIFY2(exportfixture::add(*store, dir.filePath(QStringLiteral("files")), r, &error), qPrintable(error));
    collect::ExportOptions options;
    options.folder = dir.filePath(QStringLiteral("out"));
    options.delimiter = QLatin1Char(',');
    const collect::ExportResult result = collect::exportCsv(*store, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    // The dictionary's name ends in "Родители (словарь).csv" and so does not contain the searched
    // string; what remains is the one table.
    const QStringList tables = result.files.filter(QStringLiteral("Родители.csv"));
    QCOMPARE(tables.size(), 1);
    QFile f(tables.front());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // mid(3) drops the three bytes of the UTF-8 mark, which would otherwise stick to the first
    // column name and make it unfindable.
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(f.readAll().mid(3)));
    QCOMPARE(rows.size(), 2);
    // The free text's field, found by what it holds.
    qsizetype column = -1;
    // Looks for a field that ends with the typed text, as the guard may put something in front but
    // must not change the rest. Column 0 is the id, so a real match lies above 0.
    for (qsizetype c = 0; c < rows[1].size(); ++c) {
        if (rows[1].at(c).endsWith(comment))
            column = c;
    }
    QVERIFY(column > 0);
    QCOMPARE(rows[1].value(column), field);
    // Numbers stay numbers.
    QCOMPARE(rows[1].value(rows[0].indexOf(QStringLiteral("terr"))), QStringLiteral("40"));
    // The guard is for free text; a coded value in the same row must come out without an
    // apostrophe.
    QCOMPARE(rows[1].value(rows[0].indexOf(QStringLiteral("age"))), QStringLiteral("23"));

    // The window's list of bad files goes through the same guard: a name is anything a folder
    // or an archive's member may be called, a reason may quote the file.
    collect::CollectionSummary summary;
    // The same text stands as the file name and as the reason. Both must be guarded, while the 5
    // between them is written bare.
    summary.problems.push_back(collect::CollectionProblem{comment, 5, comment});
    const QByteArray list = collect::problemsCsv(summary);
    QVERIFY(list.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> listed = parseCsv(QString::fromUtf8(list.mid(3)));
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[1], (QStringList{field, QStringLiteral("5"), field}));
}

// The tables and dictionaries of two surveys of the fixture, byte for byte as kept in
// golden/csv/: the tables with codes and with labels, the dictionaries (the same for both)
// once; the folder of the fixture's own files written as @FILES@. A change to the
// export shows here as a changed file; VESPRA_UPDATE_GOLDEN=1 writes the files anew, to be
// read over before they are committed.
void TestExport::csvAsKept_data()
{
    // The two runs differ in whether cells hold codes or labels. The folder column applies to the
    // tables alone, as the dictionaries are compared with one common copy.
    QTest::addColumn<bool>("labels");
    QTest::addColumn<QString>("folder"); // under golden/csv/
    QTest::newRow("codes") << false << QStringLiteral("codes");
    QTest::newRow("labels") << true << QStringLiteral("labels");
}

// Exports two surveys of the shared store and compares the four files with the kept ones. The
// result depends on the fixture's known respondents and on the generator's seed: a change to
// either shows up here as a difference in the rows.
void TestExport::csvAsKept()
{
    QFETCH(bool, labels);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    collect::ExportOptions options;
    options.folder = dir.filePath(QStringLiteral("out"));
    // Two surveys give two tables and two dictionaries, hence the four files counted below.
    options.selection.surveys = {16, 34};
    options.labels = labels;
    const collect::ExportResult result = collect::exportCsv(*m_store, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.files.size(), 4);

    // The kept files are found beside this source file through __FILE__, so the test needs the
    // source tree to be in place where it runs.
    const QString csv = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/golden/csv/");
    // The temporary folder has another name in every run. Its path, in the platform's notation, is
    // cut from the output and replaced by a fixed mark before comparing.
    const QByteArray files = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("files"))).toUtf8();
    // An unset or non-numeric variable reads as 0, so the kept files are rewritten just for the
    // value 1.
    const bool update = qEnvironmentVariableIntValue("VESPRA_UPDATE_GOLDEN") == 1;
    for (const QString &path : result.files) {
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll().replace(files, "@FILES@");
        const QString name = QFileInfo(path).fileName();
        // Dictionaries of both runs go to the same folder, which is how the test shows that the
        // labels option leaves them unchanged.
        const QString keptFolder = name.contains(QStringLiteral("(словарь)")) ? csv + QStringLiteral("dictionary")
                                                                             : csv + folder;
        const QString keptPath = keptFolder + QLatin1Char('/') + name;
        if (update) {
            QVERIFY(QDir().mkpath(keptFolder));
            // The file object ends with this block and so is flushed and closed before the same
            // path is opened for reading below. In update mode the comparison still runs, against
            // what was just written.
            QFile out(keptPath);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }
        QFile kept(keptPath);
        // The failure message is the path, so a survey whose kept file is missing can be told at
        // once.
        QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(keptPath));
        QCOMPARE(bytes, kept.readAll());
    }
}

// Opens the workbook as a zip archive and follows its own links: relationship ids lead to members,
// the sheet list gives names in order, and each sheet is then compared cell by cell with a CSV
// export of the same store.
void TestExport::xlsxReadsBack()
{
    collect::ExportOptions options;
    options.folder = m_dir.filePath(QStringLiteral("xlsx"));
    const collect::ExportResult result = collect::exportXlsx(*m_store, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.files, QStringList{QDir(options.folder).filePath(collect::WorkbookName)});

    QString error;
    const QMap<QString, QByteArray> zip = xlsxreader::unzip(result.files.front(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Sheet names and the members that hold them.
    QMap<QString, QString> targets; // rId -> member
    {
        // The relationship part maps an id to a path relative to xl/, hence the prefix added to
        // each target.
        QXmlStreamReader r(zip.value(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("Relationship"))
                targets.insert(r.attributes().value(QLatin1String("Id")).toString(),
                               QStringLiteral("xl/") + r.attributes().value(QLatin1String("Target")).toString());
        }
    }
    // Two parallel lists: members[i] is the archive member of the sheet called names[i]. The order
    // is that of the tabs in the workbook.
    QStringList names;
    QStringList members;
    {
        QXmlStreamReader r(zip.value(QStringLiteral("xl/workbook.xml")));
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("sheet")) {
                names << r.attributes().value(QLatin1String("name")).toString();
                // The id attribute of a sheet is in the relationships namespace, so it has to be
                // asked for by namespace and name; a plain "id" would not find it.
                members << targets.value(
                    r.attributes()
                        .value(QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                               QLatin1String("id"))
                        .toString());
            }
        }
    }
    // One sheet per survey and one sheet of questions in front: 24 + 1.
    QCOMPARE(names.size(), 25);
    QCOMPARE(names.front(), QStringLiteral("Вопросы"));
    QSet<QString> seen;
    // Starts at 1 to step over the questions sheet. From there the sheets are expected in
    // ascending survey code, the order in which m_stored is walked.
    int i = 1;
    for (const auto &[code, respondents] : m_stored) {
        const QString &n = names.at(i++);
        // Excel accepts at most 31 characters in a sheet name, refuses the characters of the list
        // below, and treats names that differ in letter case alone as equal; the three checks
        // follow these rules.
        QVERIFY2(n.size() <= 31, qPrintable(n));
        QVERIFY2(n.startsWith(QString::number(code) + QLatin1Char(' ')), qPrintable(n));
        for (const QChar ch : QStringView(u"[]:*?/\\"))
            QVERIFY2(!n.contains(ch), qPrintable(n));
        QVERIFY2(!seen.contains(n.toLower()), qPrintable(n));
        seen.insert(n.toLower());
    }
    // The full title "34 Социальный опыт 11кл Родители" has 32 characters, one too many, so a
    // shortened form of 25 is expected. The name on the next line fills the limit of 31 exactly.
    QVERIFY(names.contains(QStringLiteral("34 Соц.опыт 11кл Родители")));
    QVERIFY(names.contains(QStringLiteral("14 Удовл. дошк.обр. Воспитатель")));

    // Every survey sheet: header, frozen, filtered, and the values of the CSV table of the
    // same survey, numbers as numbers, the date a date.
    collect::ExportOptions csvOptions;
    // A second folder for the reference tables, so that the workbook's folder holds nothing but
    // the workbook.
    csvOptions.folder = m_dir.filePath(QStringLiteral("xlsx-csv"));
    QVERIFY(collect::exportCsv(*m_store, csvOptions).ok);
    // Back to the first survey sheet for a second walk over the same surveys.
    i = 1;
    for (const auto &[code, respondents] : m_stored) {
        const collect::SurveyInfo &info = *collect::survey(code);
        const QString member = members.at(i++);
        QVERIFY2(zip.contains(member), qPrintable(member));
        const xlsxreader::Sheet sheet = xlsxreader::readSheet(zip.value(member));
        QCOMPARE(sheet.paneYSplit, QStringLiteral("1"));
        QCOMPARE(sheet.paneState, QStringLiteral("frozen"));
        // The CSV file's name is derived from the survey's title by the export's own functions, so
        // this loop does not depend on the spelling of 24 titles.
        QFile csvFile(QDir(csvOptions.folder)
                          .filePath(collect::safeFileName(collect::surveyTitle(info)) + QStringLiteral(".csv")));
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFile.readAll().mid(3)));
        const QStringList headers = csv.front();
        QCOMPARE(headers.mid(0, 3), HeaderNames.mid(0, 3));
        QVERIFY(headers.contains(QStringLiteral("school")) && headers.contains(QStringLiteral("wave")));
        // The filter must span the header and the respondents' rows. Survey 16 with its 125
        // variables and 6 respondents gives A1:DU7, DU being column 4 × 26 + 21.
        QCOMPARE(
            sheet.autoFilter,
            QStringLiteral("A1:%1%2").arg(xlsxreader::columnLetters(int(headers.size()))).arg(respondents.size() + 1));
        // Cells are addressed by row and column from 1, the parsed CSV lists from 0, hence the
        // shift by one here and in the loop below.
        for (int c = 1; c <= int(headers.size()); ++c)
            QCOMPARE(sheet.cells.value({1, c}).value, headers.at(c - 1));
        QCOMPARE(sheet.lastRow, int(respondents.size()) + 1);
        QCOMPARE(csv.size(), qsizetype(respondents.size()) + 1);

        const int dateCol = int(headers.indexOf(QStringLiteral("date"))) + 1;
        const int fileCol = int(headers.indexOf(QStringLiteral("file"))) + 1;
        for (int row = 2; row <= sheet.lastRow; ++row) {
            // Row 1 is the header, so row 2 is the first stored respondent. This needs the export
            // to visit the store in the order storedBySurvey did.
            const Stored &s = respondents[std::size_t(row - 2)];
            // Asking the map for a cell that is not in the sheet gives an empty one, so an
            // unwritten cell compares equal to an empty CSV field.
            auto cell = [&](int col) { return sheet.cells.value({row, col}); };
            // The date is a number shown by a date format.
            QCOMPARE(cell(dateCol).type, QString());
            QVERIFY(!cell(dateCol).style.isEmpty());
            // The number of days since 30 December 1899: 5 March 2026 is 46086. That starting
            // point agrees with Excel's count from 1 March 1900 on; xlsxEarlyDates covers the days
            // before.
            QCOMPARE(cell(dateCol).value.toLongLong(), QDate(1899, 12, 30).daysTo(s.r.startDate));
            QCOMPARE(cell(3).value.toInt(), s.r.territory);
            QCOMPARE(cell(fileCol).value, s.r.fileName);
            for (int c = 1; c <= int(headers.size()); ++c) {
                // The date has been checked above and would not match here, as the CSV writes it
                // as dd.MM.yyyy and the sheet as a day number.
                if (c == dateCol)
                    continue;
                const QString want = csv.at(row - 1).at(c - 1);
                bool number = false;
                // Whether the CSV field parses as a whole number decides the expected cell type:
                // no type attribute for numbers and empty cells, inlineStr for other text. A code
                // written as text would thus fail although its characters agree.
                want.toLongLong(&number);
                QCOMPARE(cell(c).value, want);
                QCOMPARE(cell(c).type, number || want.isEmpty() ? QString() : QStringLiteral("inlineStr"));
            }
        }
    }
}

void TestExport::xlsxEarlyDates_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<bool>("asNumber");
    // Excel counts a 29 February 1900 that did not exist, so its day numbers are right from 1
    // March 1900 on. That day is 61 and the first to be written as a number.
    QTest::newRow("1 March 1900") << QDate(1900, 3, 1) << true;
    // The day before the limit. Counted from 30 December 1899 it would be 60, which Excel shows as
    // 29 February, so text is expected.
    QTest::newRow("28 February 1900") << QDate(1900, 2, 28) << false;
    QTest::newRow("1 January 1900") << QDate(1900, 1, 1) << false;
    QTest::newRow("1850") << QDate(1850, 6, 15) << false;
}

// Dates that Excel's count of days cannot hold right are written as text, never a wrong day.
void TestExport::xlsxEarlyDates()
{
    // The same store and export are made for each date, and the date cell is then read back either
    // as a number or as text.
    QFETCH(QDate, date);
    QFETCH(bool, asNumber);
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("files"))));
    const Respondent r{34, 23, 40, date, {QStringLiteral("1,2,1")}};
    QVERIFY2(exportfixture::add(*store, dir.filePath(QStringLiteral("files")), r, &error), qPrintable(error));
    collect::ExportOptions options;
    options.folder = dir.filePath(QStringLiteral("out"));
    const collect::ExportResult result = collect::exportXlsx(*store, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    const QMap<QString, QByteArray> zip = xlsxreader::unzip(result.files.value(0), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QByteArray xml;
    // The archive holds a questions sheet as well. The store has respondents of one survey only,
    // and the sheet with an automatic filter is taken as that survey's.
    for (auto it = zip.cbegin(); it != zip.cend(); ++it) {
        if (it.key().startsWith(QLatin1String("xl/worksheets/")) && it.value().contains("autoFilter"))
            xml = it.value();
    }
    QVERIFY(!xml.isEmpty());
    const xlsxreader::Sheet sheet = xlsxreader::readSheet(xml);
    int dateColumn = 0;
    // The date is among the common variables at the start of the table, so twenty header cells are
    // enough to look through; the loop ends at the first match.
    for (int c = 1; c <= 20 && dateColumn == 0; ++c) {
        if (sheet.cells.value({1, c}).value == QLatin1String("date"))
            dateColumn = c;
    }
    QVERIFY(dateColumn > 0);
    const xlsxreader::Cell cell = sheet.cells.value({2, dateColumn});
    // 1 March 1900 must be an untyped cell with the value 61, while 28 February 1900 must be the
    // text 28.02.1900.
    if (asNumber) {
        QCOMPARE(cell.type, QString());
        QCOMPARE(cell.value.toLongLong(), QDate(1899, 12, 30).daysTo(date));
    } else {
        QCOMPARE(cell.type, QStringLiteral("inlineStr"));
        QCOMPARE(cell.value, date.toString(QStringLiteral("dd.MM.yyyy")));
    }
}

// Reads the SPSS files with an independent program and checks them in two passes: the values
// against the CSV export, then the labels and formats from the metadata. Four surveys are read in
// detail; the rest are covered by the count of files.
void TestExport::savReadsBack()
{
    // A missing program fails the test instead of skipping it, so the SPSS output cannot go unread
    // without notice.
    if (QStandardPaths::findExecutable(QStringLiteral("readstat")).isEmpty())
        QFAIL("Debian's readstat program is needed to read the SPSS files back (apt-get install readstat)");
    collect::ExportOptions options;
    options.folder = m_dir.filePath(QStringLiteral("sav"));
    const collect::ExportResult result = collect::exportSav(*m_store, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.files.size(), 48); // a .sav and its .sps per survey
    QVERIFY(
        result.files.contains(QDir(options.folder).filePath(QStringLiteral("34 Социальный опыт 11кл Родители.sav"))));
    // The long comment is kept whole: nothing to say.
    QVERIFY2(result.notes.isEmpty(), qPrintable(result.notes.join(QLatin1Char('\n'))));

    collect::ExportOptions csvOptions;
    csvOptions.folder = m_dir.filePath(QStringLiteral("sav-csv"));
    QVERIFY(collect::exportCsv(*m_store, csvOptions).ok);
    // Survey 16 has a questionnaire of its own shape, 22 the split age group, 34 the plain
    // statement questions, and 35 the comment of more than 2000 bytes.
    for (const int code : {16, 22, 34, 35}) {
        const collect::SurveyInfo &info = *collect::survey(code);
        const QString title = collect::safeFileName(collect::surveyTitle(info));
        const QString file = QDir(options.folder).filePath(title + QStringLiteral(".sav"));
        const std::vector<Stored> &respondents = m_stored[code];

        // With a file alone readstat prints a summary, from which the encoding and the number of
        // rows are taken; with "-" as second argument, below, it writes the data to standard
        // output as CSV.
        const QString meta = run(QStringLiteral("readstat"), {file});
        QVERIFY2(meta.contains(QStringLiteral("Text encoding: UTF-8")), qPrintable(meta));
        QVERIFY2(meta.contains(QStringLiteral("Rows: %1").arg(respondents.size())), qPrintable(meta));

        // Values: those of the CSV table, the date in SPSS's seconds.
        QFile csvFile(QDir(csvOptions.folder).filePath(title + QStringLiteral(".csv")));
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QList<QStringList> csv = parseCsv(QString::fromUtf8(csvFile.readAll().mid(3)));
        const QList<QStringList> rows = parseCsv(run(QStringLiteral("readstat"), {file, QStringLiteral("-")}));
        QCOMPARE(rows.size(), qsizetype(respondents.size()) + 1);
        const QStringList names = rows.front();
        // The names must agree in order too, since the fields of both tables are compared by
        // position.
        QCOMPARE(names, csv.front());
        for (qsizetype n = 1; n < rows.size(); ++n) {
            const QStringList &row = rows.at(n);
            for (qsizetype c = 0; c < names.size(); ++c) {
                const QString &want = csv.at(n).at(c);
                if (names.at(c) == QLatin1String("date")) {
                    // SPSS counts seconds from 14 October 1582. For 5 March 2026 that is 161945
                    // days, or 13992048000 seconds. The wanted date is parsed from the CSV's
                    // dd.MM.yyyy text.
                    QCOMPARE(row.at(c).toDouble(),
                             double(QDate(1582, 10, 14).daysTo(QDate::fromString(want, u"dd.MM.yyyy"))) * 86400.0);
                    continue;
                }
                bool number = false;
                // Whole numbers are compared as doubles, so that the way readstat prints them does
                // not matter.
                const qint64 v = want.toLongLong(&number);
                if (number)
                    QCOMPARE(row.at(c).toDouble(), double(v));
                else // SPSS drops the trailing spaces of a text
                    QVERIFY2(row.at(c) == QString(want).remove(QRegularExpression(QStringLiteral(" +$"))),
                             qPrintable(QStringLiteral("%1: %2 of %3 characters: %4")
                                            .arg(names.at(c))
                                            .arg(row.at(c).size())
                                            .arg(want.size())
                                            .arg(row.at(c).right(80))));
            }
        }

        // Labels, from readstat's metadata extractor.
        const QString json = m_dir.filePath(QStringLiteral("meta%1.json").arg(code));
        // The second tool writes JSON to a file. Its exit status is not asked for: if it produced
        // nothing, opening the file on the next lines fails and names the path.
        run(QStringLiteral("extract_metadata"), {file, json});
        QFile jf(json);
        QVERIFY2(jf.open(QIODevice::ReadOnly), qPrintable(json));
        const QJsonArray vars =
            QJsonDocument::fromJson(jf.readAll()).object().value(QLatin1String("variables")).toArray();
        QCOMPARE(vars.size(), names.size());
        // Variables by name, so that the checks below can pick single ones. The count against
        // names has already shown that none is lacking.
        QMap<QString, QJsonObject> byName;
        for (const QJsonValue &v : vars)
            byName.insert(v.toObject().value(QLatin1String("name")).toString(), v.toObject());
        // The value labels of one variable as code and text. A variable without labels, or an
        // unknown name, gives an empty map, which then fails the comparison it is used in.
        auto categories = [&](const QString &name) {
            QMap<int, QString> out;
            for (const QJsonValue &c : byName.value(name).value(QLatin1String("categories")).toArray())
                out.insert(c.toObject().value(QLatin1String("code")).toInt(),
                           c.toObject().value(QLatin1String("label")).toString());
            return out;
        };
        const QMap<int, QString> terr = categories(QStringLiteral("terr"));
        // All forty territories carry labels, not just those that occur among the respondents of
        // this survey.
        QCOMPARE(terr.size(), 40);
        QCOMPARE(terr.value(40), start::territoryName(40));
        const QMap<int, QString> age = categories(QStringLiteral("age"));
        // In survey 22 the age variable has labels of its own, because the stored code combines
        // age and kindergarten. Code 3 as stored means seven years, while 3 as a label here is
        // eight.
        if (code == 22) {
            QCOMPARE(age, (QMap<int, QString>{{1, QStringLiteral("6 лет")},
                                              {2, QStringLiteral("7 лет")},
                                              {3, QStringLiteral("8 лет")},
                                              {4, QStringLiteral("другой возраст")}}));
            QCOMPARE(categories(QStringLiteral("kindergarten")).value(2), QStringLiteral("не посещал детский сад"));
        } else {
            QCOMPARE(age.size(), qsizetype(info.ageGroups.size()));
        }
        QCOMPARE(byName.value(QStringLiteral("date")).value(QLatin1String("format")).toString(),
                 QStringLiteral("DATE"));
        // A question's label starts with its number, as in the questionnaire.
        const QString label = byName.value(QStringLiteral("q2")).value(QLatin1String("label")).toString();
        QVERIFY2(label.startsWith(QStringLiteral("2. ")), qPrintable(label));
        // Of the four surveys, 22, 34 and 35 take the first branch and 16 the second, where a page
        // with several choices is a row of 0 and 1 variables.
        if (code >= 19) {
            QCOMPARE(categories(QStringLiteral("q1")).value(5), QStringLiteral("Нет"));
            QCOMPARE(byName.value(QStringLiteral("remarks")).value(QLatin1String("type")).toString(),
                     QStringLiteral("STRING"));
        } else {
            QCOMPARE(categories(QStringLiteral("q9a_1")),
                     (QMap<int, QString>{{0, QStringLiteral("не отмечено")}, {1, QStringLiteral("отмечено")}}));
            QCOMPARE(categories(QStringLiteral("q25_13")).value(6), QStringLiteral("затрудняюсь ответить"));
        }
        // Every label within SPSS's 255 bytes, never cut inside a letter.
        for (const QJsonValue &v : vars) {
            // The limit is in bytes, and a Cyrillic letter takes two in UTF-8, so a purely Russian
            // label has room for 127 letters. A cut through a letter would show as the replacement
            // character U+FFFD after decoding.
            const QString l = v.toObject().value(QLatin1String("label")).toString();
            QVERIFY2(!l.isEmpty() && l.toUtf8().size() <= 255 && !l.contains(QChar(0xFFFD)), qPrintable(l));
        }
    }
}

// Failures that need no special file system. The folder is tried as an existing file, then as a
// path below that file, and at last the selection itself is wrong.
void TestExport::failuresNameTheFile()
{
    // An output "folder" that is a file.
    const QString blocker = m_dir.filePath(QStringLiteral("occupied"));
    {
        // Opening for writing is enough to create the empty file, and the block closes it before
        // the exports run.
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    collect::ExportOptions options;
    options.folder = blocker;
    // The three functions share one signature, so the same checks run on each. The message must
    // give the path in the platform's notation.
    for (auto exporter : {collect::exportXlsx, collect::exportSav, collect::exportCsv}) {
        const collect::ExportResult result = exporter(*m_store, options);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QDir::toNativeSeparators(blocker)), qPrintable(result.error));
        // The reason, not only that it failed.
        QVERIFY2(result.error.contains(QStringLiteral("на этом месте файл, а не папка")), qPrintable(result.error));
    }
    // A folder under that file: the system's reason too.
    options.folder = blocker + QStringLiteral("/out");
    const collect::ExportResult under = collect::exportCsv(*m_store, options);
    QVERIFY(!under.ok);
    QVERIFY2(under.error.contains(QStringLiteral("на этом месте файл, а не папка")), qPrintable(under.error));
    // A survey code that has no survey.
    options.folder = m_dir.filePath(QStringLiteral("none"));
    // The selection is refused before the output folder is made, which is why the folder must not
    // exist afterwards.
    options.selection.surveys = {15};
    const collect::ExportResult result = collect::exportCsv(*m_store, options);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QLatin1String("15")), qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(options.folder));
}

// A disk with no room left for the output folder: the message gives that reason. The disk is a
// tmpfs without a free inode, mounted in a mount namespace of a child process of the test's
// own (with a user namespace where the test is not root).
namespace {

// Every file of a folder (hidden ones too: a temporary file left behind counts), by name.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    // The contents by file name. Two such maps are equal only if names and bytes both agree, so
    // callers compare folders before and after with a single operator. A file that cannot be
    // opened is left out and thus shows as missing.
    QMap<QString, QByteArray> out;
    for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(fi.filePath());
        if (f.open(QIODevice::ReadOnly))
            out.insert(fi.fileName(), f.readAll());
    }
    return out;
}

// The command run in this process's mount namespace: its exit status and what it printed to stderr.
std::pair<int, QByteArray> runCollector(const QList<QByteArray> &args,
                                        const QByteArray &program = VESPRA_COLLECT_PROGRAM)
{
    // Runs the program by fork and exec, so that it inherits the mounts of the calling process.
    // Standard error comes back through this pipe; standard output goes to /dev/null.
    int err[2];
    if (::pipe(err) != 0)
        return {-1, "no pipe"};
    // Built before the fork, so the child has nothing left to allocate. The pointers lead into
    // `program` and `args`, which live until the function returns; execv does not alter the
    // strings, but its signature asks for non-const pointers.
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(err[0]);
        ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    // The parent has closed its own write end, without which this loop would not see the end of
    // the data. Reading comes before waitpid, as a child with more to say than the pipe holds
    // would otherwise block for ever.
    QByteArray said;
    char buf[4096];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(err[0]);
    int status = 0;
    // A failed fork, a failed wait and a death by signal all give -1, a value no exit status can
    // have. A program that could not be started shows as 127.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return {-1, said};
    return {WEXITSTATUS(status), said};
}

// Fills the file system of folder with one file until `left` bytes are free; false where it
// cannot.
bool leaveFree(const QString &folder, qint64 left, const QString &filler)
{
    // The free space is asked of the file system itself, so whatever earlier exports have left on
    // it is already taken into account.
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    // With 7 MiB free and 8 KiB to be left, 7160 KiB are written: 111 whole blocks of 64 KiB and a
    // last one of 56 KiB.
    qint64 fill = qint64(fs.f_bavail) * qint64(fs.f_frsize) - left;
    // Less is free than should be left, which writing cannot mend.
    if (fill < 0)
        return false;
    QFile f(filler);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(65536, 'x');
    while (fill > 0) {
        const qint64 n = std::min<qint64>(fill, block.size());
        if (f.write(block.constData(), n) != n)
            return false;
        fill -= n;
    }
    // Part of the data may still sit in the file object's buffer, and lack of room would then show
    // only at the flush. The filler stays after the return and holds the space until the caller
    // removes it.
    return f.flush() && ::fsync(f.handle()) == 0;
}

} // namespace

// An export or a report on a nearly full disk (a 8 MiB tmpfs with 0, 8, 32 and 120 KiB left):
// the command fails with exit status 1 and says the disk is full, naming the file; the files of
// the earlier export stay byte for byte, and nothing half written is left beside them.
void TestExport::fullDiskKeepsTheEarlierFiles()
{
    // A store whose files are larger than the space left: 1,500 respondents of survey 34, 300
    // of survey 36.
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<collect::Store> store = exportfixture::openStore(dir.filePath(QStringLiteral("store")), &error);
    QVERIFY2(store, qPrintable(error));
    // A seed of its own, independent of the shared fixture, so the sizes of the files stay the
    // same from run to run.
    testgen::ResultsGenerator generator(34034);
    {
        std::vector<collect::IncomingFile> files;
        for (int i = 0; i < 1800; ++i)
            files.push_back(exportfixture::incoming(generator.file(i < 1500 ? 34 : 36),
                                                    QStringLiteral("/media/школа/%1.dat").arg(10000000 + i)));
        // All 1800 respondents go in as one transaction, which keeps the filling quick. They are
        // numbered from 10000000, so each has a source of its own.
        QVERIFY(store->begin(&error));
        std::vector<collect::Store::Added> added;
        store->addAll(files, added);
        QVERIFY2(store->commit(&error), qPrintable(error));
    }
    // Closes the database before the fork; from here on it is opened only by the programs started
    // below, through its path.
    store.reset();
    const QByteArray db = QFile::encodeName(dir.filePath(QStringLiteral("store/results.sqlite")));
    const QString mount = dir.filePath(QStringLiteral("disk"));
    // The mount point has to exist before the child mounts over it. In the parent it remains an
    // ordinary empty folder.
    QVERIFY(QDir().mkpath(mount));
    const QByteArray m = QFile::encodeName(mount);

    // Carries the child's messages to the parent. The child cannot use the test macros: they would
    // return into Qt Test, and a second copy of the test run would go on.
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    // Read before the new user namespace is entered, where the ids are shown as unmapped until the
    // maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // unshare and mount act on the process that calls them, so a child is sacrificed for them. A
    // user namespace can moreover be entered only by a process with a single thread, which a fresh
    // child is.
    const pid_t pid = ::fork();
    // The child leaves through _exit alone, so the temporary folder is not deleted by it and no
    // buffered test output is written twice.
    if (pid == 0) {
        ::close(pipeFds[0]);
        // A message that cannot be written has no other way out, so the result of write is looked
        // at and dropped; the exit status still tells the outcome.
        auto say = [&](const QByteArray &b) {
            if (::write(pipeFds[1], b.constData(), size_t(b.size())) < 0) { }
        };
        // The kernel takes an id map in one write, which is what closing the file after a single
        // buffered line gives.
        auto mapId = [](const char *file, const QByteArray &line) {
            QFile f(QString::fromLatin1(file));
            return f.open(QIODevice::WriteOnly) && f.write(line) == line.size();
        };
        // Root may make a mount namespace directly. Another user first needs a user namespace, in
        // which it holds the right to mount.
        if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            say("skip: no mount namespace here");
            ::_exit(77);
        }
        if (uid != 0) {
            // The order is fixed by the kernel: without privileges, setgroups must be denied
            // before gid_map may be written. A line such as "0 1000 1" makes user 1000 outside
            // appear as root inside, for a single id.
            mapId("/proc/self/setgroups", "deny");
            mapId("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1");
            mapId("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
        }
        // The whole tree is first made private, so that the tmpfs does not appear outside this
        // namespace. The disk needs no unmounting: it goes away with the last process in the
        // namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("vespra-test", m.constData(), "tmpfs", 0, "size=8m") != 0) {
            say("skip: no tmpfs can be mounted here");
            ::_exit(77);
        }
        // Each job is a complete command line. The output path must stay the last argument,
        // because the loop takes the folder from there.
        const struct
        {
            const char *what;
            QList<QByteArray> args;
        } jobs[] = {
            {"xlsx", {"export", "--db", db, "--format", "xlsx", "--out", m + "/xlsx"}},
            {"sav", {"export", "--db", db, "--format", "sav", "--out", m + "/sav"}},
            {"csv", {"export", "--db", db, "--format", "csv", "--out", m + "/csv"}},
            {"report", {"report", "--db", db, "--out", m + "/report/отчет.html"}},
        };
        bool ok = true;
        for (const auto &job : jobs) {
            // For the report the last argument is a file, so its folder is given by hand. The
            // comparison goes through QByteArray to compare text and not pointers.
            const QString folder = QFile::decodeName(job.what == QByteArray("report") ? m + "/report" : job.args.last());
            // The first run has room enough and makes the earlier files. What it leaves stays on
            // the disk during the later jobs, so the output of all four shares the 8 MiB.
            const auto [done, said] = runCollector(job.args);
            const QMap<QString, QByteArray> earlier = filesIn(folder);
            // Used in the messages only, to set the size of the earlier files against the space
            // that was left.
            qint64 bytes = 0;
            for (const QByteArray &b : earlier)
                bytes += b.size();
            // Without a good first export the runs on a full disk would prove nothing, so the job
            // counts as failed and the next one is tried.
            if (done != 0 || earlier.isEmpty()) {
                say(QByteArray(job.what) + ": the first export failed: " + said + "\n");
                ok = false;
                continue;
            }
            // From no room at all to an amount in which a file can be begun but not finished, so
            // the failure comes at different points of the writing.
            for (const qint64 left : {0, 8, 32, 120}) {
                const QString filler = QFile::decodeName(m) + QStringLiteral("/filler");
                if (!leaveFree(folder, left * 1024, filler)) {
                    say(QByteArray(job.what) + ": the disk is not filled\n");
                    ok = false;
                    break;
                }
                // The same command once more, over its own earlier files. It must fail with status
                // 1, and its message must hold both the reason and the folder.
                const auto [code, message] = runCollector(job.args);
                const QString text = QString::fromUtf8(message);
                const QString where = QStringLiteral("%1 with %2 KiB free (%3 bytes before): exit %4, %5\n")
                                          .arg(QString::fromLatin1(job.what))
                                          .arg(left)
                                          .arg(bytes)
                                          .arg(code)
                                          .arg(text.trimmed());
                if (code != 1 || !text.contains(QStringLiteral("на диске нет места")) || !text.contains(folder)) {
                    say(where.toUtf8());
                    ok = false;
                }
                // Compared with the state after the first run: a changed byte, a missing file and
                // a leftover temporary file all make the maps differ.
                const QMap<QString, QByteArray> after = filesIn(folder);
                if (after != earlier) {
                    say(where.toUtf8() + "  the files changed: " + QStringList(after.keys()).join(QLatin1String(", ")).toUtf8()
                        + "\n");
                    ok = false;
                }
                // Frees the space again, so the next amount is measured from the same starting
                // point.
                QFile::remove(filler);
            }
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // Ends when the child and the programs it started have closed their copies of the write end,
    // which happens at the latest when they exit.
    QByteArray said;
    char buf[1024];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    // 77 is the child's sign that the system does not allow the set-up; its message then becomes
    // the reason for skipping. Other statuses but 0 are failures.
    if (WEXITSTATUS(status) == 77)
        QSKIP(said.constData());
    if (WEXITSTATUS(status) != 0)
        qWarning("%s", said.constData()); // whole: the failure's own text is cut
    QVERIFY2(WEXITSTATUS(status) == 0, said.constData());
}

// A store the user may read but not write (in a folder of someone else's, a read-only share):
// the tables and the report are written from it as from any store, and it is left as it was. One
// the user may not read is refused with that reason.
void TestExport::readOnlyStoreExported()
{
    // A QTemporaryDir is open to its owner alone. The ordinary user of this test must be able to
    // pass through it, so reading and entering are allowed to others.
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    // This subfolder plays the read-only share. It holds nothing but the database, so a stray file
    // beside it is noticed.
    const QString share = dir.filePath(QStringLiteral("share"));
    QString error;
    {
        std::unique_ptr<collect::Store> store = exportfixture::openStore(share, &error);
        QVERIFY2(store, qPrintable(error));
        for (const collect::IncomingFile &in : m_files)
            QVERIFY2(exportfixture::addFile(*store, in, &error), qPrintable(error));
    }
    const QString db = share + QStringLiteral("/results.sqlite");
    // The store was closed at the end of the block above, so no write-ahead log may be left;
    // otherwise the bytes read below would not be the whole database.
    QVERIFY(!QFileInfo::exists(db + QStringLiteral("-wal")));
    // The whole file as it was, for the comparison after the export and the report.
    const QByteArray before = [&] {
        QFile f(db);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The file is closed for writing first and the folder after it. The folder keeps its execute
    // bits, without which nothing inside could be opened.
    QVERIFY(QFile::setPermissions(db, readOnly));
    QVERIFY(QFile::setPermissions(share, readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // Qt's permission values are hexadecimal digits for owner, user, group and others, so 0x7777
    // lets the ordinary user write its output here.
    QVERIFY(QFile::setPermissions(out, QFileDevice::Permissions(0x7777)));

    // The build folder may lie where the ordinary user cannot reach it: the command runs from a
    // copy beside the store.
    const QString copy = dir.filePath(QStringLiteral("vespra-collect"));
    QVERIFY(QFile::copy(QFile::decodeName(VESPRA_COLLECT_PROGRAM), copy));
    // The copy must be readable and executable for others, like the folder it lies in.
    QVERIFY(QFile::setPermissions(copy, readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                            | QFileDevice::ExeOther));
    const QByteArray program = QFile::encodeName(copy);

    // What the command says, kept in the output folder, and its exit status.
    const auto run = [&](const QList<QByteArray> &args) {
        // Permission bits do not hold back root, so the command goes through asOrdinaryUser; run
        // as root, the test would otherwise prove nothing.
        return asOrdinaryUser([&] {
            const auto [code, said] = runCollector(args, program);
            QFile f(out + QStringLiteral("/said.txt"));
            if (f.open(QIODevice::WriteOnly))
                f.write(said);
            return code;
        });
    };
    // Gives the messages of the latest run, since each run overwrites the file. It has to be read
    // before the next command is started.
    const auto said = [&] {
        QFile f(out + QStringLiteral("/said.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QByteArray store = QFile::encodeName(db);
    const QByteArray tables = QFile::encodeName(out + QStringLiteral("/tables"));
    QCOMPARE(run({"export", "--db", store, "--format", "csv", "--out", tables}), 0);
    QVERIFY2(said().isEmpty(), qPrintable(said()));
    // A table and a dictionary for each of the 24 surveys.
    QCOMPARE(QDir(out + QStringLiteral("/tables")).entryList({QStringLiteral("*.csv")}).size(), 2 * 24);
    QCOMPARE(run({"report", "--db", store, "--out", QFile::encodeName(out + QStringLiteral("/отчет.html"))}), 0);
    QVERIFY2(QFileInfo(out + QStringLiteral("/отчет.html")).size() > 10000, qPrintable(said()));
    // Reading must leave no journal, log or shared-memory file beside the database.
    QCOMPARE(QDir(share).entryList(QDir::Files), QStringList{QStringLiteral("results.sqlite")});
    QFile again(db);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QVERIFY(again.readAll() == before);

    // A file of an older version whose tables are today's is read as it is; one older still is
    // refused with the reason; neither is changed.
    const auto writable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Opens the share for a moment, lets `turn` convert the database to an older schema, and
    // closes it again. The folder must be writable too, as SQLite puts its journal beside the
    // file. A non-empty result of `turn` is taken as an error and shown.
    const auto older = [&](QList<QStringList> (*turn)(const QString &)) {
        // The test macros leave just this lambda when they fail, which is why the caller asks
        // currentTestFailed() after each use.
        QVERIFY(QFile::setPermissions(share, writable));
        QVERIFY(QFile::setPermissions(db, writable));
        const QList<QStringList> made = turn(db);
        QVERIFY2(made.isEmpty(), qPrintable(made.value(0).join(QLatin1Char(' '))));
        QVERIFY(QFile::setPermissions(db, readOnly));
        QVERIFY(QFile::setPermissions(share, readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                                 | QFileDevice::ExeOther));
    };
    const auto bytes = [&] {
        QFile f(db);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    older(teststore::toSchemaSeven);
    if (QTest::currentTestFailed())
        return;
    // Taken after the conversion, so the comparison shows what the export did and not what the
    // conversion did.
    const QByteArray seven = bytes();
    QCOMPARE(run({"export", "--db", store, "--format", "csv", "--out", tables}), 0);
    QVERIFY2(said().isEmpty(), qPrintable(said()));
    QVERIFY(bytes() == seven);
    // Goes one step further back, from the file already turned to schema 7.
    older(teststore::toSchemaSix);
    if (QTest::currentTestFailed())
        return;
    const QByteArray six = bytes();
    // Status 3 stands for a database that cannot be used, as opposed to 2 for wrong arguments in
    // commands_data.
    QCOMPARE(run({"export", "--db", store, "--format", "csv", "--out", tables}), 3);
    QVERIFY2(said().contains(QStringLiteral("версия схемы 6")) && said().contains(QStringLiteral("нужно обновить")),
             qPrintable(said()));
    QVERIFY(bytes() == six);

    // With no permission bits at all, the same command must name the missing right to read as its
    // reason.
    QVERIFY(QFile::setPermissions(db, QFileDevice::Permissions()));
    QCOMPARE(run({"export", "--db", store, "--format", "csv", "--out", tables}), 3);
    QVERIFY2(said().contains(QStringLiteral("нет права на чтение файла базы данных")), qPrintable(said()));
    // Gives the owner full rights to the folder again; without the right to write, the temporary
    // folder could not delete what is in it.
    QVERIFY(QFile::setPermissions(share, QFileDevice::Permissions(0x7700)));
}

// The workbook, which libxlsxwriter writes by name, has no name in the folder until it is whole:
// an export killed while it writes (where no cancel can help) leaves nothing behind.
void TestExport::workbookUnnamedUntilWhole()
{
    // Looks into the output folder from the progress callback, that is while the export is at
    // work, and records each name it finds there.
    QTemporaryDir dir;
    collect::ExportOptions options;
    options.folder = dir.path();
    QStringList seen;
    qint64 calls = 0;
    options.progress = [&](qint64 done, qint64) {
        // Counted so that the test cannot pass by never having looked: a single call would not
        // show that the writing was observed under way.
        ++calls;
        // The listing includes hidden and special files, so a temporary file under whatever name
        // would be recorded as well.
        if (done > 0)
            seen << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    };
    const collect::ExportResult result = collect::exportXlsx(*m_store, options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(calls > 1);
    QCOMPARE(seen, QStringList());
    // Once the export has returned, the finished workbook must be there under its final name, and
    // alone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{collect::WorkbookName});
}

// The set-up is that of fullDiskKeepsTheEarlierFiles, but the export runs inside the child itself
// on the store inherited through the fork, and the disk lacks an inode instead of space.
void TestExport::fullDiskSaysSo()
{
    QTemporaryDir dir;
    const QByteArray m = QFile::encodeName(dir.path());
    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        auto say = [&](const QString &text) {
            const QByteArray b = text.toUtf8();
            if (::write(pipeFds[1], b.constData(), size_t(b.size())) < 0) { }
        };
        auto mapId = [](const char *file, const QByteArray &line) {
            QFile f(QString::fromLatin1(file));
            return f.open(QIODevice::WriteOnly) && f.write(line) == line.size();
        };
        // Status 77 is used here too as the sign to skip, for a system that allows neither the
        // namespace nor the mount.
        if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            say(QStringLiteral("skip: no mount namespace here"));
            ::_exit(77);
        }
        if (uid != 0) {
            mapId("/proc/self/setgroups", "deny");
            mapId("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1");
            mapId("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
        }
        // The root folder of the tmpfs takes up the single inode, so creating "out" below it fails
        // for lack of room although no byte has been written.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("vespra-test", m.constData(), "tmpfs", 0, "size=64k,nr_inodes=1") != 0) {
            say(QStringLiteral("skip: no tmpfs can be mounted here"));
            ::_exit(77);
        }
        collect::ExportOptions options;
        options.folder = QFile::decodeName(m) + QStringLiteral("/out");
        const collect::ExportResult result = collect::exportCsv(*m_store, options);
        // The message is sent in every case, so that on a failure the parent can show what the
        // export said instead.
        say(result.error);
        ::_exit(!result.ok && result.error.contains(QStringLiteral("не удается создать папку: на диске нет места")) ? 0
                                                                                                                  : 1);
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buf[1024];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        QSKIP(said.constData());
    // The child's status already includes the check of the wording; the text is there for the
    // reader of a failure.
    QVERIFY2(WEXITSTATUS(status) == 0, said.constData());
}


void TestExport::postgresGivesTheSameTables()
{
    // The same files collected into PostgreSQL give the same tables and report.
    teststore::Location where(teststore::Postgres);
    // No reachable server is a failure here and not a reason to skip; the text says what was
    // lacking.
    if (!where.ok())
        QFAIL(qPrintable(where.reason()));
    QString error;
    std::unique_ptr<collect::Store> pg = collect::Store::open(where.location(), &error);
    QVERIFY2(pg, qPrintable(error));
    // The same files in the same order as in the fixture, because the id is among the exported
    // columns and has to agree.
    for (const collect::IncomingFile &in : m_files)
        QVERIFY2(exportfixture::addFile(*pg, in, &error), qPrintable(error));

    QTemporaryDir dir;
    // Runs one exporter on both stores into folders that differ in their ending. The options come
    // by value, so the folder set here does not reach the caller's copy, which is used again
    // below.
    auto both = [&](const QString &name, auto exporter, collect::ExportOptions options) {
        options.folder = dir.filePath(name + QStringLiteral("-sqlite"));
        const collect::ExportResult a = exporter(*m_store, options);
        options.folder = dir.filePath(name + QStringLiteral("-postgresql"));
        const collect::ExportResult b = exporter(*pg, options);
        return a.ok && b.ok;
    };
    collect::ExportOptions options;
    QVERIFY(both(QStringLiteral("csv"), collect::exportCsv, options));
    // A second round with the other encoding and delimiter, as the conversion of characters is a
    // separate path through the CSV export.
    options.cp1251 = true;
    options.delimiter = QLatin1Char(';');
    QVERIFY(both(QStringLiteral("csv1251"), collect::exportCsv, options));
    for (const QString &name : {QStringLiteral("csv"), QStringLiteral("csv1251")}) {
        const QMap<QString, QByteArray> a = filesIn(dir.filePath(name + QStringLiteral("-sqlite")));
        QCOMPARE(a.size(), 48); // a table and its dictionary per survey
        // Compares the file names and the bytes of the two folders at once.
        QCOMPARE(filesIn(dir.filePath(name + QStringLiteral("-postgresql"))), a);
    }

    // The workbook's sheets (its other members hold the time it was written).
    QVERIFY(both(QStringLiteral("xlsx"), collect::exportXlsx, collect::ExportOptions{}));
    const QMap<QString, QByteArray> a =
        xlsxreader::unzip(QDir(dir.filePath(QStringLiteral("xlsx-sqlite"))).filePath(collect::WorkbookName), &error);
    const QMap<QString, QByteArray> b = xlsxreader::unzip(
        QDir(dir.filePath(QStringLiteral("xlsx-postgresql"))).filePath(collect::WorkbookName), &error);
    int sheets = 0;
    for (auto it = a.begin(); it != a.end(); ++it) {
        // Members outside the worksheets are passed over, among them those that record the time of
        // writing.
        if (!it.key().startsWith(QLatin1String("xl/worksheets/")))
            continue;
        ++sheets;
        // A sheet that is lacking in the second workbook gives an empty value and so fails too.
        QVERIFY2(b.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    // The count keeps the loop from passing when it has found nothing to compare: 24 surveys and
    // the questions sheet.
    QCOMPARE(sheets, 25);

    // The report, but for the line that names the store and the time.
    collect::ReportOptions report;
    const QString ra = dir.filePath(QStringLiteral("a.html"));
    const QString rb = dir.filePath(QStringLiteral("b.html"));
    QVERIFY2(collect::writeReport(*m_store, report, ra, &error), qPrintable(error));
    QVERIFY2(collect::writeReport(*pg, report, rb, &error), qPrintable(error));
    // Cuts out the one paragraph that names the database. The pattern stops at the next tag, so it
    // cannot swallow the rest of the page.
    auto withoutMeta = [](const QString &path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        QString html = QString::fromUtf8(f.readAll());
        html.remove(QRegularExpression(QStringLiteral("<p class=\"meta\">База данных: [^<]*</p>")));
        return html;
    };
    const QString htmlA = withoutMeta(ra);
    // Two reports that are empty or could not be read would be equal as well, hence the least
    // size.
    QVERIFY(htmlA.size() > 10000);
    QCOMPARE(withoutMeta(rb), htmlA);
}

void TestExport::programCollectsAndExports()
{
    // The program end to end: files saved by the questionnaire's writer and generated ones,
    // collected by vespra-collect, then exported and reported by its verbs.
    QTemporaryDir dir;
    // The folder names are Cyrillic and one contains a space, so the paths on the command line are
    // tested along with the rest.
    const QString files = dir.filePath(QStringLiteral("собранное"));
    QVERIFY(QDir().mkpath(files));
    QString error;
    testgen::ResultsGenerator generator(77);
    // Sixty generated files, and the known respondents in a subfolder: the count below holds only
    // if the program descends into it.
    QVERIFY2(generator.writeFolder(files, 60, &error), qPrintable(error));
    const QString saved = dir.filePath(QStringLiteral("собранное/школа 5"));
    QVERIFY(QDir().mkpath(saved));
    for (const Respondent &r : exportfixture::known()) {
        collect::IncomingFile in;
        QVERIFY2(exportfixture::saved(saved, exportfixture::whole(r), in, &error), qPrintable(error));
    }
    const QString db = dir.filePath(QStringLiteral("results.sqlite"));
    // Returns the exit code, or -1 where the program does not finish within two minutes or dies by
    // a signal. Its standard error goes to the test's own, so that a failure can be read in the
    // log.
    auto program = [&](const QStringList &args, QString *out = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(VESPRA_COLLECT_PROGRAM), args);
        if (!p.waitForFinished(120000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    // Without a verb the program collects: it takes the database and the folder to search.
    QCOMPARE(program({QStringLiteral("--db"), db, files}), 0);
    // The store is opened and closed inside the lambda, so the export below finds no other
    // connection to the database. A failure to open gives -1, which cannot equal the expected
    // count.
    const qint64 collected = [&] {
        std::unique_ptr<collect::Store> store = collect::Store::open(db, &error);
        return store ? store->respondentCount({}, &error) : -1;
    }();
    QCOMPARE(collected, qint64(60 + exportfixture::known().size()));

    const QString out = dir.filePath(QStringLiteral("таблицы"));
    QCOMPARE(program({QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--format"),
                      QStringLiteral("csv"), QStringLiteral("--out"), out}),
             0);
    qint64 rows = 0;
    for (const QFileInfo &f : QDir(out).entryInfoList({QStringLiteral("*.csv")}, QDir::Files)) {
        // Dictionaries have lines for variables, not for respondents, and must not enter the sum.
        if (f.fileName().endsWith(QStringLiteral(" (словарь).csv")))
            continue;
        QFile file(f.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Each line ends with CR LF, the last included, so a table of three respondents has four
        // line ends and counts as three.
        rows += file.readAll().count("\r\n") - 1; // a value never holds a line break
    }
    QCOMPARE(rows, collected);
    // Without --format a workbook is written, here into the folder that already holds the CSV
    // tables.
    QCOMPARE(program({QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--out"), out}), 0);
    QVERIFY(QFileInfo(QDir(out).filePath(collect::WorkbookName)).size() > 10000);
    const QString report = dir.filePath(QStringLiteral("отчёт.html"));
    QString said;
    QCOMPARE(program({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--out"), report}, &said),
             0);
    // The whole standard output is compared, so an additional line would be an error too.
    QCOMPARE(said, QStringLiteral("Записан отчет: %1\n").arg(QDir::toNativeSeparators(report)));
    QFile html(report);
    QVERIFY(html.open(QIODevice::ReadOnly));
    // The total in the report must be the number that the store counted itself.
    QVERIFY(html.readAll().contains(QStringLiteral("Всего респондентов: %1.").arg(collected).toUtf8()));
}

void TestExport::commands_data()
{
    QTest::addColumn<QStringList>("args"); // {db} and {out} stand for the fixture's store and a new folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("files");
    // The placeholders are put in as plain text and replaced in commands(), since the rows are
    // made before the temporary folder of a test exists.
    const QString db = QStringLiteral("{db}");
    const QString out = QStringLiteral("{out}");
    // The expected files are in the order of a sorted listing, in which the dictionary precedes
    // its table. The --survey option takes several codes in a row.
    QTest::newRow("csv of two surveys")
        << QStringList{QStringLiteral("export"),
                       QStringLiteral("--db"),
                       db,
                       QStringLiteral("--format"),
                       QStringLiteral("csv"),
                       QStringLiteral("--encoding"),
                       QStringLiteral("cp1251"),
                       QStringLiteral("--delimiter"),
                       QStringLiteral(";"),
                       QStringLiteral("--survey"),
                       QStringLiteral("16"),
                       QStringLiteral("34"),
                       QStringLiteral("--out"),
                       out}
        << 0
        << QStringList{QStringLiteral("16 Удовлетворенность качеством общего образования Родители (словарь).csv"),
                       QStringLiteral("16 Удовлетворенность качеством общего образования Родители.csv"),
                       QStringLiteral("34 Социальный опыт 11кл Родители (словарь).csv"),
                       QStringLiteral("34 Социальный опыт 11кл Родители.csv")};
    // --territory and --labels change the contents of the table but not its name.
    QTest::newRow("csv with labels, one territory")
        << QStringList{QStringLiteral("export"),      QStringLiteral("--db"),  db,
                       QStringLiteral("--format"),    QStringLiteral("csv"),   QStringLiteral("--labels"),
                       QStringLiteral("--territory"), QStringLiteral("40"),    QStringLiteral("--survey"),
                       QStringLiteral("34"),          QStringLiteral("--out"), out}
        << 0
        << QStringList{QStringLiteral("34 Социальный опыт 11кл Родители (словарь).csv"),
                       QStringLiteral("34 Социальный опыт 11кл Родители.csv")};
    // Labels in place of codes are refused for SPSS files, as wrong arguments with status 2 and
    // without a file written. These arguments also lack the verb, which the command accepts.
    QTest::newRow("labels with sav") << QStringList{QStringLiteral("--db"),
                                                    db,
                                                    QStringLiteral("--format"),
                                                    QStringLiteral("sav"),
                                                    QStringLiteral("--labels"),
                                                    QStringLiteral("--out"),
                                                    out}
                                     << 2 << QStringList{};
    // Values may be joined to the option by an equals sign, and the format defaults to a workbook.
    QTest::newRow("xlsx by default") << QStringList{QStringLiteral("--db=") + db, QStringLiteral("--survey=22"),
                                                    QStringLiteral("--out"), out}
                                     << 0 << QStringList{collect::WorkbookName};
    // The format's name is accepted in capitals. The export adds an .sps file to the .sav.
    QTest::newRow("sav") << QStringList{QStringLiteral("--db"),     db,
                                        QStringLiteral("--format"), QStringLiteral("SAV"),
                                        QStringLiteral("--survey"), QStringLiteral("35"),
                                        QStringLiteral("--out"),    out}
                         << 0
                         << QStringList{QStringLiteral("35 Социальный опыт 11кл Педагог.sav"),
                                        QStringLiteral("35 Социальный опыт 11кл Педагог.sps")};
    QTest::newRow("unknown format") << QStringList{QStringLiteral("--db"),     db,
                                                   QStringLiteral("--format"), QStringLiteral("pdf"),
                                                   QStringLiteral("--out"),    out}
                                    << 2 << QStringList{};
    // Code 21 has no questions to make a table from, so it is refused as a wrong argument.
    QTest::newRow("survey without a bank")
        << QStringList{QStringLiteral("--db"),  db, QStringLiteral("--survey"), QStringLiteral("21"),
                       QStringLiteral("--out"), out}
        << 2 << QStringList{};
    // Without --format the output is a workbook, to which an encoding does not apply.
    QTest::newRow("encoding without csv")
        << QStringList{QStringLiteral("--db"),  db, QStringLiteral("--encoding"), QStringLiteral("cp1251"),
                       QStringLiteral("--out"), out}
        << 2 << QStringList{};
    QTest::newRow("no --out") << QStringList{QStringLiteral("--db"), db} << 2 << QStringList{};
    // A store without respondents is no error: the status is 0 and no file appears.
    QTest::newRow("empty store") << QStringList{QStringLiteral("--db"), QStringLiteral("{empty}"),
                                                QStringLiteral("--out"), out}
                                 << 0 << QStringList{};
    // A database that does not exist gives status 3, and commands() checks that the attempt has
    // not created it.
    QTest::newRow("no such store") << QStringList{QStringLiteral("--db"), QStringLiteral("{missing}"),
                                                  QStringLiteral("--out"), out}
                                   << 3 << QStringList{};
}

// Runs the command within the test process, so just the status and the files are checked here; the
// wording is left to commandLineWords.
void TestExport::commands()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString missing = dir.filePath(QStringLiteral("nothing.sqlite"));
    const QString empty = dir.filePath(QStringLiteral("empty.sqlite"));
    QString error;
    // Opening creates the database. The store is not kept, so it is closed again at the end of the
    // statement and "{empty}" is a valid file with nothing in it.
    QVERIFY2(collect::Store::open(empty, &error), qPrintable(error));
    // QFETCH gave a copy of the row, so the placeholders can be replaced in place. The replacement
    // works inside a longer argument as well, as "--db={db}" needs.
    for (QString &a : args) {
        a.replace(QLatin1String("{db}"), m_dir.filePath(QStringLiteral("store/results.sqlite")));
        a.replace(QLatin1String("{out}"), out);
        a.replace(QLatin1String("{missing}"), missing);
        a.replace(QLatin1String("{empty}"), empty);
    }
    QCOMPARE(collect::ExportCommand().execute(args), status);
    // A folder that was never made gives an empty list, which is what the refused command lines
    // expect.
    QStringList written = QDir(out).entryList(QDir::Files);
    QCOMPARE(written, files);
    // Reading never makes a database where there was none.
    QVERIFY(!QFileInfo::exists(missing));
}

// The verbs' help and refusals, as the parser of the collection gives them: in Russian, naming
// the verb's own help.
void TestExport::commandLineWords_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said"); // each in stdout (status 0) or stderr
    // Named with an underscore because export is a keyword of C++.
    const QString export_ = QStringLiteral("export");
    const QString report = QStringLiteral("report");
    // A request for help is a success: status 0, with the text on standard output.
    QTest::newRow("export --help") << QStringList{export_, QStringLiteral("--help")} << 0
                                   << QStringList{QStringLiteral("Использование: vespra-collect export [параметры]"),
                                                  QStringLiteral("--delimiter <ЗНАК>"), QStringLiteral("--labels"),
                                                  QStringLiteral("Параметры:")};
    QTest::newRow("report -h") << QStringList{report, QStringLiteral("-h")} << 0
                               << QStringList{QStringLiteral("Использование: vespra-collect report [параметры]"),
                                              QStringLiteral("--compare <КОД КОД>"), QStringLiteral("--by <ГРУППЫ>")};
    // The line ends are part of the expected text, so nothing may follow the option's name or the
    // hint on their lines.
    QTest::newRow("unknown option")
        << QStringList{export_, QStringLiteral("--nonsense"), QStringLiteral("--out"), QStringLiteral("x")} << 2
        << QStringList{QStringLiteral("vespra-collect export: неизвестный параметр --nonsense\n"),
                       QStringLiteral("Справка: vespra-collect export --help\n")};
    QTest::newRow("value after a flag") << QStringList{export_, QStringLiteral("--labels=yes")} << 2
                                        << QStringList{QStringLiteral("после --labels значение не указывается")};
    QTest::newRow("no value") << QStringList{report, QStringLiteral("--out")} << 2
                              << QStringList{
                                     QStringLiteral("vespra-collect report: после --out нужно указать значение")};
    // --compare takes two codes; the next word here is an option, so the second code is missing
    // and is not taken from "--out".
    QTest::newRow("one code to compare") << QStringList{report, QStringLiteral("--compare"), QStringLiteral("34"),
                                                        QStringLiteral("--out"), QStringLiteral("x.html")}
                                         << 2 << QStringList{QStringLiteral("после --compare нужно два кода анкет")};
    // --out takes one value, so the 34 after it belongs to no option.
    QTest::newRow("a stray word") << QStringList{export_, QStringLiteral("--out"), QStringLiteral("x"),
                                                 QStringLiteral("34")}
                                  << 2 << QStringList{QStringLiteral("неизвестный параметр 34")};
    QTest::newRow("no --out") << QStringList{report} << 2 << QStringList{QStringLiteral("--out")};
}

// Starts the real program, as the division between standard output and standard error and the exit
// status are what is being tested.
void TestExport::commandLineWords()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    QProcess p;
    p.start(QStringLiteral(VESPRA_COLLECT_PROGRAM), args);
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), status);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Help is looked for in one stream and refusals in the other, so a message that goes to the
    // wrong one is not found.
    const QString text = status == 0 ? out : err;
    for (const QString &s : said)
        QVERIFY2(text.contains(s), qPrintable(QStringLiteral("%1\n---\n%2").arg(s, text)));
    // These English words would come from a command-line parser's own standard texts. Both streams
    // are searched for them.
    QVERIFY2(!(out + err).contains(QLatin1String("Usage")) && !(out + err).contains(QLatin1String("options")),
             qPrintable(out + err));
}

// An export or a report cancelled while it writes: nothing under the final name is touched (an
// earlier file of that name stays as it was), nothing half written is left beside it, and the
// one summary says it was stopped.
void TestExport::cancelKeepsTheEarlierFiles_data()
{
    // These rows serve linkUnderTheNameReplaced as well. The file names must therefore be those
    // that an export of survey 16 writes.
    QTest::addColumn<int>("kind"); // TableFormat, or -1 for the report
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << int(collect::TableFormat::Xlsx) << collect::WorkbookName;
    QTest::newRow("sav") << int(collect::TableFormat::Sav)
                         << QStringLiteral("16 Удовлетворенность качеством общего образования Родители.sav");
    QTest::newRow("csv") << int(collect::TableFormat::Csv)
                         << QStringLiteral("16 Удовлетворенность качеством общего образования Родители.csv");
    QTest::newRow("report") << -1 << QStringLiteral("Отчет.html");
}

void TestExport::cancelKeepsTheEarlierFiles()
{
    QFETCH(int, kind);
    QFETCH(QString, file);
    QTemporaryDir dir;
    // The earlier file lies under the very name that the export would write, and its text is one
    // no export would produce.
    const QString earlier = dir.filePath(file);
    {
        QFile f(earlier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("an earlier export");
    }
    // The export gets the address of this flag, so it has to outlive the call. It is atomic
    // because the side that cancels may be another thread.
    std::atomic<bool> cancel{false};
    int calls = 0;
    // Asked to stop as the writing starts.
    auto progress = [&](qint64, qint64) {
        // The flag is set at the first report of progress, so the request arrives when the work
        // has begun but is not finished.
        ++calls;
        cancel = true;
    };
    collect::ExportResult result;
    // A report has its own options and takes a file, while the tables take a folder; both return
    // the same kind of result, so the checks below are shared.
    if (kind < 0) {
        collect::ReportOptions options;
        options.progress = progress;
        options.cancel = &cancel;
        result = collect::writeReportFiles(*m_store, options, earlier);
    } else {
        collect::ExportOptions options;
        options.folder = dir.path();
        options.selection.surveys = {16};
        options.progress = progress;
        options.cancel = &cancel;
        result = collect::exportTables(*m_store, collect::TableFormat(kind), options);
    }
    // If progress was never reported, no cancellation was asked for, and the remaining checks
    // would be about something else.
    QVERIFY(calls > 0);
    QVERIFY(!result.ok);
    // Cancelled is told apart from failed: ok is false in both, and this flag gives the reason.
    QVERIFY(result.cancelled);
    QVERIFY(result.files.isEmpty());
    QVERIFY2(collect::summaryText(result).contains(QStringLiteral("прерван")),
             qPrintable(collect::summaryText(result)));
    // The listing takes in hidden entries and folders, so a temporary file left behind would be
    // seen.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{file});
    QFile f(earlier);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("an earlier export"));
}

// The files the window asks about before replacing are the files the export writes.
void TestExport::filesForeseen_data()
{
    QTest::addColumn<int>("format");
    // An empty vector selects all surveys, as in the options themselves.
    QTest::addColumn<std::vector<int>>("surveys");
    QTest::newRow("xlsx") << int(collect::TableFormat::Xlsx) << std::vector<int>{};
    QTest::newRow("sav, every survey") << int(collect::TableFormat::Sav) << std::vector<int>{};
    // The codes are given in descending order, so the foreseen list must follow the same order as
    // the export, whichever that is.
    QTest::newRow("csv, two surveys") << int(collect::TableFormat::Csv) << std::vector<int>{34, 16};
}

void TestExport::filesForeseen()
{
    QFETCH(int, format);
    QFETCH(std::vector<int>, surveys);
    QTemporaryDir dir;
    collect::ExportOptions options;
    options.folder = dir.filePath(QStringLiteral("out"));
    options.selection.surveys = surveys;
    QStringList foreseen;
    QString error;
    // Asked before the export runs, while the output folder does not exist yet; the answer must
    // come from the store and the options alone.
    QVERIFY2(collect::exportFiles(*m_store, collect::TableFormat(format), options, foreseen, &error),
             qPrintable(error));
    const collect::ExportResult result = collect::exportTables(*m_store, collect::TableFormat(format), options);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(!result.files.isEmpty());
    // Lists are compared in order, so the foreseen files must also come in the sequence in which
    // the export reports them.
    QCOMPARE(foreseen, result.files);
}

// Ctrl+C while vespra-collect export writes (on a terminal, where the progress line shows that
// it does): exit status 130, the summary says so, the earlier workbook stays as it was and
// nothing half written is left beside it.
void TestExport::ctrlCStopsTheExport()
{
    // Starts the program on a pseudo-terminal, waits for its progress line, sends the interrupt
    // signal, and then checks the status, the words and the folder.
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("many.sqlite"));
    {
        QString error;
        std::unique_ptr<collect::Store> store = collect::Store::open(db, &error);
        QVERIFY2(store, qPrintable(error));
        testgen::ResultsGenerator generator(20261225);
        QVERIFY2(store->begin(&error), qPrintable(error));
        std::vector<collect::IncomingFile> block;
        // Four thousand respondents make the writing last long enough for the signal to arrive
        // before it is finished.
        for (int n = 0; n < 4000; ++n) {
            const testgen::Generated g = generator.next();
            collect::IncomingFile in;
            // The record is put together by hand from the generated bytes; the number in its name
            // differs for each one.
            in.sha256 = QString::fromLatin1(QCryptographicHash::hash(g.bytes, QCryptographicHash::Sha256).toHex());
            in.fileName = QStringLiteral("%1.dat").arg(10000000 + n);
            in.source = QStringLiteral("/media/usb/%1.dat").arg(10000000 + n);
            in.parsed = g.parsed;
            block.push_back(std::move(in));
        }
        std::vector<collect::Store::Added> added;
        store->addAll(block, added);
        QVERIFY2(store->commit(&error), qPrintable(error));
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // An earlier workbook under the final name, to be found unchanged at the end.
    const QString workbook = QDir(out).filePath(collect::WorkbookName);
    {
        QFile f(workbook);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("an earlier export");
    }

    // The arguments are turned into bytes before the fork, so the child only has to call exec.
    const QByteArray program(VESPRA_COLLECT_PROGRAM);
    const QByteArray dbArg = QFile::encodeName(db);
    const QByteArray outArg = QFile::encodeName(out);
    int terminal = -1;
    // The child's three standard streams are all on the terminal, so what the program prints on
    // either output arrives at this one descriptor.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) // a container without pseudo-terminals: the progress line is never shown there
        QSKIP(qPrintable(QStringLiteral("no pseudo-terminal can be opened here (%1)")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    if (pid == 0) {
        ::execl(program.constData(), "vespra-collect", "export", "--db", dbArg.constData(), "--out", outArg.constData(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    QByteArray shown;
    bool interrupted = false;
    for (;;) {
        // Waits at most two minutes for further output. A timeout or an error ends the loop as
        // well, and the checks below then tell what had been shown.
        pollfd wait{terminal, POLLIN, 0};
        if (::poll(&wait, 1, 120000) != 1)
            break;
        char buf[4096];
        const ssize_t n = ::read(terminal, buf, sizeof buf);
        if (n <= 0)
            break; // the program has ended (EIO on the terminal's master side)
        shown.append(buf, n);
        // The search goes through all that has been received so far, because one read may end in
        // the middle of the word. The flag sees to it that the signal is sent once.
        if (!interrupted && shown.contains(QStringLiteral("Выгрузка:").toUtf8())) {
            ::kill(pid, SIGINT);
            interrupted = true;
        }
    }
    ::close(terminal);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // Tells apart a program that ended without showing progress from one that did not obey the
    // signal.
    QVERIFY2(interrupted, shown.constData());
    // The program must end by itself with 130, that is 128 and the number of SIGINT; being killed
    // by the signal would not count as an exit.
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 130, shown.constData());
    QVERIFY2(shown.contains(QStringLiteral("Выгрузка прервана").toUtf8()), shown.constData());
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{collect::WorkbookName});
    QFile f(workbook);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("an earlier export"));
}

// A symbolic link under a file's name is replaced by the file, as an earlier file is: the file
// it points to, outside the folder, is never written.
void TestExport::linkUnderTheNameReplaced_data()
{
    // Takes over the kinds and file names of the cancelling test, so a row added there is tested
    // here as well.
    cancelKeepsTheEarlierFiles_data();
}

void TestExport::linkUnderTheNameReplaced()
{
    // Puts a link under the name that is about to be written, lets the export run to its end, and
    // looks at both the link's place and its target.
    QFETCH(int, kind);
    QFETCH(QString, file);
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    {
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not to be written");
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString named = QDir(out).filePath(file);
    // The link points out of the output folder. An export that opened the name for writing would
    // follow it and overwrite the target.
    QVERIFY(QFile::link(elsewhere, named));
    collect::ExportResult result;
    if (kind < 0) {
        result = collect::writeReportFiles(*m_store, {}, named);
    } else {
        collect::ExportOptions options;
        options.folder = out;
        options.selection.surveys = {16};
        result = collect::exportTables(*m_store, collect::TableFormat(kind), options);
    }
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.files.contains(named));
    const QFileInfo written(named);
    // The name must now be a file of its own. The size below shows that it holds a real table or
    // report and not the short text of the target.
    QVERIFY(!written.isSymLink());
    QVERIFY(written.size() > 1000);
    QFile f(elsewhere);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not to be written"));
    // No partly written file under a .part name may remain beside the result.
    QVERIFY(QDir(out).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

// The tests need no window, so the program gets a core application and runs without a display. The
// generated moc code is included after it because the class is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestExport)
#include "test_export.moc"
