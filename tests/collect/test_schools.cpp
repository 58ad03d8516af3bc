/*
 * Runs the collecting program as a separate process over a made-up region and compares what it
 * exports and reports with figures worked out from the plan of that region. Three slots test the
 * rules on their own: the school a path implies, the table of schools and the table of territory
 * sizes. The large slot writes 132 files, collects them in three runs into one store, and then
 * reads that store through CSV, xlsx, PSPP, filters and HTML reports. The steps after the
 * collections depend on them, while the list of planned respondents stays unchanged and is what
 * each result is held against.
 */
#include "collect/Report.h"
#include "collect/Schools.h"
#include "collect/Store.h"
#include "collect/Weights.h"
#include "results/ResultCodes.h"
#include "support/CsvRecords.h"
#include "support/StoreTests.h"
#include "support/TestStores.h"
#include "support/XlsxReader.h"

#include "collect/ArchiveFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <map>
#include <set>

// Schools, waves, weights and filters from the collection to the tables and the report: a
// region of several schools (folders, archives, a table of schools, a school named on the
// command line) over two waves, with known territory sizes. Every expected figure is worked
// out here from the files the test wrote, never read from the program.
namespace {

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run command(const QStringList &args)
{
    // The path of the program is a macro that the build has to define as a string literal. An exit
    // code of -1 is left when the program did not start, crashed or took longer than four minutes;
    // both texts are then empty, and a check for 0 or 2 fails.
    QProcess p;
    p.setProgram(QStringLiteral(VESPRA_COLLECT_PROGRAM));
    p.setArguments(args);
    p.start();
    Run r;
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened looks like an empty one, so callers have to judge by the
    // content.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The folders on the way are made first, so a plan can name a place that does not exist yet. A
    // short write counts as a failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// One respondent of survey 34 as the test plans it.
struct Planned
{
    QString name; // "10000001.dat"
    QDate date;
    int age = 0;
    int territory = 0;
    int q1 = 1; // the row ticked on page 1: 1 «да», 3 otherwise
    // School, code and wave are what the program is expected to store. The file itself holds only
    // the date, survey, age, territory and answers, so these three have to come from the path, the
    // table of schools, the options or the date.
    QString school;
    QString code;
    QString wave;
    QByteArray bytes;
};

// A whole file of survey 34: page 1 as planned, pages 2..44 a row 1 or 2 by the bits of its
// number, so that every file is a respondent of its own.
QByteArray results34(const Planned &p, int number)
{
    // Page 2 takes bit 2 of the number, page 16 bit 0 and page 17 bit 1, so the low 16 bits are
    // spread over the pages. Number 5, binary 101, ticks row 2 on pages 2, 16, 18, 32 and 34 and
    // row 1 on the other pages from 2 on. Different numbers below 65536 thus give different files,
    // even when date, age and territory agree.
    QByteArray out = p.date.toString(QStringLiteral("dd.MM.yyyy")).toLatin1() + "\r\n34\r\n"
                     + QByteArray::number(p.age) + "\r\n" + QByteArray::number(p.territory) + "\r\n1,"
                     + QByteArray::number(p.q1) + ",1\r\n";
    for (int page = 2; page <= 44; ++page)
        out += QByteArray::number(page) + ',' + QByteArray::number(1 + ((number >> (page % 16)) & 1)) + ",1\r\n";
    return out;
}

const QString School5 = QStringLiteral("Школа № 5");
const QString Gymnasium = QStringLiteral("Гимназия 2");
const QString Lyceum = QStringLiteral("Лицей");
const QString School10 = QStringLiteral("Школа № 10");
const QString School11 = QStringLiteral("Школа № 11");
const QString School7 = QStringLiteral("Школа № 7");
const QString WaveA = QStringLiteral("2025/26");
const QString WaveB = QStringLiteral("2026/27");

// The territory sizes the region keeps.
const std::map<int, double> Sizes{{1, 1000}, {2, 3000}, {3, 6000}};

struct Region
{
    QString folder;
    std::vector<Planned> files;
    QString db;
    QString sizes;
    // The pointer leads into files and holds until another file is added, as push_back may move
    // the elements. Null means that the test planned no file of that name.
    const Planned *byName(const QString &name) const
    {
        for (const Planned &p : files)
            if (p.name == name)
                return &p;
        return nullptr;
    }
};

// The CSV table of survey 34 in a folder: the header and the rows.
QList<QStringList> csvTable(const QString &folder)
{
    // The first three bytes are the UTF-8 mark; left in, they would become part of the first
    // column's name. A missing file gives empty text, which the comparisons of size or names then
    // show.
    const QString path = QDir(folder).filePath(QStringLiteral("34 Социальный опыт 11кл Родители.csv"));
    return parseCsv(QString::fromUtf8(readFile(path).mid(3)));
}

// The file names of a CSV table, in order.
QStringList fileColumn(const QList<QStringList> &table)
{
    QStringList out;
    if (table.isEmpty())
        return out;
    // If the column is missing the index is -1, and value then gives empty strings instead of
    // reading out of range, so the comparison of names fails cleanly.
    const qsizetype c = table.front().indexOf(QStringLiteral("file"));
    for (qsizetype r = 1; r < table.size(); ++r)
        out << table[r].value(c);
    return out;
}

QString pspp()
{
    return QStandardPaths::findExecutable(QStringLiteral("pspp"));
}

// Post-stratified weights of the respondents of a set, by territory.
std::map<int, double> weightsOf(const std::vector<const Planned *> &set)
{
    // A weight is the territory's share of the pupils divided by its share of the respondents. In
    // the whole region 52 of 132 respondents are of territory 1, which has 1000 of 10000 pupils:
    // 0.1 / (52 / 132) is about 0.254. Territory 2 gets 1.32 and territory 3 gets 1.584. Only
    // territories present in the set enter the population, so the weights add up to the number of
    // respondents. A territory without an entry in Sizes makes at throw.
    std::map<int, qint64> n;
    for (const Planned *p : set)
        ++n[p->territory];
    double population = 0;
    for (const auto &[t, count] : n)
        population += Sizes.at(t);
    std::map<int, double> out;
    for (const auto &[t, count] : n)
        out[t] = (Sizes.at(t) / population) / (double(count) / double(set.size()));
    return out;
}

} // namespace

class TestSchools : public QObject
{
    Q_OBJECT
private slots:
    void defaultSchools_data();
    void defaultSchools();
    void schoolTableRead();
    void territorySizesRead();
    void regionOfSchools_data() { teststore::addBackends(); }
    void regionOfSchools();

private:
    bool makeRegion(Region &region, const QString &root, const QString &db);
};

void TestSchools::defaultSchools_data()
{
    // The first folder or archive below the source names the school, and deeper folders have no
    // say; an archive loses its suffix, .tar.gz as a whole. A file lying straight in the source
    // falls back on the source's own name, or on its folder when the source is the file. Sources
    // are matched as paths and not as text: /media/stick2 begins like /media/stick but is not
    // inside it, so the school stays empty.
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("school");
    // The row's name, the source given, where the file was found, its school.
    const char *const rows[][4] = {
        {"a folder per school", "/media/stick", "/media/stick/Школа № 5/14050934.dat", "Школа № 5"},
        {"deeper in it", "/media/stick", "/media/stick/Школа № 5/1 класс/14050934.dat", "Школа № 5"},
        {"an archive per school", "/mail", "/mail/Гимназия 2.zip!14050934.dat", "Гимназия 2"},
        {"a tar.gz", "/mail", "/mail/лицей.tar.gz!a/14050934.dat", "лицей"},
        {"the archive given", "/mail/Гимназия 2.zip", "/mail/Гимназия 2.zip!гимназия/1.dat", "гимназия"},
        {"lying in the archive", "/mail/Гимназия 2.zip", "/mail/Гимназия 2.zip!1.dat", "Гимназия 2"},
        {"lying in the folder", "/media/Школа 9", "/media/Школа 9/1.dat", "Школа 9"},
        {"a file given", "/media/Школа 9/1.dat", "/media/Школа 9/1.dat", "Школа 9"},
        {"a root folder", "/", "/Школа 3/1.dat", "Школа 3"},
        {"another source", "/media/stick", "/media/stick2/Школа 5/1.dat", ""},
    };
    for (const auto &r : rows)
        QTest::newRow(r[0]) << QString::fromUtf8(r[1]) << QString::fromUtf8(r[2]) << QString::fromUtf8(r[3]);
}

void TestSchools::defaultSchools()
{
    QFETCH(QString, root);
    QFETCH(QString, source);
    QFETCH(QString, school);
    QCOMPARE(collect::SchoolRule::defaultSchool(root, source), school);
}

void TestSchools::schoolTableRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("школы.csv"));
    // A spreadsheet's CSV in Windows-1251 with ";", a heading, quotes and a line without a code.
    QVERIFY(writeFile(path, QByteArray("\xCF\xF3\xF2\xFC;\xD8\xEA\xEE\xEB\xE0;\xCA\xEE\xE4\r\n" // Путь;Школа;Код
                                       "sticks/a;\"\xD8\xEA\xEE\xEB\xE0 \xB9 5; \xF1\xEC\xE5\xED\xE0 1\";0505\r\n"
                                       "# a comment\r\n"
                                       "\r\n"
                                       "/mail/*.zip;\xCB\xE8\xF6\xE5\xE9\r\n")));
    std::vector<collect::SchoolLine> lines;
    QString error;
    QVERIFY2(collect::readSchoolTable(path, lines, &error), qPrintable(error));
    QCOMPARE(lines.size(), std::size_t(2));
    // A relative source is taken from the folder of the table and not from the working directory.
    // The semicolon inside the quotes stays in the name, and the code stays text, so 0505 keeps
    // its leading zero.
    QCOMPARE(lines[0].pattern, QDir(dir.path()).filePath(QStringLiteral("sticks/a")));
    QCOMPARE(lines[0].school.name, QStringLiteral("Школа № 5; смена 1"));
    QCOMPARE(lines[0].school.code, QStringLiteral("0505"));
    QCOMPARE(lines[1].line, 5);
    QCOMPARE(lines[1].school.code, QString());

    // The deepest line on a file's way decides, a pattern covers what lies inside the archives
    // it matches, and a file no line covers keeps its default.
    const collect::SchoolRule rule({QFile::encodeName(dir.path())}, {}, lines);
    QCOMPARE(rule.schoolOf(lines[0].pattern + QStringLiteral("/x.dat")).name, QStringLiteral("Школа № 5; смена 1"));
    QCOMPARE(rule.schoolOf(QStringLiteral("/mail/Гимн.zip!a/x.dat")).name, QStringLiteral("Лицей"));
    QCOMPARE(rule.schoolOf(QStringLiteral("/mail/sub/Гимн.zip!x.dat")).name, QString());
    QCOMPARE(rule.schoolOf(dir.filePath(QStringLiteral("other/x.dat"))).name, QStringLiteral("other"));
    // A school given outright wins over the table, even for a path that one of its lines covers.
    const collect::SchoolRule fixed({QFile::encodeName(dir.path())}, {QStringLiteral("Школа № 7"), {}}, lines);
    QCOMPARE(fixed.schoolOf(lines[0].pattern + QStringLiteral("/x.dat")).name, QStringLiteral("Школа № 7"));

    // Bad lines are named by their line.
    const struct
    {
        QByteArray text;
        const char *says;
    } bad[] = {{"a;Школа\n;Школа 2\n", "строка 2: не указан источник"},
               {"a;\n", "строка 1: не указано название школы"},
               {"a;b;c;d\n", "строка 1: лишние поля"},
               {"# nothing\n", "нет ни одной строки"}};
    for (const auto &b : bad) {
        QVERIFY(writeFile(path, b.text));
        QVERIFY(!collect::readSchoolTable(path, lines, &error));
        QVERIFY2(error.contains(QString::fromUtf8(b.says)) && error.contains(path), qPrintable(error));
    }
}

void TestSchools::territorySizesRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("территории.csv"));
    // One text for the accepted forms: a heading, a space between thousands, a decimal comma, a
    // blank line and a comment, with gaps between the territory numbers.
    QVERIFY(writeFile(path, "территория;численность\n1;1 000\n2;2500,5\n\n# закрыта\n40;7\n"));
    collect::TerritorySizes sizes;
    QString error;
    QVERIFY2(collect::readTerritorySizes(path, sizes, &error), qPrintable(error));
    QCOMPARE(sizes.size, (std::map<int, double>{{1, 1000}, {2, 2500.5}, {40, 7}}));
    // Weights: territory 1 has 3 of 4 respondents but a quarter of the pupils of the two.
    std::map<int, double> weights;
    // Only territories with respondents make up the whole: 1000 + 7 = 1007, with territory 2 left
    // out although its size is known. The shares of the respondents are 30 of 40 and 10 of 40, so
    // the weights come to about 1.324 and 0.028.
    QVERIFY(collect::territoryWeights(std::map<int, qint64>{{1, 30}, {40, 10}}, sizes, weights, &error));
    QCOMPARE(weights.at(1), (1000 / 1007.0) / 0.75);
    QCOMPARE(weights.at(40), (7 / 1007.0) / 0.25);
    // A respondent from a territory of unknown size makes the whole calculation fail with a
    // message that names the territory, instead of getting a weight of zero or one.
    QVERIFY(!collect::territoryWeights(std::map<int, qint64>{{3, 1}}, sizes, weights, &error));
    QVERIFY2(error.contains(QStringLiteral("нет численности территорий 3")), qPrintable(error));
    for (const char *text : {"41;5\n", "1;0\n", "1;5\n1;6\n", "1\n", "1;много\n"}) {
        QVERIFY(writeFile(path, text));
        QVERIFY2(!collect::readTerritorySizes(path, sizes, &error), text);
        QVERIFY2(error.contains(QStringLiteral("строка 1")) || error.contains(QStringLiteral("строка 2")),
                 qPrintable(error));
    }
}

// The region: "region/" a folder per school (Школа № 5) and an archive per school (Гимназия 2
// with its files in the archive's root, Лицей, a small one, in a folder inside), collected with
// their default schools; "mapped/" two sources named by a table of schools; "third/" collected
// with --school and --wave. Territories 1, 2, 3; two waves by the start date; «да» on question 1
// planted at a fifth in the first wave and four fifths in the second.
bool TestSchools::makeRegion(Region &region, const QString &root, const QString &db)
{
    region.folder = root;
    region.db = db;
    const QList<codes::AgeGroup> ages = codes::ageGroups(34);
    int number = 0;
    std::map<QString, std::vector<archives::Member>> zips;
    // Plans count files of one school and puts each in its place at once, or sets it aside for an
    // archive. The running number goes on from school to school, so file names are unique in the
    // region and byName can find a respondent by name alone.
    const auto plan = [&](const QString &school, const QString &code, int territory, int count, const QString &place,
                          const QString &wave = {}) {
        for (int i = 0; i < count; ++i) {
            Planned p;
            ++number;
            p.name = QStringLiteral("%1.dat").arg(10000000 + number);
            // Even files start in January or February 2026 and odd ones in September or October,
            // one day apart by i. With no wave given, the first half is expected in 2025/26 and
            // the second in 2026/27, as a school year turns between them.
            const bool second = i % 2 == 1;
            p.date = second ? QDate(2026, 9, 15).addDays(i) : QDate(2026, 1, 20).addDays(i);
            p.age = ages[i % ages.size()].code;
            p.territory = territory;
            // The value i / 2 counts within a wave, so of five files in a row one says «да» in the
            // first wave and four in the second. Schools whose half is no multiple of five stray a
            // little: over the five schools waved by date it comes to 13 of 60 and 49 of 60.
            p.q1 = (i / 2) % 5 < (second ? 4 : 1) ? 1 : 3;
            p.school = school;
            p.code = code;
            p.wave = wave.isEmpty() ? (second ? WaveB : WaveA) : wave;
            p.bytes = results34(p, number);
            // What stands before the exclamation mark is the archive and what follows is the
            // folder inside it. The place region/Лицей.zip!лицей/ with 10000071.dat becomes the
            // member лицей/10000071.dat of region/Лицей.zip. Members are gathered first because an
            // archive is written in one go.
            if (place.contains(QLatin1Char('!'))) {
                zips[place.section(QLatin1Char('!'), 0, 0)].push_back(
                    {(place.section(QLatin1Char('!'), 1) + p.name).toUtf8(), p.bytes});
            } else if (!writeFile(QDir(root).filePath(place + p.name), p.bytes)) {
                return false;
            }
            region.files.push_back(p);
        }
        return true;
    };
    // The order fixes the numbers in the file names: 1 to 40 for Школа № 5, then 30, 6, 24, 20 and
    // 12 more, 132 in all. By territory that makes 52, 30 and 50 respondents, and the expected
    // weights and counts further on follow from these. A changed count must leave the small school
    // small, since the report is tested on it.
    if (!plan(School5, {}, 1, 40, QStringLiteral("region/Школа № 5/"))
        || !plan(Gymnasium, {}, 2, 30, QStringLiteral("region/Гимназия 2.zip!"))
        || !plan(Lyceum, {}, 3, 6, QStringLiteral("region/Лицей.zip!лицей/"))
        || !plan(School10, QStringLiteral("0510"), 3, 24, QStringLiteral("mapped/x/"))
        || !plan(School11, {}, 3, 20, QStringLiteral("mapped/y.zip!"))
        || !plan(School7, QStringLiteral("0707"), 1, 12, QStringLiteral("third/"), QStringLiteral("2030/31")))
        return false;
    for (const auto &[zip, members] : zips) {
        // A text returned by write is an error, and an empty one means that the archive was
        // written.
        if (!archives::write(QDir(root).filePath(zip), QStringLiteral("zip"), members).isEmpty())
            return false;
    }
    region.sizes = QDir(root).filePath(QStringLiteral("территории.csv"));
    QByteArray sizes = "территория;численность\n";
    for (const auto &[t, n] : Sizes)
        sizes += QByteArray::number(t) + ';' + QByteArray::number(qint64(n)) + '\n';
    return writeFile(region.sizes, sizes)
           && writeFile(QDir(root).filePath(QStringLiteral("школы.csv")),
                        "путь;школа;код\nmapped/x;Школа № 10;0510\nmapped/*.zip;Школа № 11\n");
}

void TestSchools::regionOfSchools()
{
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QTemporaryDir dir;
    Region region;
    QVERIFY(makeRegion(region, dir.path(), where.location()));
    const QString db = where.location();

    // The collections.
    Run r = command({QStringLiteral("--db"), db, dir.filePath(QStringLiteral("region"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // The second run goes into the same store; its schools come from the table, where the folders
    // alone would have given the names x and y.
    r = command({QStringLiteral("--db"), db, QStringLiteral("--schools"), dir.filePath(QStringLiteral("школы.csv")),
                 dir.filePath(QStringLiteral("mapped"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // The third run sets school, code and wave for all of its files, so those dated in 2026 are
    // expected in 2030/31 and in neither of the other waves.
    r = command({QStringLiteral("--db"), db, QStringLiteral("--school"), School7, QStringLiteral("--school-code"),
                 QStringLiteral("0707"), QStringLiteral("--wave"), QStringLiteral("2030/31"),
                 dir.filePath(QStringLiteral("third"))});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // A wave without its second year is refused with exit code 2. The checks of the export below
    // still expect 2030/31 for these files, so the refused run must leave them as they were.
    r = command({QStringLiteral("--db"), db, QStringLiteral("--wave"), QStringLiteral("2030"),
                 dir.filePath(QStringLiteral("third"))});
    QCOMPARE(r.exitCode, 2);

    // CSV with codes and with labels: every respondent's school, code and wave.
    const QString csv = dir.filePath(QStringLiteral("csv"));
    const QString labels = dir.filePath(QStringLiteral("labels"));
    r = command({QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--format"),
                 QStringLiteral("csv"), QStringLiteral("--weights"), region.sizes, QStringLiteral("--out"), csv});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    r = command({QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--format"),
                 QStringLiteral("csv"), QStringLiteral("--labels"), QStringLiteral("--out"), labels});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QList<QStringList> table = csvTable(csv);
    const QList<QStringList> named = csvTable(labels);
    // One row for the header and one for each planned file: none lost, none stored twice over the
    // three runs.
    QCOMPARE(table.size(), qsizetype(region.files.size()) + 1);
    const QStringList head = table.front();
    // The positions found here serve for the export with labels and for xlsx too. Neither of those
    // asks for weights, so the comparison holds only while the weight column does not push the
    // school and wave columns aside.
    const qsizetype cFile = head.indexOf(QStringLiteral("file")), cSchool = head.indexOf(QStringLiteral("school")),
                    cCode = head.indexOf(QStringLiteral("school_code")), cWave = head.indexOf(QStringLiteral("wave")),
                    cWeight = head.indexOf(QStringLiteral("weight")), cTerr = head.indexOf(QStringLiteral("terr"));
    QVERIFY(cSchool > 0 && cCode > 0 && cWave > 0 && cWeight > 0);
    // The schools numbered by name, «Г» before «Л» before «Ш», «№ 5» before «№ 7» before «№ 10».
    const QStringList order{Gymnasium, Lyceum, School5, School7, School10, School11};
    std::vector<const Planned *> all;
    for (const Planned &p : region.files)
        all.push_back(&p);
    const std::map<int, double> weights = weightsOf(all);
    for (qsizetype row = 1; row < table.size(); ++row) {
        const Planned *p = region.byName(table[row][cFile]);
        QVERIFY2(p, qPrintable(table[row][cFile]));
        // Without labels a school is its place in the order above, counted from 1, so Школа № 10
        // is written as 5. A wave is written as its first year, 2026/27 as 2026.
        QCOMPARE(table[row][cSchool], QString::number(order.indexOf(p->school) + 1));
        QCOMPARE(table[row][cCode], p->code);
        QCOMPARE(table[row][cWave], p->wave.left(4));
        QCOMPARE(table[row][cTerr], QString::number(p->territory));
        QVERIFY(qAbs(table[row][cWeight].toDouble() - weights.at(p->territory)) < 1e-9);
        // Taking the same row number in both tables also requires that the two exports list the
        // respondents in the same order.
        QCOMPARE(named[row][cSchool], p->school);
        QCOMPARE(named[row][cWave], p->wave);
    }

    // xlsx: the same values in the same places.
    const QString xlsx = dir.filePath(QStringLiteral("xlsx"));
    r = command({QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--out"), xlsx});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QString error;
    const QMap<QString, QByteArray> zip = xlsxreader::unzip(QDir(xlsx).filePath(QStringLiteral("Результаты анкет.xlsx")),
                                                            &error);
    QVERIFY2(zip.contains(QStringLiteral("xl/worksheets/sheet2.xml")), qPrintable(error));
    const xlsxreader::Sheet sheet = xlsxreader::readSheet(zip.value(QStringLiteral("xl/worksheets/sheet2.xml")));
    QCOMPARE(sheet.lastRow, int(region.files.size()) + 1);
    // Rows and columns count from 1 in the sheet and row 1 is the heading, hence the start at 2
    // and the + 1 on each CSV position.
    for (int row = 2; row <= sheet.lastRow; ++row) {
        const Planned *p = region.byName(sheet.cells.value({row, int(cFile) + 1}).value);
        QVERIFY(p);
        QCOMPARE(sheet.cells.value({row, int(cSchool) + 1}).value, QString::number(order.indexOf(p->school) + 1));
        QCOMPARE(sheet.cells.value({row, int(cWave) + 1}).value, p->wave.left(4));
    }

    // SPSS: PSPP reads the labels of school and wave, and the .sps weights the cases: the
    // weighted count of each territory is its share of the pupils times the respondents.
    if (pspp().isEmpty())
        QFAIL("GNU PSPP is needed (apt-get install pspp)");
    const QString sav = dir.filePath(QStringLiteral("sav"));
    r = command({QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--format"),
                 QStringLiteral("sav"), QStringLiteral("--weights"), region.sizes, QStringLiteral("--out"), sav});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QByteArray syntax = readFile(QDir(sav).filePath(QStringLiteral("34 Социальный опыт 11кл Родители.sps")));
    QVERIFY(syntax.contains("WEIGHT BY weight."));
    // The exported syntax is extended and not replaced, so its own WEIGHT command is in force when
    // AGGREGATE counts the cases by territory. AGGREGATE puts its result in place of the active
    // data, which is why the .sav is opened again before the labels of school and wave are listed.
    QVERIFY(writeFile(QDir(sav).filePath(QStringLiteral("run.sps")),
                      syntax + "\nAGGREGATE OUTFILE=* /BREAK=terr /cases=N.\n"
                               "LIST.\nGET FILE='34 Социальный опыт 11кл Родители.sav'.\n"
                               "FREQUENCIES VARIABLES=school wave /FORMAT=NOTABLE.\n"
                               "DISPLAY DICTIONARY /VARIABLES=school wave.\n"));
    QProcess p;
    // The commands name the .sav and the output without a folder, so PSPP has to run in the folder
    // of the export.
    p.setWorkingDirectory(sav);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(pspp(), {QStringLiteral("-O"), QStringLiteral("format=csv"), QStringLiteral("-o"), QStringLiteral("out.csv"),
                     QStringLiteral("run.sps")});
    QVERIFY(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(readFile(QDir(sav).filePath(QStringLiteral("out.csv"))));
    QVERIFY2(p.exitCode() == 0, qPrintable(out + QString::fromUtf8(p.readAll())));
    std::map<int, qint64> perTerritory;
    for (const Planned &f : region.files)
        ++perTerritory[f.territory];
    for (const auto &[t, n] : perTerritory) {
        // A territory's weighted count: its respondents times their weight, its share of the
        // pupils of the region times all the respondents.
        const double weighted = double(n) * weights.at(t);
        // With 132 respondents the weighted counts are 13.2, 39.6 and 79.2 for 1000, 3000 and 6000
        // of 10000 pupils. The two ways of reckoning must agree before PSPP's output is looked at,
        // so a slip in the test itself shows first.
        QVERIFY(qAbs(weighted - Sizes.at(t) / 10000.0 * double(region.files.size())) < 1e-9);
        // The line ends on both sides pin the whole row, as in 1,13.20, so a longer number that
        // merely contains these digits does not pass.
        const QString line = QStringLiteral("\n%1,%2\n").arg(t).arg(weighted, 0, 'f', 2);
        QVERIFY2(out.contains(line), qPrintable(line + out.mid(out.indexOf(QStringLiteral("Data List")), 300)));
    }
    for (const QString &school : order)
        QVERIFY2(out.contains(school), qPrintable(school));
    QVERIFY(out.contains(QStringLiteral("2030/31")) && out.contains(WaveA) && out.contains(WaveB));

    // Each filter, alone and combined, selects exactly its respondents.
    struct Filter
    {
        QStringList args;
        std::function<bool(const Planned &)> wanted;
    };
    // Each entry pairs the options with the same choice made over the plan. Values of one option
    // add up, as with two schools or two ages, while different options narrow each other. Dates
    // are given in both forms, dd.mm.yyyy and ISO. Files with i = 12 are dated 1 February, so the
    // second date filter but one shows that the lower bound is included.
    const std::vector<Filter> filters{
        {{QStringLiteral("--school"), Lyceum}, [](const Planned &f) { return f.school == Lyceum; }},
        {{QStringLiteral("--school"), School10, QStringLiteral("--school"), School7},
         [](const Planned &f) { return f.school == School10 || f.school == School7; }},
        {{QStringLiteral("--wave"), WaveB}, [](const Planned &f) { return f.wave == WaveB; }},
        {{QStringLiteral("--from"), QStringLiteral("01.02.2026")},
         [](const Planned &f) { return f.date >= QDate(2026, 2, 1); }},
        {{QStringLiteral("--to"), QStringLiteral("2026-01-25")},
         [](const Planned &f) { return f.date <= QDate(2026, 1, 25); }},
        {{QStringLiteral("--age"), QString::number(codes::ageGroups(34)[1].code)},
         [](const Planned &f) { return f.age == codes::ageGroups(34)[1].code; }},
        {{QStringLiteral("--territory"), QStringLiteral("3"), QStringLiteral("--age"),
          QStringLiteral("%1,%2").arg(codes::ageGroups(34)[0].code).arg(codes::ageGroups(34)[2].code)},
         [](const Planned &f) {
             return f.territory == 3
                    && (f.age == codes::ageGroups(34)[0].code || f.age == codes::ageGroups(34)[2].code);
         }},
        {{QStringLiteral("--school"), School5, QStringLiteral("--wave"), WaveA, QStringLiteral("--from"),
          QStringLiteral("25.01.2026"), QStringLiteral("--to"), QStringLiteral("10.02.2026")},
         [](const Planned &f) {
             return f.school == School5 && f.wave == WaveA && f.date >= QDate(2026, 1, 25)
                    && f.date <= QDate(2026, 2, 10);
         }},
    };
    int n = 0;
    for (const Filter &f : filters) {
        const QString out = dir.filePath(QStringLiteral("filter%1").arg(++n));
        r = command(QStringList{QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--format"),
                                QStringLiteral("csv"), QStringLiteral("--out"), out}
                    + f.args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(QStringLiteral("отобранные так")), qPrintable(r.out));
        QStringList expected;
        for (const Planned &p : region.files) {
            if (f.wanted(p))
                expected << p.name;
        }
        // A filter that is meant to select nobody would also pass on an empty export, so each one
        // has to catch someone. The last one, for example, leaves the eight files of Школа № 5
        // dated from 26 January to 9 February.
        QVERIFY2(!expected.isEmpty(), qPrintable(f.args.join(QLatin1Char(' '))));
        QStringList got = fileColumn(csvTable(out));
        // Both lists are sorted because the filter is tested for whom it selects and not for the
        // order of the rows.
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
    }

    // The report by school: a page per school beside its territory and the region; the small
    // school greyed in the region's list and never marked on its page.
    const QString bySchool = dir.filePath(QStringLiteral("by school"));
    r = command({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--by"), QStringLiteral("school"),
                 QStringLiteral("--out"), bySchool});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QString regionHtml = QString::fromUtf8(readFile(QDir(bySchool).filePath(QStringLiteral("Регион.html"))));
    QVERIFY(regionHtml.contains(QStringLiteral("<h3>По школам</h3>")));
    for (int i = 0; i < order.size(); ++i) {
        const QString name = collect::htmlEscaped(order[i]);
        // The page of a school carries its number in three digits and its plain name, as in Школа
        // 001 Гимназия 2.html. The region's page links to it percent-encoded, and inside the pages
        // the name is HTML-escaped, so three forms of one name are in use here.
        const QString file =
            QStringLiteral("Школа %1 %2.html").arg(i + 1, 3, 10, QLatin1Char('0')).arg(order[i]);
        const QString page = QString::fromUtf8(readFile(QDir(bySchool).filePath(file)));
        QVERIFY2(!page.isEmpty(), qPrintable(file));
        QVERIFY2(regionHtml.contains(QString::fromLatin1(QUrl::toPercentEncoding(file))), qPrintable(file));
        qint64 count = 0;
        int territory = 0;
        for (const Planned &f : region.files) {
            if (f.school == order[i]) {
                ++count;
                // Each school is planned in one territory, so it does not matter which of its
                // files sets the value last.
                territory = f.territory;
            }
        }
        QVERIFY2(page.contains(QStringLiteral("Школа: %1. Респондентов: %2").arg(name).arg(count)), qPrintable(file));
        // Its territory's column stands between the school's and the region's.
        QVERIFY2(page.contains(QStringLiteral("<th>%1</th><th>%2</th><th>Регион</th>")
                                   .arg(name, collect::htmlEscaped(codes::territoryName(territory)))),
                 qPrintable(file));
        // The school has six respondents: its page has to say that the answers are few and must
        // show no difference mark in either direction.
        if (order[i] == Lyceum) {
            QVERIFY(page.contains(QStringLiteral("мало ответов")));
            QVERIFY(!page.contains(QStringLiteral("class=\"diff")));
        }
    }
    // Both strings go in with a single arg call, so the codes of the encoded link, such as %20 for
    // a space, are not read as place markers.
    QVERIFY(regionHtml.contains(QStringLiteral("<tr class=\"few\"><td class=\"label\"><a href=\"%1\">%2</a>")
                                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(
                                             QStringLiteral("Школа 002 %1.html").arg(Lyceum))),
                                         Lyceum)));

    // The waves side by side: «да» on question 1 moved from a fifth to four fifths, which the
    // comparison marks, each wave against the other.
    const QString waves = dir.filePath(QStringLiteral("waves.html"));
    r = command({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--compare-waves"), WaveA, WaveB,
                 QStringLiteral("--out"), waves});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QString wavesHtml = QString::fromUtf8(readFile(waves));
    // Counted from the plan: 13 of 60 in the first wave, about 21.7 %, and 49 of 60 in the second,
    // about 81.7 %. The twelve files of wave 2030/31 fall in neither count.
    qint64 yesA = 0, nA = 0, yesB = 0, nB = 0;
    for (const Planned &f : region.files) {
        if (f.wave == WaveA) {
            ++nA;
            yesA += f.q1 == 1;
        } else if (f.wave == WaveB) {
            ++nB;
            yesB += f.q1 == 1;
        }
    }
    QVERIFY(wavesHtml.contains(QStringLiteral("Сравнение волн: %1 (%2) и %3 (%4).").arg(WaveA).arg(nA).arg(WaveB).arg(nB)));
    const QString down = QStringLiteral("<span class=\"pct\">%1</span> <span class=\"diff down\"")
                             .arg(collect::percentText(yesA, nA));
    const QString up =
        QStringLiteral("<span class=\"pct\">%1</span> <span class=\"diff up\"").arg(collect::percentText(yesB, nB));
    QVERIFY2(wavesHtml.contains(down), qPrintable(down));
    QVERIFY2(wavesHtml.contains(up), qPrintable(up));
    // Both waves' "--wave A --against B" is the same comparison.
    const QString against = dir.filePath(QStringLiteral("against.html"));
    r = command({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--wave"), WaveB,
                 QStringLiteral("--against"), WaveA, QStringLiteral("--out"), against});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // The share of the later wave must carry the same upward mark as in the side by side
    // comparison, although the two waves are given through other options.
    QVERIFY(QString::fromUtf8(readFile(against)).contains(up));

    // The region weighted by territory: «да» on question 1 as the test post-stratifies it.
    const QString weighted = dir.filePath(QStringLiteral("weighted.html"));
    r = command({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--weights"), region.sizes,
                 QStringLiteral("--survey"), QStringLiteral("34,36"), QStringLiteral("--out"), weighted});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QString weightedHtml = QString::fromUtf8(readFile(weighted));
    // Each respondent counts with the weight of the territory. The shares of «да» are 27 of 52, 15
    // of 30 and 27 of 50, and the pupils' shares 0.1, 0.3 and 0.6, which gives about 52.6 %.
    double part = 0, whole = 0;
    for (const Planned &f : region.files) {
        whole += weights.at(f.territory);
        part += f.q1 == 1 ? weights.at(f.territory) : 0;
    }
    // The page writes a decimal comma and a no-break space before the percent sign, so both are
    // built into the expected text.
    const QString share = QStringLiteral("<td class=\"share weighted\"><span class=\"pct\">%1\u00a0%</span>")
                              .arg(QString::number(100 * part / whole, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')));
    QVERIFY2(weightedHtml.contains(share), qPrintable(share));
    QVERIFY(weightedHtml.contains(QStringLiteral("постстратификация")));
    // The unweighted share differs: the planted figures are not the same by chance.
    qint64 yes = 0;
    for (const Planned &f : region.files)
        yes += f.q1 == 1;
    // Six characters hold a share such as 52,6 with its space and percent sign. Unweighted it is
    // 69 of 132, about 52.3 %. If the plan is changed so that both round to the same tenth, this
    // check fails, because the weighted one would then prove nothing.
    QVERIFY(collect::percentText(yes, qint64(region.files.size())) != share.section(QStringLiteral("\"pct\">"), 1).left(6));
    // Two surveys in one file: a table of contents with a link to each.
    QVERIFY(weightedHtml.contains(QStringLiteral("<nav class=\"toc\">")));
    // No file of survey 36 was collected, yet asking for it must still bring a link to it in the
    // table of contents.
    QVERIFY(weightedHtml.contains(QStringLiteral("<a href=\"#survey-36\">")));
    QVERIFY(weightedHtml.contains(QStringLiteral("<section class=\"survey\" id=\"survey-34\">")));
    // A table of sizes that cannot be read ends the command with code 2 instead of a report
    // without weights.
    r = command({QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--weights"),
                 dir.filePath(QStringLiteral("нет.csv")), QStringLiteral("--out"), weighted});
    QCOMPARE(r.exitCode, 2);
}

QTEST_GUILESS_MAIN(TestSchools)
#include "test_schools.moc"
