#include "collect/PgStore.h"
#include "collect/Store.h"
#include "collect/StoreCatalogue.h"
#include "collect/SurveyInfo.h"
#include "platform/Cp1251.h"
#include "results/ResultCodes.h"
#include "setup/StartRules.h"
#include "support/ResultsGenerator.h"
#include "support/StoreTests.h"
#include "support/TestStores.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <thread>

using collect::IncomingFile;
using collect::Selection;
using collect::Store;
using collect::StoredRespondent;

namespace {

// A file of survey 34 (tick pages, one free-text row on the last page) with the given
// answers, identified by its own bytes' hash.
IncomingFile file(const QString &name, std::vector<results::Answer> answers, int survey = 34, int territory = 8,
                  int age = 0)
{
    IncomingFile f;
    f.fileName = name;
    f.source = QStringLiteral("/media/stick/") + name;
    f.parsed.header.date = QDate(2010, 3, 5);
    f.parsed.header.surveyCode = survey;
    f.parsed.header.ageCode = age ? age : int(start::ageGroups(quint8(survey)).constFirst().code);
    f.parsed.header.territory = territory;
    f.parsed.answers = std::move(answers);
    QByteArray bytes = name.toUtf8() + QByteArray::number(survey) + QByteArray::number(territory);
    for (const results::Answer &a : f.parsed.answers)
        bytes += QByteArray::number(a.page) + ',' + QByteArray::number(a.row) + ',' + a.value.toUtf8() + '\n';
    f.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return f;
}

IncomingFile ticks(const QString &name, int survey = 34, int territory = 8)
{
    return file(name, {{1, 2, QStringLiteral("1")}, {2, 1, QStringLiteral("1")}, {3, 5, QStringLiteral("1")}}, survey,
                territory);
}

struct Seen
{
    StoredRespondent respondent;
    std::vector<results::Answer> answers;
};

std::vector<Seen> readAll(Store &store, const Selection &selection = {})
{
    std::vector<Seen> out;
    QString error;
    const bool ok = store.forEachRespondent(
        selection,
        [&](const StoredRespondent &r, const std::vector<results::Answer> &a) {
            out.push_back({r, a});
            return true;
        },
        &error);
    if (!ok)
        qWarning("forEachRespondent: %s", qPrintable(error));
    return out;
}

// What one batch of files made, as a collection counts it: new respondents, and files already
// collected (a store may find those of an earlier batch only at the commit).
using Made = std::pair<qint64, qint64>;
Made batchOf(Store &store, const std::vector<IncomingFile> &files)
{
    QString error;
    if (!store.begin(&error))
        return {-1, -1};
    std::vector<Store::Added> added;
    store.addAll(files, added);
    if (!store.commit(&error))
        return {-2, -2};
    const qint64 fresh = std::count(added.begin(), added.end(), Store::Added::New);
    return {fresh - store.foundAtCommit(), qint64(files.size()) - fresh + store.foundAtCommit()};
}

// The store at location opened; the upgrades it tells of, from and to, into told.
using Told = std::vector<std::pair<int, int>>;
std::unique_ptr<Store> openTelling(const QString &location, Told &told, QString *error)
{
    return Store::open(location, error, [&told](int from, int to) { told.emplace_back(from, to); });
}

// The indexes of the respondents' table, but its primary key.
QList<QStringList> respondentIndexes(const teststore::Location &where)
{
    return teststore::query(where.location(),
                            where.backend() == teststore::Sqlite
                                ? "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'respondent'"
                                  " ORDER BY name"
                                : "SELECT indexname FROM pg_indexes WHERE tablename = 'respondent'"
                                  " AND indexname <> 'respondent_pkey' ORDER BY indexname");
}

// The indexes of the respondents' table in a new store, but its primary key.
QList<QStringList> newIndexes(const QString &backend)
{
    if (backend == teststore::Sqlite)
        return {{QStringLiteral("respondent_by_survey")}, {QStringLiteral("respondent_unkeyed")}};
    return {{QStringLiteral("respondent_by_hash_key")},
            {QStringLiteral("respondent_by_survey")},
            {QStringLiteral("respondent_unkeyed")}};
}

QString one(const QString &location, const QByteArray &sql)
{
    const QList<QStringList> rows = teststore::query(location, sql);
    if (rows.size() != 1 || rows.constFirst().size() != 1)
        return QStringLiteral("<%1 rows: %2>").arg(rows.size()).arg(rows.value(0).join(QLatin1Char('|')));
    return rows.constFirst().constFirst();
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT
private slots:
    void catalogueTablesFilled_data() { teststore::addBackends(); }
    void catalogueTablesFilled();
    void missingCatalogueRows_data();
    void missingCatalogueRows();
    void newAndAlreadyCollected_data() { teststore::addBackends(); }
    void newAndAlreadyCollected();
    void respondentsOfTheSameAnswers_data() { teststore::addBackends(); }
    void respondentsOfTheSameAnswers();
    void momentsOfNames();
    void folderCollectedAgain_data() { teststore::addBackends(); }
    void folderCollectedAgain();
    void rollbackLeavesNothing_data() { teststore::addBackends(); }
    void rollbackLeavesNothing();
    void failingFileLosesTheBatchNotTheStore_data() { teststore::addBackends(); }
    void failingFileLosesTheBatchNotTheStore();
    void valuesStoredExactly_data();
    void valuesStoredExactly();
    void headerStoredExactly_data();
    void headerStoredExactly();
    void largeBatch_data() { teststore::addBackends(); }
    void largeBatch();
    void logMovedIntoTheFileWhileOpen();
    void selectionInOrder_data();
    void selectionInOrder();
    void storedForResearchers_data() { teststore::addBackends(); }
    void storedForResearchers();
    void killedMidBatchLeavesTheCommitted_data() { teststore::addBackends(); }
    void killedMidBatchLeavesTheCommitted();
    void reopenedStoreKeepsEverything_data() { teststore::addBackends(); }
    void reopenedStoreKeepsEverything();
    void racingCollectorsStoreOnce_data() { teststore::addBackends(); }
    void racingCollectorsStoreOnce();
    void blockOfFilesAskedAtOnce_data() { teststore::addBackends(); }
    void blockOfFilesAskedAtOnce();
    void filesExpectedAheadDecidedInTheirBatch_data() { teststore::addBackends(); }
    void filesExpectedAheadDecidedInTheirBatch();
    void foreignSqliteFileRefusedUntouched_data();
    void foreignSqliteFileRefusedUntouched();
    void foreignPostgresDatabaseRefused_data();
    void foreignPostgresDatabaseRefused();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void passwordNotInConnectionErrors();
    void themesStoredAndUpgraded_data() { teststore::addBackends(); }
    void themesStoredAndUpgraded();
    void storeOfVersionOneUpgraded_data() { teststore::addBackends(); }
    void storeOfVersionOneUpgraded();
    void storeOfVersionTwoUpgraded_data() { teststore::addBackends(); }
    void storeOfVersionTwoUpgraded();
    void storeOfVersionThreeUpgraded_data() { teststore::addBackends(); }
    void storeOfVersionThreeUpgraded();
    void storeOfVersionFiveUpgraded_data() { teststore::addBackends(); }
    void storeOfVersionFiveUpgraded();
    void storeOfVersionFourUpgraded_data() { teststore::addBackends(); }
    void storeOfVersionFourUpgraded();
    void hashKeyOfHash_data();
    void hashKeyOfHash();
    void keyTakenByAnotherHash_data() { teststore::addBackends(); }
    void keyTakenByAnotherHash();
    void answersChangedOutsideNamed_data() { teststore::addBackends(); }
    void answersChangedOutsideNamed();
    void readerStoppedMidStreamLeavesStoreUsable_data();
    void readerStoppedMidStreamLeavesStoreUsable();
    void documentedQueriesAnswer_data() { teststore::addBackends(); }
    void documentedQueriesAnswer();
    void documentedSchemaVersions();
    void schoolYears_data();
    void schoolYears();
    void filtersSelectExactly_data() { teststore::addBackends(); }
    void filtersSelectExactly();
    void storeOfVersionSixGetsSchoolsAndWaves_data() { teststore::addBackends(); }
    void storeOfVersionSixGetsSchoolsAndWaves();
    void storeOfVersionSevenReadsSurveysInIdOrder_data() { teststore::addBackends(); }
    void storeOfVersionSevenReadsSurveysInIdOrder();
};

void TestStore::schoolYears_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("wave");
    QTest::newRow("first of September") << QDate(2026, 9, 1) << QStringLiteral("2026/27");
    QTest::newRow("last of August") << QDate(2027, 8, 31) << QStringLiteral("2026/27");
    QTest::newRow("new year's eve") << QDate(2026, 12, 31) << QStringLiteral("2026/27");
    QTest::newRow("the turn of the century") << QDate(2000, 3, 5) << QStringLiteral("1999/00");
    QTest::newRow("after it") << QDate(2000, 9, 5) << QStringLiteral("2000/01");
    QTest::newRow("a leap day") << QDate(2024, 2, 29) << QStringLiteral("2023/24");
}

void TestStore::schoolYears()
{
    QFETCH(QDate, date);
    QFETCH(QString, wave);
    QCOMPARE(collect::schoolYearOf(date), wave);
    QVERIFY(collect::isWaveName(wave));
    QCOMPARE(collect::waveYear(wave), date.month() >= 9 ? date.year() : date.year() - 1);
    for (const char *bad : {"2026/28", "2026-27", "26/27", "2026/27 ", "весна"})
        QVERIFY2(!collect::isWaveName(QString::fromUtf8(bad)), bad);
}

// Every filter, alone and combined, selects exactly the respondents it names, on both stores:
// the rows read and the count agree with the test's own reckoning from the files it stored.
void TestStore::filtersSelectExactly()
{
    FETCH_STORE(where, store);

    // 48 files: surveys 34 and 22 (whose age code holds the kindergarten answer), three
    // territories, three schools (one with quotes, one unknown), dates over two school years,
    // every fourth with a wave named at collection.
    const QStringList schools{QStringLiteral("Школа № 5"), QStringLiteral("Лицей «Радуга» 'O''Neil'"), QString()};
    std::vector<IncomingFile> files;
    for (int i = 0; i < 48; ++i) {
        const int survey = i % 2 ? 22 : 34;
        const QList<codes::AgeGroup> ages = codes::ageGroups(quint8(survey));
        IncomingFile f = file(QStringLiteral("%1.dat").arg(i), {{1, 1, QStringLiteral("1")}}, survey, 1 + i % 3,
                              ages[qsizetype(i / 2) % ages.size()].code);
        f.parsed.header.date = QDate(2025, 8, 20).addDays(i * 9);
        f.school = schools[(i / 3) % 3];
        f.schoolCode = f.school.isEmpty() ? QString() : QStringLiteral("код-%1").arg((i / 3) % 3);
        if (i % 4 == 3)
            f.wave = QStringLiteral("2030/31");
        files.push_back(f);
    }
    QCOMPARE(batchOf(*store, files), Made(48, 0));
    const auto waveOf = [](const IncomingFile &f) {
        return f.wave.isEmpty() ? collect::schoolYearOf(f.parsed.header.date) : f.wave;
    };

    struct Case
    {
        const char *name;
        Selection selection;
        std::function<bool(const IncomingFile &)> wanted;
    };
    std::vector<Case> cases;
    const auto add = [&](const char *name, const std::function<void(Selection &)> &set,
                         const std::function<bool(const IncomingFile &)> &wanted) {
        Selection s;
        set(s);
        cases.push_back({name, s, wanted});
    };
    const QDate from(2025, 10, 1), to(2026, 2, 15);
    add("from", [&](Selection &s) { s.from = from; }, [&](const IncomingFile &f) { return f.parsed.header.date >= from; });
    add("to", [&](Selection &s) { s.to = to; }, [&](const IncomingFile &f) { return f.parsed.header.date <= to; });
    add("from and to", [&](Selection &s) { s.from = from; s.to = to; },
        [&](const IncomingFile &f) { return f.parsed.header.date >= from && f.parsed.header.date <= to; });
    add("one day", [&](Selection &s) { s.from = s.to = files[5].parsed.header.date; },
        [&](const IncomingFile &f) { return f.fileName == files[5].fileName; });
    add("ages", [](Selection &s) { s.ages = {3, 23}; },
        [](const IncomingFile &f) { return f.parsed.header.ageCode == 3 || f.parsed.header.ageCode == 23; });
    add("kindergarten attended", [](Selection &s) { s.kindergarten = 1; },
        [](const IncomingFile &f) { return f.parsed.header.surveyCode == 22 && f.parsed.header.ageCode <= 5; });
    add("kindergarten not attended", [](Selection &s) { s.kindergarten = 2; },
        [](const IncomingFile &f) { return f.parsed.header.surveyCode == 22 && f.parsed.header.ageCode >= 6; });
    add("a school with quotes", [&](Selection &s) { s.schools = {schools[1]}; },
        [&](const IncomingFile &f) { return f.school == schools[1]; });
    add("two schools", [&](Selection &s) { s.schools = schools.mid(0, 2); },
        [&](const IncomingFile &f) { return !f.school.isEmpty(); });
    add("a wave of the start date", [](Selection &s) { s.waves = {QStringLiteral("2025/26")}; },
        [&](const IncomingFile &f) { return waveOf(f) == QStringLiteral("2025/26"); });
    add("a wave named at collection", [](Selection &s) { s.waves = {QStringLiteral("2030/31")}; },
        [](const IncomingFile &f) { return !f.wave.isEmpty(); });
    add("territory and age", [](Selection &s) { s.territory = 2; s.ages = {4}; },
        [](const IncomingFile &f) { return f.parsed.header.territory == 2 && f.parsed.header.ageCode == 4; });
    add("survey, school, wave and dates",
        [&](Selection &s) {
            s.surveys = {22};
            s.schools = {schools[0]};
            s.waves = {QStringLiteral("2025/26"), QStringLiteral("2026/27")};
            s.from = from;
        },
        [&](const IncomingFile &f) {
            return f.parsed.header.surveyCode == 22 && f.school == schools[0] && f.wave.isEmpty()
                   && f.parsed.header.date >= from;
        });
    add("nothing", [&](Selection &s) { s.schools = {QStringLiteral("Школа № 55")}; },
        [](const IncomingFile &) { return false; });

    for (const Case &c : cases) {
        QStringList expected;
        for (const IncomingFile &f : files) {
            if (c.wanted(f))
                expected << f.fileName;
        }
        QStringList got;
        for (const Seen &s : readAll(*store, c.selection)) {
            got << s.respondent.fileName;
            QVERIFY2(c.selection.matches(s.respondent), c.name);
        }
        QVERIFY2(!expected.isEmpty() || QByteArray(c.name) == "nothing", c.name);
        QCOMPARE(got, expected);
        QString error;
        QCOMPARE(store->respondentCount(c.selection, &error), qint64(expected.size()));
    }

    // Each respondent's school, code and wave come back as collected.
    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        QCOMPARE(all[i].respondent.school, files[i].school);
        QCOMPARE(all[i].respondent.schoolCode, files[i].schoolCode);
        QCOMPARE(all[i].respondent.wave, waveOf(files[i]));
    }
    QString error;
    const std::vector<collect::SchoolInfo> present = store->schoolsPresent(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(present.size(), std::size_t(2));
    QCOMPARE(present[0].name, schools[1]); // «Л» before «Ш»
    QCOMPARE(present[0].code, QStringLiteral("код-1"));
    QCOMPARE(present[1].respondents, 18);
    QCOMPARE(store->wavesPresent(&error),
             (QStringList{QStringLiteral("2024/25"), QStringLiteral("2025/26"), QStringLiteral("2026/27"),
                          QStringLiteral("2030/31")}));
}

// A store of version 6 had neither schools nor waves. Opened, it keeps every respondent, each
// with no school and the school year of its start date for its wave, and takes new files with
// both.
void TestStore::storeOfVersionSixGetsSchoolsAndWaves()
{
    FETCH_LOCATION(where);
    const QString db = where.location();
    std::vector<IncomingFile> files;
    const QDate dates[] = {QDate(2026, 8, 31), QDate(2026, 9, 1), QDate(2000, 1, 10), QDate(2010, 3, 5)};
    for (int i = 0; i < 4; ++i) {
        IncomingFile f = ticks(QStringLiteral("%1.dat").arg(i), i % 2 ? 36 : 34, 1 + i);
        f.parsed.header.date = dates[i];
        files.push_back(f);
    }
    {
        OPEN_STORE(store, db);
        QCOMPARE(batchOf(*store, files), Made(4, 0));
    }
    QCOMPARE(teststore::toSchemaSix(db), QList<QStringList>());
    QVERIFY(one(db, "SELECT count(*) FROM respondent WHERE wave = ''").contains(QLatin1String("ERROR")));

    Told told;
    QString openError;
    std::unique_ptr<Store> store = openTelling(db, told, &openError);
    QVERIFY2(store, qPrintable(openError));
    QCOMPARE(told, (Told{{6, collect::catalogue_rows::SchemaVersion}}));
    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        QCOMPARE(all[i].respondent.fileName, files[i].fileName);
        QCOMPARE(all[i].respondent.sha256, files[i].sha256);
        QCOMPARE(all[i].respondent.school, QString());
        QCOMPARE(all[i].respondent.wave, collect::schoolYearOf(dates[i]));
    }
    QCOMPARE(all[2].respondent.wave, QStringLiteral("1999/00"));
    IncomingFile later = ticks(QStringLiteral("later.dat"));
    later.school = QStringLiteral("Школа № 5");
    QCOMPARE(batchOf(*store, {files[0], later}), Made(1, 1));
    QCOMPARE(one(db, "SELECT school FROM respondent WHERE file_name = 'later.dat'"), QStringLiteral("Школа № 5"));
}

// The columns of the index on the survey, as the database describes it.
QString surveyIndexColumns(const teststore::Location &where)
{
    const QString def = one(where.location(), where.backend() == teststore::Sqlite
                                                  ? "SELECT group_concat(name, ', ') FROM pragma_index_info('respondent_by_survey')"
                                                  : "SELECT indexdef FROM pg_indexes WHERE indexname = 'respondent_by_survey'");
    return where.backend() == teststore::Sqlite ? def : def.section(QLatin1Char('('), 1).chopped(1);
}

// A store of version 7 indexed PostgreSQL's respondents by the survey alone, so the server
// sorted each survey's respondents before it sent the first. Opened, the store indexes the
// survey and the id, as a new store does, keeps every respondent, reads a survey in id order
// and takes new files.
void TestStore::storeOfVersionSevenReadsSurveysInIdOrder()
{
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    const QString db = where.location();
    const QString made = backend == teststore::Sqlite ? QStringLiteral("survey") : QStringLiteral("survey, id");
    std::vector<IncomingFile> files;
    for (int i = 0; i < 9; ++i)
        files.push_back(ticks(QStringLiteral("%1.dat").arg(10000000 + i), i % 3 ? 34 : 36, 1 + i));
    {
        QString openError;
        std::unique_ptr<Store> store = Store::open(db, &openError);
        QVERIFY2(store, qPrintable(openError));
        QCOMPARE(batchOf(*store, files), Made(9, 0));
    }
    QCOMPARE(surveyIndexColumns(where), made);
    QCOMPARE(teststore::toSchemaSeven(db), QList<QStringList>());
    QCOMPARE(surveyIndexColumns(where), QStringLiteral("survey"));

    Told told;
    QString openError;
    std::unique_ptr<Store> store = openTelling(db, told, &openError);
    QVERIFY2(store, qPrintable(openError));
    QCOMPARE(told, (Told{{7, collect::catalogue_rows::SchemaVersion}}));
    QCOMPARE(surveyIndexColumns(where), made);
    QCOMPARE(respondentIndexes(where), newIndexes(backend));
    QCOMPARE(one(db, backend == teststore::Sqlite ? "PRAGMA user_version"
                                                  : "SELECT value FROM vespra_meta WHERE key = 'schema_version'"),
             QString::number(collect::catalogue_rows::SchemaVersion));
    Selection survey34;
    survey34.surveys = {34};
    QStringList read;
    qint64 last = 0;
    for (const Seen &s : readAll(*store, survey34)) {
        QVERIFY2(s.respondent.id > last, qPrintable(QString::number(s.respondent.id)));
        last = s.respondent.id;
        read << s.respondent.fileName;
    }
    QStringList expected;
    for (const IncomingFile &f : files)
        if (f.parsed.header.surveyCode == 34)
            expected << f.fileName;
    QCOMPARE(read, expected);
    QCOMPARE(batchOf(*store, {files[0], ticks(QStringLiteral("later.dat"))}), Made(1, 1));
    QCOMPARE(store->respondentCount(survey34, &openError), qint64(expected.size() + 1));
}

void TestStore::themesStoredAndUpgraded()
{
    // Every question carries the theme of its group; a store of schema 1 (no theme column,
    // the answers in a table of their own) gets the column and the themes when it is opened.
    FETCH_LOCATION(where);
    const QString db = where.location();
    const QString sqlite = where.backend() == teststore::Sqlite ? QStringLiteral("sqlite") : QString();
    auto check = [&] {
        QCOMPARE(one(db, "SELECT theme FROM question WHERE survey = 34 AND page = 5"), QStringLiteral("Здоровье"));
        QCOMPARE(one(db, "SELECT theme FROM question WHERE survey = 34 AND page = 45"), QString());
        QCOMPARE(one(db, "SELECT theme FROM question WHERE survey = 10 AND page = 21"), QStringLiteral("Инновации"));
        QCOMPARE(one(db, "SELECT count(*) FROM question WHERE theme <> ''"),
                 QString::number(collect::catalogue_rows::questionThemes().cells.size() / 3));
        QCOMPARE(one(db, sqlite.isEmpty() ? "SELECT value FROM vespra_meta WHERE key = 'schema_version'"
                                          : "PRAGMA user_version"),
                 QString::number(collect::catalogue_rows::SchemaVersion));
    };
    {
        OPEN_STORE(store, where.location());
        check();
    }
    QCOMPARE(teststore::toSchemaTwo(db), QList<QStringList>{});
    QCOMPARE(teststore::query(db, "ALTER TABLE question DROP COLUMN theme"), QList<QStringList>{});
    QCOMPARE(teststore::query(db, sqlite.isEmpty() ? "UPDATE vespra_meta SET value = '1' WHERE key = 'schema_version'"
                                                   : "PRAGMA user_version = 1"),
             QList<QStringList>{});
    QVERIFY(one(db, "SELECT count(*) FROM question WHERE theme <> ''").contains(QLatin1String("ERROR")));
    {
        OPEN_STORE(again, where.location());
        check();
    }
}

void TestStore::catalogueTablesFilled()
{
    FETCH_STORE(where, store);
    const QString db = where.location();
    const collect::SurveyInfo *s34 = collect::survey(34);
    const collect::SurveyInfo *s10 = collect::survey(10);
    QVERIFY(s34 && s10);

    QCOMPARE(one(db, "SELECT count(*) FROM survey"), QString::number(collect::surveys().size()));
    QCOMPARE(one(db, "SELECT caption FROM survey WHERE code = 34"), s34->caption);
    QCOMPARE(one(db, "SELECT questionnaire || '/' || category FROM survey WHERE code = 34"),
             s34->questionnaire + u'/' + s34->category);
    QCOMPARE(one(db, "SELECT text FROM question WHERE survey = 34 AND page = 1"), s34->pages.front().text);
    QCOMPARE(one(db, "SELECT label FROM question WHERE survey = 34 AND page = 1"), s34->pages.front().label);
    QCOMPARE(one(db, "SELECT count(*) FROM question WHERE survey = 34"), QString::number(s34->pages.size()));

    // A list page of survey 10: its rows and its list items in order.
    const collect::PageInfo &p = s10->pages.front();
    QVERIFY(!p.scaleItems.isEmpty());
    const QList<QStringList> items =
        teststore::query(db, "SELECT position, text FROM scale_item WHERE survey = 10 AND page = 1 ORDER BY position");
    QCOMPARE(items.size(), p.scaleItems.size());
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(items.at(i), (QStringList{QString::number(i + 1), p.scaleItems.at(i)}));
    const QList<QStringList> rows =
        teststore::query(db, "SELECT row, text, mode FROM choice WHERE survey = 10 AND page = 1 ORDER BY row");
    QCOMPARE(rows.size(), qsizetype(p.rows.size()));
    QCOMPARE(rows.constFirst().value(1), p.rows.front().text);
    QCOMPARE(rows.constFirst().value(2), QStringLiteral("list"));

    QCOMPARE(one(db, "SELECT count(*) FROM territory"), QString::number(start::territories().size()));
    QCOMPARE(one(db, "SELECT name FROM territory WHERE number = 1"), start::territoryName(1));
    QCOMPARE(one(db, "SELECT count(*) FROM age_group WHERE survey = 34"), QString::number(s34->ageGroups.size()));
    const collect::AgeGroupInfo &last = s34->ageGroups.back();
    QCOMPARE(one(db, "SELECT label FROM age_group WHERE survey = 34 AND code = " + QByteArray::number(last.code)),
             last.label);
}

// What a store lacks, from what it holds: the territories only when their number is wrong,
// and the tables of exactly the surveys not there, each with its own code.
void TestStore::missingCatalogueRows_data()
{
    QTest::addColumn<QList<int>>("there");
    QTest::addColumn<int>("territoriesThere");
    QTest::addColumn<bool>("territoriesAdded");
    QList<int> all;
    for (const collect::SurveyInfo &s : collect::surveys())
        all << s.code;
    const int territories = codes::TerritoryCount;
    QTest::newRow("empty store") << QList<int>{} << 0 << true;
    QTest::newRow("complete") << all << territories << false;
    QTest::newRow("one survey missing") << all.mid(1) << territories << false;
    QTest::newRow("one territory short") << all << territories - 1 << true;
    QTest::newRow("a territory too many, a survey missing") << all.mid(0, all.size() - 1) << territories + 1 << true;
}

void TestStore::missingCatalogueRows()
{
    QFETCH(QList<int>, there);
    QFETCH(int, territoriesThere);
    QFETCH(bool, territoriesAdded);
    const QSet<int> surveysThere(there.cbegin(), there.cend());
    const std::vector<collect::catalogue_rows::Table> tables =
        collect::catalogue_rows::missingTables(surveysThere, territoriesThere);

    QList<int> expected;
    for (const collect::SurveyInfo &s : collect::surveys()) {
        if (!surveysThere.contains(s.code))
            expected << s.code;
    }
    QList<int> added;
    int territoryTables = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const collect::catalogue_rows::Table &t = tables[i];
        QVERIFY(t.width > 0);
        QCOMPARE(t.cells.size() % std::size_t(t.width), std::size_t(0));
        if (qstrcmp(t.name, "territory") == 0) {
            ++territoryTables;
            QCOMPARE(i, std::size_t(0)); // before anything that may refer to a territory
            QCOMPARE(t.cells.size(), std::size_t(2 * codes::TerritoryCount));
        } else if (qstrcmp(t.name, "survey") == 0) {
            added << t.cells.front().toInt();
        } else {
            // Every other row belongs to a survey added: its code is the first cell.
            for (std::size_t at = 0; at < t.cells.size(); at += std::size_t(t.width))
                QVERIFY2(expected.contains(t.cells[at].toInt()), t.name);
        }
    }
    QCOMPARE(territoryTables, territoriesAdded ? 1 : 0);
    QCOMPARE(added, expected);
}

void TestStore::newAndAlreadyCollected()
{
    FETCH_STORE(where, store);
    QString error;
    QVERIFY2(store->begin(&error), qPrintable(error));
    QCOMPARE(store->add(ticks(QStringLiteral("14050934.dat"))), Store::Added::New);
    // The same bytes under another name and place, within the batch.
    IncomingFile copy = ticks(QStringLiteral("14050934.dat"));
    copy.source = QStringLiteral("archive.zip!school 5/14050934.dat");
    QCOMPARE(store->add(copy), Store::Added::AlreadyCollected);
    // Another file of the same name: a respondent of its own.
    QCOMPARE(store->add(ticks(QStringLiteral("14050934.dat"), 36)), Store::Added::New);
    QVERIFY2(store->commit(&error), qPrintable(error));
    QCOMPARE(store->respondentCount({}, &error), 2);

    // Across batches.
    QCOMPARE(batchOf(*store, {copy, ticks(QStringLiteral("39300005.dat"))}), Made(1, 1));

    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), std::size_t(3));
    QCOMPARE(all[0].respondent.source, QStringLiteral("/media/stick/14050934.dat")); // where it was found first
    QCOMPARE(all[1].respondent.survey, 36);
    QCOMPARE(all[2].respondent.fileName, QStringLiteral("39300005.dat"));
    QCOMPARE(one(where.location(), "SELECT count(*) FROM answer"), QStringLiteral("9"));
}

// Two pupils who tick the same boxes write the same content under the eight digits of their own
// finishing moments: two respondents. A copy keeps the digits in its name ("- копия", "(2)",
// ".DAT", Explorer's "Копия …") and is the same respondent; a copy renamed by hand has no digits
// and is known by its content alone, before or after its original (a respondent first collected
// from such a copy takes the moment and the name of the first original that comes). The store
// keeps the program's own name of a respondent wherever a copy brings it. Each case as the store
// meets the files at once, and behind 300 new files of the batch (SQLite then learns of the
// earlier batches' respondents only at the commit).
void TestStore::respondentsOfTheSameAnswers()
{
    FETCH_STORE(where, store);

    struct Case
    {
        const char *name;
        std::vector<QStringList> batches; // the names of the files, all of one content
        std::vector<Made> made;           // new and already collected, batch by batch
        QStringList stored;               // the names kept, in id order
    };
    const QString a = QStringLiteral("04101530.dat"), b = QStringLiteral("04101712.dat");
    const std::vector<Case> cases = {
        {"two pupils, then their copies",
         {{a, b},
          {QStringLiteral("04101530 - копия.dat"), QStringLiteral("04101530 (2).dat"), QStringLiteral("04101712.DAT"),
           QStringLiteral("Копия 04101712.dat"), QStringLiteral("Иванов.dat")}},
         {{2, 0}, {0, 5}},
         {a, b}},
        {"one batch each", {{a}, {b}, {QStringLiteral("04101712 (2).dat"), a}}, {{1, 0}, {1, 0}, {0, 2}}, {a, b}},
        {"a renamed copy first, then a copy, then the two originals",
         {{QStringLiteral("Иванов.dat")}, {QStringLiteral("04101530 - копия.dat")}, {a, b}},
         {{1, 0}, {0, 1}, {1, 1}},
         {a, b}},
        {"all in one batch",
         {{QStringLiteral("Иванов.dat"), QStringLiteral("04101530 - копия.dat"), b, a, QStringLiteral("Петров.dat")}},
         {{2, 3}},
         {a, b}},
        {"a copy first keeps its name until the original comes",
         {{QStringLiteral("04101530 - копия.dat")}, {QStringLiteral("04101530 (2).dat")}},
         {{1, 0}, {0, 1}},
         {QStringLiteral("04101530 - копия.dat")}},
    };
    int filler = 0;
    for (const bool behind : {false, true}) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const Case &k = cases[c];
            const QString content = QString::fromLatin1(
                QCryptographicHash::hash(QByteArray(k.name) + char(behind), QCryptographicHash::Sha256).toHex());
            for (std::size_t n = 0; n < k.batches.size(); ++n) {
                std::vector<IncomingFile> batch;
                for (int i = 0; behind && i < 300; ++i)
                    batch.push_back(ticks(QStringLiteral("%1.dat").arg(80000000 + filler++)));
                for (const QString &name : k.batches[n]) {
                    IncomingFile f = ticks(name);
                    f.sha256 = content;
                    batch.push_back(f);
                }
                const Made want{k.made[n].first + (behind ? 300 : 0), k.made[n].second};
                QVERIFY2(batchOf(*store, batch) == want,
                         qPrintable(QStringLiteral("%1%2, batch %3").arg(QString::fromUtf8(k.name), behind ? QStringLiteral(" (behind new files)") : QString()).arg(n + 1)));
            }
            QStringList stored;
            for (const Seen &s : readAll(*store)) {
                if (s.respondent.sha256 != content)
                    continue;
                stored << s.respondent.fileName;
                QCOMPARE(s.respondent.moment, collect::momentOf(s.respondent.fileName));
                QCOMPARE(s.respondent.source, QStringLiteral("/media/stick/") + s.respondent.fileName);
            }
            QCOMPARE(stored, k.stored);
        }
    }
}

// The eight digits of a results file's name, and how well a name tells its respondent.
void TestStore::momentsOfNames()
{
    const struct
    {
        const char *name;
        const char *moment;
        int rank;
    } names[] = {
        {"14050934.dat", "14050934", 0},
        {"00000000.dat", "00000000", 0},
        {"14050934.DAT", "14050934", 1},
        {"14050934 - копия.dat", "14050934", 1},
        {"14050934 - Copy.dat", "14050934", 1},
        {"14050934 (2).dat", "14050934", 1},
        {"14050934(1).Dat", "14050934", 1},
        {"Копия 14050934.dat", "14050934", 1},
        {"копия (3) 14050934.dat", "14050934", 1},
        {"Copy of 14050934.dat", "14050934", 1},
        {"Copy (2) of 14050934.dat", "14050934", 1},
        {"Иванов.dat", "", 2},
        {"1405093.dat", "", 2},
        {"140509345.dat", "", 2},
        {"x14050934.dat", "", 2},
        {"14050934", "", 2},
        {"14050934.txt", "", 2},
        {"школа 5 14050934.dat", "", 2},
    };
    for (const auto &n : names) {
        const QString name = QString::fromUtf8(n.name);
        QCOMPARE(collect::momentOf(name), QString::fromLatin1(n.moment));
        QCOMPARE(collect::nameRank(name), n.rank);
    }
}

// Files collected again, and new ones among them: each counted once, whether the store knows
// a copy as it comes (SQLite: among a batch's first files, and in a batch that begins with
// copies) or at the commit (SQLite: a copy after a batch's first new files).
void TestStore::folderCollectedAgain()
{
    FETCH_STORE(where, store);
    std::vector<IncomingFile> first, later;
    for (int i = 0; i < 300; ++i) {
        first.push_back(ticks(QStringLiteral("first%1.dat").arg(i)));
        later.push_back(ticks(QStringLiteral("later%1.dat").arg(i)));
    }
    QCOMPARE(batchOf(*store, first), Made(300, 0));
    // All again, then two new files.
    std::vector<IncomingFile> again = first;
    again.push_back(ticks(QStringLiteral("x.dat")));
    again.push_back(ticks(QStringLiteral("y.dat")));
    QCOMPARE(batchOf(*store, again), Made(2, 300));
    QCOMPARE(store->foundAtCommit(), 0);
    // New files first, then copies of files of both earlier batches and of this one.
    std::vector<IncomingFile> mixed = later;
    mixed.insert(mixed.end(), first.begin(), first.begin() + 10);
    mixed.push_back(later[0]);
    mixed.push_back(ticks(QStringLiteral("x.dat")));
    QCOMPARE(batchOf(*store, mixed), Made(300, 12));
    QCOMPARE(store->foundAtCommit(), where.backend() == teststore::Sqlite ? 11 : 0);
    QString error;
    QCOMPARE(store->respondentCount({}, &error), 602);
    QCOMPARE(one(where.location(), "SELECT count(DISTINCT sha256) FROM respondent"), QStringLiteral("602"));
}

void TestStore::rollbackLeavesNothing()
{
    FETCH_LOCATION(where);
    {
        OPEN_STORE(store, where.location());
        QString error;
        QVERIFY(store->begin(&error));
        QCOMPARE(store->add(ticks(QStringLiteral("1.dat"))), Store::Added::New);
        QVERIFY(store->commit(&error));

        QVERIFY(store->begin(&error));
        QCOMPARE(store->add(ticks(QStringLiteral("2.dat"))), Store::Added::New);
        store->rollback();
        QCOMPARE(store->respondentCount({}, &error), 1);

        // A batch never committed: the store is closed (as by a kill) in the middle.
        QVERIFY(store->begin(&error));
        QCOMPARE(store->add(ticks(QStringLiteral("3.dat"))), Store::Added::New);
    }
    OPEN_STORE(again, where.location());
    QString error;
    QCOMPARE(again->respondentCount({}, &error), 1);
    QCOMPARE(one(where.location(), "SELECT count(*) FROM answer"), QStringLiteral("3"));
    // What was rolled back is new again.
    QCOMPARE(batchOf(*again, {ticks(QStringLiteral("2.dat")), ticks(QStringLiteral("3.dat")),
                              ticks(QStringLiteral("1.dat"))}),
             Made(2, 1));
    QCOMPARE(again->respondentCount({}, &error), 3);
}

void TestStore::failingFileLosesTheBatchNotTheStore()
{
    FETCH_STORE(where, store);
    QString error;
    QVERIFY(store->begin(&error));
    QCOMPARE(store->add(ticks(QStringLiteral("1.dat"))), Store::Added::New);
    QVERIFY(store->commit(&error));

    // A file the database refuses (its page and row twice) fails its batch whole: no half
    // file, no neighbour left behind; commit says why.
    QVERIFY(store->begin(&error));
    store->add(ticks(QStringLiteral("2.dat")));
    store->add(file(QStringLiteral("bad.dat"), {{1, 1, QStringLiteral("1")}, {1, 1, QStringLiteral("1")}}));
    store->add(ticks(QStringLiteral("3.dat")));
    error.clear();
    QVERIFY(!store->commit(&error));
    QVERIFY2(!error.isEmpty(), "commit gave no reason");
    QCOMPARE(store->respondentCount({}, &error), 1);
    QCOMPARE(one(where.location(), "SELECT count(*) FROM answer"), QStringLiteral("3"));

    // The store goes on.
    QVERIFY2(store->begin(&error), qPrintable(error));
    QCOMPARE(store->add(ticks(QStringLiteral("2.dat"))), Store::Added::New);
    QVERIFY2(store->commit(&error), qPrintable(error));
    QCOMPARE(store->respondentCount({}, &error), 2);
}

void TestStore::valuesStoredExactly_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("value");
    const QList<QPair<const char *, QString>> values = {
        {"commas and Cyrillic", QStringLiteral("хорошая анкета, спасибо, всё понятно")},
        {"tab", QStringLiteral("до\tпосле")},
        {"backslashes", QStringLiteral("C:\\школа\\n\\t\\\\")},
        {"copy end marker", QStringLiteral("\\.")},
        {"null marker", QStringLiteral("\\N")},
        {"quotes", QStringLiteral("\"кавычки\" и 'апострофы'; DROP TABLE answer; --")},
        {"spaces kept", QStringLiteral("  по краям  ")},
        {"empty", QString()},
        {"all Windows-1251 punctuation", QStringLiteral("№ «» — … ‰ € ™ ё Ё ў")},
        {"control characters", QStringLiteral("до\x01\x1fпосле\r\n")},
        {"beyond the basic plane", QStringLiteral("знак \U0001F600 и \U00010348")},
    };
    for (const QString &backend : {teststore::Sqlite, teststore::Postgres}) {
        for (const auto &v : values)
            QTest::addRow("%s: %s", qPrintable(backend), v.first) << backend << v.second;
    }
}

void TestStore::valuesStoredExactly()
{
    QFETCH(QString, value);
    FETCH_STORE(where, store);
    QString error;
    QVERIFY(store->begin(&error));
    IncomingFile f = file(QStringLiteral("1.dat"), {{1, 1, QStringLiteral("1")}, {45, 1, value}});
    f.fileName = QStringLiteral("имя\tс табуляцией\\.dat");
    f.source = QStringLiteral("архив.zip!папка\\%1/имя.dat").arg(value);
    QCOMPARE(store->add(f), Store::Added::New);
    QVERIFY2(store->commit(&error), qPrintable(error));

    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), std::size_t(1));
    QCOMPARE(all[0].answers.size(), std::size_t(2));
    QCOMPARE(all[0].answers[1].value, value);
    QCOMPARE(all[0].respondent.fileName, f.fileName);
    QCOMPARE(all[0].respondent.source, f.source);
    // And as a researcher's own query sees it.
    QCOMPARE(one(where.location(), "SELECT value FROM answer WHERE page = 45"), value);
}

void TestStore::headerStoredExactly_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("source");
    struct Case
    {
        const char *name;
        QDate date;
        QString fileName, source;
    };
    const QString longName = QStringLiteral("длинное имя ").repeated(20000);
    const QList<Case> cases = {
        {"the first date a file can hold", QDate(1, 1, 1), QStringLiteral("1.dat"), QStringLiteral("/media/1.dat")},
        {"the last date a file can hold", QDate(9999, 12, 31), QStringLiteral("2.dat"), QStringLiteral("/media/2.dat")},
        {"before the Gregorian calendar", QDate(1582, 10, 4), QStringLiteral("3.dat"), QStringLiteral("3.dat")},
        {"the day before the servers' epoch", QDate(1999, 12, 31), QStringLiteral("4.dat"), QStringLiteral("4.dat")},
        {"the servers' epoch", QDate(2000, 1, 1), QStringLiteral("5.dat"), QStringLiteral("5.dat")},
        {"a leap day", QDate(2000, 2, 29), QStringLiteral("6.dat"), QStringLiteral("6.dat")},
        {"empty name and source", QDate(2010, 3, 5), QString(), QString()},
        {"long name and source", QDate(2010, 3, 5), longName, QStringLiteral("архив.zip!") + longName},
        {"markers and escapes", QDate(2010, 3, 5), QStringLiteral("\\N"), QStringLiteral("\\.\t\"\r\n\\")},
    };
    for (const QString &backend : {teststore::Sqlite, teststore::Postgres}) {
        for (const Case &c : cases)
            QTest::addRow("%s: %s", qPrintable(backend), c.name) << backend << c.date << c.fileName << c.source;
    }
}

// A file's header and names come back as they went in, to the reader and to SQL.
void TestStore::headerStoredExactly()
{
    QFETCH(QDate, date);
    QFETCH(QString, fileName);
    QFETCH(QString, source);
    FETCH_STORE(where, store);
    QString error;
    QVERIFY(store->begin(&error));
    IncomingFile f = file(QStringLiteral("1.dat"), {{1, 1, QStringLiteral("1")}}, 36, 40);
    f.parsed.header.date = date;
    f.fileName = fileName;
    f.source = source;
    QCOMPARE(store->add(f), Store::Added::New);
    QVERIFY2(store->commit(&error), qPrintable(error));

    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), std::size_t(1));
    QCOMPARE(all[0].respondent.startDate, date);
    QCOMPARE(all[0].respondent.fileName, fileName);
    QCOMPARE(all[0].respondent.source, source);
    QCOMPARE(all[0].respondent.territory, 40);
    QCOMPARE(all[0].respondent.survey, 36);
    QCOMPARE(one(where.location(), "SELECT start_date FROM respondent"), date.toString(Qt::ISODate));
    QCOMPARE(one(where.location(), "SELECT length(file_name) || ' ' || length(source) FROM respondent"),
             QStringLiteral("%1 %2").arg(fileName.size()).arg(source.size()));
}

void TestStore::largeBatch()
{
    // Far more than one transfer to the server holds, in one batch.
    FETCH_STORE(where, store);
    QString error;
    QVERIFY(store->begin(&error));
    const QString big(1024 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 12; ++i) {
        IncomingFile f =
            file(QStringLiteral("%1.dat").arg(i), {{1, 1, QStringLiteral("1")}, {45, 1, big + QString::number(i)}});
        QCOMPARE(store->add(f), Store::Added::New);
        QCOMPARE(store->add(f), Store::Added::AlreadyCollected);
    }
    QVERIFY2(store->commit(&error), qPrintable(error));
    QCOMPARE(store->respondentCount({}, &error), 12);
    QCOMPARE(one(where.location(), "SELECT count(*) FROM answer WHERE page = 45 AND length(value) > 1048576"),
             QStringLiteral("12"));
}

// SQLite's write-ahead log is moved into the file itself while the collector still has the store
// open (on a thread of the store's own): the file grows with the batches, and the log does not
// hold them all until the end.
void TestStore::logMovedIntoTheFileWhileOpen()
{
    teststore::Location where(teststore::Sqlite);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    OPEN_STORE(store, where.location());
    const qint64 empty = QFileInfo(where.location()).size();
    // Three batches of 2 MiB each: the log past its 1,000 pages (4 MiB) after the second.
    const QString big(1024 * 1024, QLatin1Char('x'));
    for (int b = 0; b < 3; ++b) {
        std::vector<IncomingFile> files;
        for (int i = 0; i < 2; ++i)
            files.push_back(
                file(QStringLiteral("%1-%2.dat").arg(b).arg(i), {{45, 1, big + QString::number(2 * b + i)}}));
        QCOMPARE(batchOf(*store, files), Made(2, 0));
    }
    // Passive and on its own thread: given its time, not waited for by the writer.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(where.location()).size() > empty + 3 * 1024 * 1024, 20000);
    QString error;
    QCOMPARE(store->respondentCount({}, &error), 6);
}

void TestStore::selectionInOrder_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<std::vector<int>>("surveys");
    QTest::addColumn<int>("territory");
    QTest::addColumn<QStringList>("expected"); // file names in id order
    for (const QString &backend : {teststore::Sqlite, teststore::Postgres}) {
        const QByteArray b = backend.toLatin1();
        QTest::addRow("%s: all", b.constData())
            << backend << std::vector<int>{} << 0
            << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e")};
        QTest::addRow("%s: survey 34", b.constData())
            << backend << std::vector<int>{34} << 0
            << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("e")};
        QTest::addRow("%s: surveys 36 and 10", b.constData())
            << backend << std::vector<int>{36, 10} << 0 << QStringList{QStringLiteral("b"), QStringLiteral("d")};
        QTest::addRow("%s: territory 40", b.constData())
            << backend << std::vector<int>{} << 40 << QStringList{QStringLiteral("c"), QStringLiteral("d")};
        QTest::addRow("%s: survey 34 in territory 40", b.constData())
            << backend << std::vector<int>{34} << 40 << QStringList{QStringLiteral("c")};
        QTest::addRow("%s: nobody", b.constData()) << backend << std::vector<int>{20} << 0 << QStringList{};
    }
}

void TestStore::selectionInOrder()
{
    QFETCH(std::vector<int>, surveys);
    QFETCH(int, territory);
    QFETCH(QStringList, expected);
    FETCH_STORE(where, store);
    QString error;
    QVERIFY(store->begin(&error));
    // Answers handed over out of order come back in page and row order.
    store->add(file(QStringLiteral("a"),
                    {{3, 1, QStringLiteral("1")}, {1, 2, QStringLiteral("1")}, {1, 1, QStringLiteral("1")}}, 34, 1));
    store->add(file(QStringLiteral("b"), {{2, 1, QStringLiteral("1")}}, 36, 1));
    QVERIFY(store->commit(&error));
    QVERIFY(store->begin(&error));
    store->add(file(QStringLiteral("c"),
                    {{10, 1, QStringLiteral("1")}, {2, 14, QStringLiteral("1")}, {2, 3, QStringLiteral("1")}}, 34, 40));
    store->add(file(QStringLiteral("d"), {{1, 1, QStringLiteral("3")}, {1, 2, QStringLiteral("1")}}, 10, 40));
    store->add(file(QStringLiteral("e"), {}, 34, 2)); // a file with no answer lines
    QVERIFY(store->commit(&error));

    const std::vector<Seen> seen = readAll(*store, Selection{surveys, territory});
    QStringList names;
    qint64 lastId = 0;
    for (const Seen &s : seen) {
        names << s.respondent.fileName;
        QVERIFY(s.respondent.id > lastId);
        lastId = s.respondent.id;
        for (std::size_t i = 1; i < s.answers.size(); ++i)
            QVERIFY2(std::pair(s.answers[i - 1].page, s.answers[i - 1].row)
                         < std::pair(s.answers[i].page, s.answers[i].row),
                     qPrintable(s.respondent.fileName));
        if (!surveys.empty())
            QVERIFY(std::find(surveys.begin(), surveys.end(), s.respondent.survey) != surveys.end());
        if (territory)
            QCOMPARE(s.respondent.territory, territory);
    }
    QCOMPARE(names, expected);
    QCOMPARE(store->respondentCount(Selection{surveys, territory}, &error), qint64(expected.size()));
    if (surveys.empty() && territory == 0) {
        QCOMPARE(store->surveysPresent(&error), (std::vector<int>{10, 34, 36}));
        QCOMPARE(seen[2].answers.size(), std::size_t(3));
        QCOMPARE(seen[2].answers[0].page, 2);
        QCOMPARE(seen[2].answers[0].row, 3);
        QVERIFY(seen[4].answers.empty());
        // A reader may stop early.
        int visits = 0;
        QVERIFY(store->forEachRespondent(
            {}, [&](const StoredRespondent &, const std::vector<results::Answer> &) { return ++visits < 2; }, &error));
        QCOMPARE(visits, 2);
    }
}

void TestStore::storedForResearchers()
{
    FETCH_STORE(where, store);
    QString error;
    QVERIFY(store->begin(&error));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    IncomingFile f = file(QStringLiteral("14050934.dat"), {{1, 2, QStringLiteral("1")}}, 36, 8, 23);
    store->add(f);
    QVERIFY(store->commit(&error));
    const QString db = where.location();
    QCOMPARE(one(db, "SELECT start_date FROM respondent"), QStringLiteral("2010-03-05"));
    QCOMPARE(one(db, "SELECT sha256 FROM respondent"), f.sha256);
    QCOMPARE(one(db, "SELECT age_code || ' ' || territory || ' ' || survey FROM respondent"),
             QStringLiteral("23 8 36"));
    // A query joining the catalogue, as a researcher would write it.
    QCOMPARE(one(db, "SELECT t.name FROM respondent r JOIN territory t ON t.number = r.territory"),
             start::territoryName(8));
    QCOMPARE(one(db, "SELECT q.text FROM answer a JOIN respondent r ON r.id = a.respondent"
                     " JOIN question q ON q.survey = r.survey AND q.page = a.page"),
             collect::survey(36)->pages.front().text);

    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), std::size_t(1));
    const StoredRespondent &r = all[0].respondent;
    QCOMPARE(r.startDate, QDate(2010, 3, 5));
    QCOMPARE(r.ageCode, 23);
    QCOMPARE(r.collectedAt.timeSpec(), Qt::UTC);
    QVERIFY2(r.collectedAt >= before && r.collectedAt <= QDateTime::currentDateTimeUtc().addSecs(1),
             qPrintable(r.collectedAt.toString(Qt::ISODate)));
    if (where.backend() == teststore::Sqlite) {
        const QString text = one(db, "SELECT collected_at FROM respondent");
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(text).hasMatch(),
            qPrintable(text));
        QCOMPARE(one(db, "PRAGMA journal_mode"), QStringLiteral("wal"));
    } else {
        QCOMPARE(one(db, "SELECT pg_typeof(start_date)::text || ' ' || pg_typeof(collected_at)::text FROM respondent"),
                 QStringLiteral("date timestamp with time zone"));
        // To the second, as the reader gives it.
        QCOMPARE(one(db, "SELECT to_char(collected_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US')"
                         " FROM respondent"),
                 r.collectedAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000")));
    }
}

// The child of killedMidBatchLeavesTheCommitted: one batch committed, a second one added and
// left open, then waits to be killed.
int childKilledMidBatch(const QString &location)
{
    QString error;
    std::unique_ptr<Store> store = Store::open(location, &error);
    if (!store || !store->begin(&error))
        return 1;
    for (int i = 0; i < 3; ++i)
        store->add(ticks(QStringLiteral("first%1.dat").arg(i)));
    if (!store->commit(&error) || !store->begin(&error))
        return 1;
    // Enough that part of it has reached the database before the kill.
    const QString text(2000, QLatin1Char('x'));
    for (int i = 0; i < 400; ++i)
        store->add(file(QStringLiteral("second%1.dat").arg(i), {{1, 1, QStringLiteral("1")}, {45, 1, text}}));
    std::printf("ready\n");
    std::fflush(stdout);
    QThread::sleep(60);
    return 2;
}

void TestStore::killedMidBatchLeavesTheCommitted()
{
    FETCH_LOCATION(where);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child-killed-mid-batch"), where.location()});
    QVERIFY(child.waitForStarted(120000));
    QVERIFY2(child.waitForReadyRead(60000) && child.readAllStandardOutput().startsWith("ready"),
             qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    child.kill(); // SIGKILL: no destructor, no rollback of its own
    QVERIFY(child.waitForFinished());

    OPEN_STORE(store, where.location());
    QString error;
    QCOMPARE(store->respondentCount({}, &error), 3);
    QCOMPARE(one(where.location(), "SELECT count(*) FROM answer"), QStringLiteral("9"));
    // Run again: the lost batch goes in whole.
    std::vector<IncomingFile> rerun{ticks(QStringLiteral("first0.dat"))};
    for (int i = 0; i < 400; ++i)
        rerun.push_back(file(QStringLiteral("second%1.dat").arg(i),
                             {{1, 1, QStringLiteral("1")}, {45, 1, QString(2000, QLatin1Char('x'))}}));
    QCOMPARE(batchOf(*store, rerun), Made(400, 1));
    QCOMPARE(store->respondentCount({}, &error), 403);
}

void TestStore::reopenedStoreKeepsEverything()
{
    FETCH_LOCATION(where);
    QString error;
    {
        OPEN_STORE(store, where.location());
        QVERIFY(store->begin(&error));
        store->add(ticks(QStringLiteral("1.dat")));
        QVERIFY(store->commit(&error));
    }
    const QString questions = one(where.location(), "SELECT count(*) FROM question");
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<Store> again = Store::open(where.location(), &error);
        QVERIFY2(again, qPrintable(error));
        QCOMPARE(again->respondentCount({}, &error), 1);
        QCOMPARE(batchOf(*again, {ticks(QStringLiteral("1.dat"))}), Made(0, 1));
    }
    QCOMPARE(one(where.location(), "SELECT count(*) FROM question"), questions);
    QCOMPARE(one(where.location(), "SELECT count(*) FROM survey"), QString::number(collect::surveys().size()));

    // Two stores open on one location at once: the second waits for the first's batch.
    std::unique_ptr<Store> first = Store::open(where.location(), &error);
    std::unique_ptr<Store> second = Store::open(where.location(), &error);
    QVERIFY2(first && second, qPrintable(error));
    QVERIFY(first->begin(&error));
    first->add(ticks(QStringLiteral("2.dat")));
    QVERIFY(first->commit(&error));
    QCOMPARE(batchOf(*second, {ticks(QStringLiteral("2.dat"))}), Made(0, 1));
    QCOMPARE(second->respondentCount({}, &error), 2);
}

void TestStore::racingCollectorsStoreOnce()
{
    // Two collectors on one store find the same file at once: it is stored once, by the batch
    // that commits first (in SQLite the second batch waits for the first's commit; in
    // PostgreSQL both go on, and the second to commit finds the file stored), and each keeps
    // the rest of its batch.
    FETCH_LOCATION(where);
    QString error;
    std::unique_ptr<Store> a = Store::open(where.location(), &error);
    std::unique_ptr<Store> b = Store::open(where.location(), &error);
    QVERIFY2(a && b, qPrintable(error));
    QVERIFY(a->begin(&error));
    QCOMPARE(a->add(ticks(QStringLiteral("same.dat"))), Store::Added::New);
    QCOMPARE(a->add(ticks(QStringLiteral("a.dat"))), Store::Added::New);

    QAtomicInt started;
    Made second;
    std::thread other([&] {
        started.storeRelease(1);
        second = batchOf(*b, {ticks(QStringLiteral("same.dat")), ticks(QStringLiteral("b.dat"))});
    });
    while (!started.loadAcquire())
        QThread::yieldCurrentThread();
    QThread::msleep(300); // the other batch is waiting for this one now, or done
    QVERIFY2(a->commit(&error), qPrintable(error));
    const Made first(2 - a->foundAtCommit(), a->foundAtCommit());
    other.join();
    QCOMPARE(first.first + second.first, 3);
    QCOMPARE(first.second + second.second, 1);
    if (where.backend() == teststore::Sqlite)
        QCOMPARE(second, Made(1, 1));
    QCOMPARE(a->respondentCount({}, &error), 3);
    QCOMPARE(one(where.location(), "SELECT count(*) FROM answer"), QStringLiteral("9"));

    // And the first sees what the second stored.
    QCOMPARE(batchOf(*a, {ticks(QStringLiteral("b.dat")), ticks(QStringLiteral("c.dat"))}), Made(1, 1));
}

// A block of files given at once is decided as one file after another would be: stored
// by an earlier batch, by another collector, earlier in this batch or earlier in the block
// is already collected; the rest is new, and only it is stored.
void TestStore::blockOfFilesAskedAtOnce()
{
    FETCH_STORE(where, store);
    QString error;
    std::unique_ptr<Store> other = Store::open(where.location(), &error);
    QVERIFY2(other, qPrintable(error));
    QVERIFY(store->begin(&error));
    QCOMPARE(store->add(ticks(QStringLiteral("earlier.dat"))), Store::Added::New);
    QVERIFY2(store->commit(&error), qPrintable(error));
    QVERIFY(other->begin(&error));
    QCOMPARE(other->add(ticks(QStringLiteral("other.dat"))), Store::Added::New);
    QVERIFY2(other->commit(&error), qPrintable(error));

    QVERIFY(store->begin(&error));
    QCOMPARE(store->add(ticks(QStringLiteral("batch.dat"))), Store::Added::New);
    std::vector<IncomingFile> block;
    for (const char *name : {"new1.dat", "earlier.dat", "other.dat", "batch.dat", "new2.dat", "new1.dat", "earlier.dat"})
        block.push_back(ticks(QString::fromLatin1(name)));
    block.push_back(ticks(QStringLiteral("new2.dat"), 36)); // same name, other bytes
    std::vector<Store::Added> added;
    store->addAll(block, added);
    using A = Store::Added;
    // Copies of files of this batch are known at once; files of earlier batches may be known
    // only at the commit.
    QCOMPARE(added.size(), block.size());
    for (std::size_t i : {0, 4, 7})
        QCOMPARE(added[i], A::New);
    for (std::size_t i : {3, 5})
        QCOMPARE(added[i], A::AlreadyCollected);
    std::size_t fresh = std::size_t(std::count(added.begin(), added.end(), A::New));
    // An empty block changes nothing; the batch goes on.
    store->addAll({}, added);
    QVERIFY(added.empty());
    QCOMPARE(store->add(ticks(QStringLiteral("new1.dat"))), Store::Added::AlreadyCollected);
    QVERIFY2(store->commit(&error), qPrintable(error));
    QCOMPARE(qint64(fresh) - store->foundAtCommit(), qint64(3));

    const std::vector<Seen> all = readAll(*store);
    QStringList names;
    for (const Seen &s : all) {
        names << s.respondent.fileName;
        QCOMPARE(s.answers.size(), std::size_t(3));
    }
    QCOMPARE(names, QString::fromLatin1("earlier.dat other.dat batch.dat new1.dat new2.dat new2.dat").split(QLatin1Char(' ')));
    QCOMPARE(one(where.location(), "SELECT count(*) FROM answer"), QStringLiteral("18"));
}

// Files asked about ahead (expect) are decided as any others: by what is stored when they
// are added, whatever was stored when they were asked about, before a commit or a rollback
// and another collector's batch.
void TestStore::filesExpectedAheadDecidedInTheirBatch()
{
    FETCH_LOCATION(where);
    QString error;
    std::unique_ptr<Store> a = Store::open(where.location(), &error);
    std::unique_ptr<Store> b = Store::open(where.location(), &error);
    QVERIFY2(a && b, qPrintable(error));
    const IncomingFile x = ticks(QStringLiteral("x.dat")), y = ticks(QStringLiteral("y.dat")),
                       z = ticks(QStringLiteral("z.dat")), w = ticks(QStringLiteral("w.dat")),
                       v = ticks(QStringLiteral("v.dat"));
    using A = Store::Added;
    std::vector<A> added;

    QVERIFY(a->begin(&error));
    a->expect({y.sha256, x.sha256});
    a->expect({y.sha256, w.sha256, z.sha256});
    a->addAll({y, x}, added);
    QVERIFY(added == std::vector<A>({A::New, A::New}));
    QVERIFY2(a->commit(&error), qPrintable(error)); // w and z asked about, not added
    QVERIFY(b->begin(&error));
    QCOMPARE(b->add(z), A::New);
    QVERIFY2(b->commit(&error), qPrintable(error));
    QVERIFY(a->begin(&error));
    a->addAll({y, w, z, x, w}, added);
    QCOMPARE(added.size(), std::size_t(5));
    QCOMPARE(added[1], A::New);
    QCOMPARE(added[4], A::AlreadyCollected);
    a->expect({v.sha256});
    a->rollback();
    QVERIFY(b->begin(&error));
    QCOMPARE(b->add(v), A::New);
    QVERIFY2(b->commit(&error), qPrintable(error));
    QCOMPARE(batchOf(*a, {v, w}), Made(1, 1));

    QCOMPARE(a->respondentCount({}, &error), 5);
    QCOMPARE(one(where.location(), "SELECT count(DISTINCT sha256) FROM respondent"), QStringLiteral("5"));
}

void TestStore::foreignSqliteFileRefusedUntouched_data()
{
    QTest::addColumn<QByteArray>("setup"); // SQL run on a new SQLite file, or "text:" and the file's bytes
    QTest::addColumn<QString>("reason");
    QTest::newRow("a text file") << QByteArray("text:05.03.2010\r\n34\r\n")
                                 << QStringLiteral("не является базой данных SQLite");
    QTest::newRow("another program's database")
        << QByteArray("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes VALUES (1, 'x');")
        << QStringLiteral("другой программы");
    QTest::newRow("a newer store") << QByteArray(
        "PRAGMA application_id = 1448300626; PRAGMA user_version = 99; CREATE TABLE respondent (id INTEGER);")
                                   << QStringLiteral("более новой версией");
}

void TestStore::foreignSqliteFileRefusedUntouched()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("other.db"));
    if (setup.startsWith("text:")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(setup.mid(5));
    } else {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, setup.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    QString error;
    QVERIFY(!Store::open(path, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("other.db")});

    // Nor a folder where the file should be.
    QVERIFY(!Store::open(dir.path(), &error));
    QVERIFY2(error.contains(QStringLiteral("папка")), qPrintable(error));
}

void TestStore::foreignPostgresDatabaseRefused_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another program's tables") << QByteArray(
        "CREATE TABLE respondent (id integer PRIMARY KEY, name text); INSERT INTO respondent VALUES (1, 'x');")
                                              << QStringLiteral("другая программа");
    QTest::newRow("a newer store") << QByteArray(
        "CREATE TABLE vespra_meta (key text PRIMARY KEY, value text NOT NULL);"
        " INSERT INTO vespra_meta VALUES ('application', 'vespra-collect'), ('schema_version', '99');")
                                   << QStringLiteral("более новой версией");
}

void TestStore::foreignPostgresDatabaseRefused()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, reason);
    teststore::Location where(teststore::Postgres);
    if (!where.ok())
        QFAIL(qPrintable(where.reason()));
    QVERIFY(teststore::query(where.location(), setup).isEmpty());
    const QString tables =
        one(where.location(),
            "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'");
    QString error;
    QVERIFY(!Store::open(where.location(), &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(one(where.location(),
                 "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'"),
             tables);
}

void TestStore::passwordNeverShown_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user and password") << QStringLiteral("postgresql://ivanova:S3cr%40t!@db.region.ru:5433/results")
                                       << QStringLiteral("postgresql://ivanova@db.region.ru:5433/results");
    QTest::newRow("password parameter") << QStringLiteral(
        "postgres://db.region.ru/results?user=ivanova&password=S3cr%40t!&sslmode=require")
                                        << QStringLiteral("postgresql://ivanova@db.region.ru/results");
    QTest::newRow("socket") << QStringLiteral("postgresql:///results?host=/run/postgresql&password=S3cr%40t!")
                            << QStringLiteral("postgresql:///results?host=/run/postgresql");
    QTest::newRow("not a valid URI") << QStringLiteral("postgresql://ivanova:S3cr@t!@db.region.ru:port/results")
                                     << QStringLiteral("postgresql://…");
}

void TestStore::passwordNeverShown()
{
    QFETCH(QString, uri);
    QFETCH(QString, shown);
    QCOMPARE(collect::PgStore::displayUri(uri), shown);
}

void TestStore::passwordNotInConnectionErrors()
{
    // A server that is not there, and a URI libpq cannot read: the reason names the place
    // but never the password, in any of its forms.
    const QString password = QStringLiteral("S3cr@t!");
    const QStringList uris = {
        QStringLiteral("postgresql://ivanova:S3cr%40t!@localhost:1/results?connect_timeout=2"),
        QStringLiteral("postgresql://ivanova:S3cr@t!@localhost:port/results"),
        QStringLiteral("postgresql:///results?host=/nonexistent&password=S3cr%40t!"),
    };
    for (const QString &uri : uris) {
        QString error;
        QVERIFY(!Store::open(uri, &error));
        QVERIFY2(!error.isEmpty(), qPrintable(uri));
        QVERIFY2(!error.contains(password) && !error.contains(QStringLiteral("S3cr%40t"))
                     && !error.contains(QStringLiteral("S3cr")),
                 qPrintable(error));
    }

    // A password the server ignores (trust on its socket): the store shows none.
    QString reason;
    QString uri = teststore::postgresUri(QStringLiteral("postgres"), &reason);
    if (uri.isEmpty())
        QFAIL(qPrintable(reason));
    teststore::Location where(teststore::Postgres);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    const QString withPassword = where.location() + QStringLiteral("&password=S3cr%40t!");
    QString error;
    std::unique_ptr<Store> store = Store::open(withPassword, &error);
    QVERIFY2(store, qPrintable(error));
    QVERIFY2(!store->displayLocation().contains(QStringLiteral("S3cr")), qPrintable(store->displayLocation()));
    QVERIFY2(store->displayLocation().contains(QStringLiteral("/vespra_")), qPrintable(store->displayLocation()));
}

// A store as the version before schema 2 wrote it (the tables are the same; only what the
// identity means changed): each copy of a file its own respondent, identified by the hash of
// its bytes, and a UTF-8 copy's free texts read as Windows-1251. Opened by this version, it
// holds each respondent once, with the identity of the canonical form and the texts as typed.
void TestStore::storeOfVersionOneUpgraded()
{
    FETCH_LOCATION(where);
    // A generated file with a free text beyond ASCII: the original, its LF copy and its UTF-8
    // copy, and another respondent.
    testgen::ResultsGenerator generator(17);
    testgen::Generated original;
    for (;;) {
        original = generator.next();
        const QString all = cp1251::decode(original.bytes);
        if (std::any_of(all.begin(), all.end(), [](QChar c) { return c.unicode() >= 0x400; }))
            break;
    }
    const testgen::Generated other = generator.next();
    const auto oldFile = [](const QByteArray &bytes, results::ParsedFile parsed, const QString &name) {
        IncomingFile f;
        f.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        f.fileName = name;
        f.source = QStringLiteral("/media/stick/") + name;
        f.parsed = std::move(parsed);
        return f;
    };
    const QByteArray utf8Bytes = cp1251::decode(original.bytes).toUtf8();
    results::ParsedFile garbled = original.parsed;
    for (results::Answer &a : garbled.answers)
        a.value = cp1251::decode(a.value.toUtf8());
    {
        OPEN_STORE(store, where.location());
        QString error;
        QVERIFY2(store->begin(&error), qPrintable(error));
        QCOMPARE(store->add(oldFile(utf8Bytes, garbled, QStringLiteral("utf8.dat"))), Store::Added::New);
        QCOMPARE(store->add(oldFile(original.bytes, original.parsed, QStringLiteral("original.dat"))),
                 Store::Added::New);
        QCOMPARE(store->add(oldFile(QByteArray(original.bytes).replace("\r\n", "\n"), original.parsed,
                                    QStringLiteral("lf.dat"))),
                 Store::Added::New);
        QCOMPARE(store->add(oldFile(other.bytes, other.parsed, QStringLiteral("other.dat"))), Store::Added::New);
        QVERIFY2(store->commit(&error), qPrintable(error));
    }
    const QByteArray back = where.backend() == teststore::Sqlite
                                ? QByteArray("PRAGMA user_version = 1")
                                : QByteArray("UPDATE vespra_meta SET value = '1' WHERE key = 'schema_version'");
    QCOMPARE(teststore::toSchemaTwo(where.location()), QList<QStringList>());
    QCOMPARE(teststore::query(where.location(), "ALTER TABLE question DROP COLUMN theme"), QList<QStringList>());
    QCOMPARE(teststore::query(where.location(), back), QList<QStringList>());
    QCOMPARE(one(where.location(), "SELECT count(*) FROM respondent"), QStringLiteral("4"));

    QString openError;
    Told told;
    std::unique_ptr<Store> store = openTelling(where.location(), told, &openError);
    QVERIFY2(store, qPrintable(openError));
    QCOMPARE(told, (Told{{1, collect::catalogue_rows::SchemaVersion}}));
    QCOMPARE(one(where.location(), where.backend() == teststore::Sqlite
                                       ? QByteArray("PRAGMA user_version")
                                       : QByteArray("SELECT value FROM vespra_meta WHERE key = 'schema_version'")),
             QString::number(collect::catalogue_rows::SchemaVersion));
    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), std::size_t(2));
    // The first collected of the three copies stays, its texts as the respondent typed them.
    QCOMPARE(all[0].respondent.fileName, QStringLiteral("utf8.dat"));
    QCOMPARE(all[0].respondent.sha256, results::identityOf(original.bytes));
    QCOMPARE(all[0].answers.size(), original.parsed.answers.size());
    for (std::size_t i = 0; i < all[0].answers.size(); ++i)
        QCOMPARE(all[0].answers[i].value, original.parsed.answers[i].value);
    QCOMPARE(all[1].respondent.fileName, QStringLiteral("other.dat"));
    QCOMPARE(all[1].respondent.sha256, results::identityOf(other.bytes));
    QCOMPARE(one(where.location(), "SELECT count(*) FROM answer"),
             QString::number(original.parsed.answers.size() + other.parsed.answers.size()));

    // Any copy collected now is the respondent already there.
    const results::ReadOutcome lf =
        results::readResults(QByteArray(utf8Bytes).replace("\r\n", "\n"), collect::shapeLookup());
    QVERIFY2(lf.ok, qPrintable(lf.reason));
    IncomingFile again;
    again.sha256 = lf.sha256;
    again.fileName = QStringLiteral("again.dat");
    again.source = QStringLiteral("/media/stick/again.dat");
    again.parsed = lf.file;
    QCOMPARE(batchOf(*store, {again}), Made(0, 1));
}

// A store of schema 2 kept the answers in a table of their own. Opened now, every answer is
// in its respondent's row, read back exactly, and the long form the researchers' queries use
// is a view of the same name with the same rows.
void TestStore::storeOfVersionTwoUpgraded()
{
    FETCH_LOCATION(where);
    const QString db = where.location();
    std::vector<IncomingFile> files = {
        file(QStringLiteral("1.dat"),
             {{1, 2, QStringLiteral("1")},
              {2, 1, QStringLiteral("3")},
              {45, 1, QStringLiteral("\"кавычки\", C:\\школа\\n и\tтабуляция")}}),
        file(QStringLiteral("2.dat"), {}),
        file(QStringLiteral("3.dat"), {{1, 1, QStringLiteral("1")}, {45, 1, QStringLiteral("№ «» — ё")}}, 34, 12),
    };
    // Who opens a store is told of an upgrade once, before it starts, and never of a new or a
    // current store.
    const QByteArray schemaVersion = where.backend() == teststore::Sqlite
                                         ? QByteArray("PRAGMA user_version")
                                         : QByteArray("SELECT value FROM vespra_meta WHERE key = 'schema_version'");
    std::vector<std::pair<int, int>> told;
    QStringList versionWhenTold;
    const collect::UpgradeNotice notice = [&](int from, int to) {
        told.emplace_back(from, to);
        versionWhenTold << one(db, schemaVersion);
    };
    {
        QString openError;
        std::unique_ptr<collect::Store> store = collect::Store::open(db, &openError, notice);
        QVERIFY2(store, qPrintable(openError));
        QString error;
        QVERIFY2(store->begin(&error), qPrintable(error));
        for (const IncomingFile &f : files)
            QCOMPARE(store->add(f), Store::Added::New);
        QVERIFY2(store->commit(&error), qPrintable(error));
    }
    {
        QString openError;
        QVERIFY2(collect::Store::open(db, &openError, notice), qPrintable(openError));
    }
    QCOMPARE(told, (std::vector<std::pair<int, int>>{}));
    QCOMPARE(teststore::toSchemaTwo(db), QList<QStringList>());
    const QByteArray kindOfAnswer = where.backend() == teststore::Sqlite
                                        ? "SELECT type FROM sqlite_schema WHERE name = 'answer'"
                                        : "SELECT CASE WHEN to_regclass('answer') IN (SELECT 'answer'::regclass FROM "
                                          "pg_views WHERE viewname = 'answer') THEN 'view' ELSE 'table' END";
    QCOMPARE(one(db, kindOfAnswer), QStringLiteral("table"));
    const QByteArray longForm = "SELECT a.respondent, a.page, a.row, a.value FROM answer a"
                                " ORDER BY a.respondent, a.page, a.row";
    const QList<QStringList> before = teststore::query(db, longForm);
    QCOMPARE(before.size(), 5);

    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(db, &openError, notice);
    QVERIFY2(store, qPrintable(openError));
    QCOMPARE(told, (std::vector<std::pair<int, int>>{{2, collect::catalogue_rows::SchemaVersion}}));
    QCOMPARE(versionWhenTold, QStringList{QStringLiteral("2")});
    QCOMPARE(one(db, schemaVersion), QString::number(collect::catalogue_rows::SchemaVersion));
    {
        QString againError;
        QVERIFY2(collect::Store::open(db, &againError, notice), qPrintable(againError));
    }
    QCOMPARE(told.size(), std::size_t(1));
    QCOMPARE(one(db, kindOfAnswer), QStringLiteral("view"));
    QCOMPARE(teststore::query(db, longForm), before);
    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        QCOMPARE(all[i].respondent.sha256, files[i].sha256);
        QCOMPARE(all[i].answers.size(), files[i].parsed.answers.size());
        for (std::size_t j = 0; j < files[i].parsed.answers.size(); ++j) {
            QCOMPARE(all[i].answers[j].page, files[i].parsed.answers[j].page);
            QCOMPARE(all[i].answers[j].row, files[i].parsed.answers[j].row);
            QCOMPARE(all[i].answers[j].value, files[i].parsed.answers[j].value);
        }
    }
    // A researcher's count by territory, on the long form.
    QCOMPARE(teststore::query(db, "SELECT r.territory, count(*) FROM answer a JOIN respondent r ON r.id = a.respondent"
                                  " WHERE a.page = 1 GROUP BY r.territory ORDER BY r.territory"),
             (QList<QStringList>{{QStringLiteral("8"), QStringLiteral("1")}, {QStringLiteral("12"), QStringLiteral("1")}}));
    // And the store takes new files as before.
    QCOMPARE(batchOf(*store, {ticks(QStringLiteral("4.dat")), files[0]}), Made(1, 1));
    QCOMPARE(one(db, "SELECT count(*) FROM answer"), QStringLiteral("8"));
}

// A store of version 3 knew respondents by the whole 64-digit hash. Upgraded, every respondent
// has its key, the earlier of two whose hashes share their first 16 digits keeps it, and copies
// of either are still known.
void TestStore::storeOfVersionThreeUpgraded()
{
    FETCH_LOCATION(where);
    const QString db = where.location();
    std::vector<IncomingFile> files = {ticks(QStringLiteral("1.dat")), ticks(QStringLiteral("2.dat"), 36),
                                       ticks(QStringLiteral("3.dat"), 34, 12)};
    {
        OPEN_STORE(store, db);
        QString error;
        QVERIFY2(store->begin(&error), qPrintable(error));
        for (const IncomingFile &f : files)
            QCOMPARE(store->add(f), Store::Added::New);
        QVERIFY2(store->commit(&error), qPrintable(error));
    }
    QCOMPARE(teststore::toSchemaThree(db), QList<QStringList>());
    // The third respondent's hash made to begin as the first one's does.
    QCOMPARE(teststore::query(db, "UPDATE respondent SET sha256 = substr('" + files[0].sha256.toLatin1()
                                      + "', 1, 16) || substr(sha256, 17) WHERE id = 3"),
             QList<QStringList>());
    files[2].sha256 = files[0].sha256.left(16) + files[2].sha256.mid(16);
    QCOMPARE(one(db, "SELECT count(*) FROM respondent WHERE sha256 = '" + files[2].sha256.toLatin1() + "'"),
             QStringLiteral("1"));

    Told told;
    QString openError;
    std::unique_ptr<Store> store = openTelling(db, told, &openError);
    QVERIFY2(store, qPrintable(openError));
    QCOMPARE(told, (Told{{3, collect::catalogue_rows::SchemaVersion}}));
    QCOMPARE(teststore::query(db, "SELECT id, hash_key FROM respondent ORDER BY id"),
             (QList<QStringList>{{QStringLiteral("1"), QString::number(collect::hashKey(files[0].sha256))},
                                 {QStringLiteral("2"), QString::number(collect::hashKey(files[1].sha256))},
                                 {QStringLiteral("3"), QString()}}));
    // The indexes of a new store, not those of version 3.
    QCOMPARE(respondentIndexes(where), newIndexes(where.backend()));
    if (where.backend() == teststore::Sqlite)
        QCOMPARE(teststore::query(db, "SELECT respondent, hash_key FROM respondent_key ORDER BY respondent"),
                 (QList<QStringList>{{QStringLiteral("1"), QString::number(collect::hashKey(files[0].sha256))},
                                     {QStringLiteral("2"), QString::number(collect::hashKey(files[1].sha256))}}));
    QString error;
    std::vector<IncomingFile> copies = files;
    copies.push_back(ticks(QStringLiteral("4.dat")));
    QCOMPARE(batchOf(*store, copies), Made(1, 3));
    QCOMPARE(store->respondentCount({}, &error), 4);
    // The answers' long form and the header stay as they were.
    QCOMPARE(one(db, "SELECT count(*) FROM answer"), QStringLiteral("12"));
    const std::vector<Seen> all = readAll(*store);
    QCOMPARE(all.size(), std::size_t(4));
    QCOMPARE(all[1].respondent.survey, 36);
    QCOMPARE(all[2].respondent.territory, 12);
    QCOMPARE(all[2].respondent.sha256, files[2].sha256);
}

// A store of version 4 kept SQLite's keys in an index of the respondents' table. Upgraded, the
// key table holds them, the respondent without a key stays so, and copies are still known.
void TestStore::storeOfVersionFourUpgraded()
{
    FETCH_LOCATION(where);
    const QString db = where.location();
    const IncomingFile first = ticks(QStringLiteral("1.dat"));
    IncomingFile twin = ticks(QStringLiteral("2.dat"), 36);
    twin.sha256 = first.sha256.left(16) + twin.sha256.mid(16);
    const IncomingFile other = ticks(QStringLiteral("3.dat"), 34, 12);
    {
        OPEN_STORE(store, db);
        QCOMPARE(batchOf(*store, {first}), Made(1, 0));
        QCOMPARE(batchOf(*store, {twin, other}), Made(2, 0));
    }
    QCOMPARE(teststore::toSchemaFour(db), QList<QStringList>());

    Told told;
    QString openError;
    std::unique_ptr<Store> store = openTelling(db, told, &openError);
    QVERIFY2(store, qPrintable(openError));
    QCOMPARE(told, (Told{{4, collect::catalogue_rows::SchemaVersion}}));
    QCOMPARE(teststore::query(db, "SELECT id, hash_key FROM respondent ORDER BY id"),
             (QList<QStringList>{{QStringLiteral("1"), QString::number(collect::hashKey(first.sha256))},
                                 {QStringLiteral("2"), QString()},
                                 {QStringLiteral("3"), QString::number(collect::hashKey(other.sha256))}}));
    QCOMPARE(respondentIndexes(where), newIndexes(where.backend()));
    if (where.backend() == teststore::Sqlite)
        QCOMPARE(teststore::query(db, "SELECT hash_key, respondent FROM respondent_key ORDER BY respondent"),
                 (QList<QStringList>{{QString::number(collect::hashKey(first.sha256)), QStringLiteral("1")},
                                     {QString::number(collect::hashKey(other.sha256)), QStringLiteral("3")}}));
    QCOMPARE(batchOf(*store, {other, twin, first, ticks(QStringLiteral("4.dat"))}), Made(1, 3));
    QString error;
    QCOMPARE(store->respondentCount({}, &error), 4);
}

// A store of version 5 knew a respondent by the content alone: each stored name gets its eight
// digits, and another file of the same answers at another moment is a respondent of its own.
void TestStore::storeOfVersionFiveUpgraded()
{
    FETCH_LOCATION(where);
    const QString db = where.location();
    const IncomingFile own = ticks(QStringLiteral("04101530.dat"));
    const IncomingFile renamed = ticks(QStringLiteral("Иванов.dat"));
    const IncomingFile copy = ticks(QStringLiteral("14050934 - копия.dat"));
    {
        OPEN_STORE(store, db);
        QCOMPARE(batchOf(*store, {own, renamed, copy}), Made(3, 0));
    }
    QCOMPARE(teststore::toSchemaFive(db), QList<QStringList>());

    Told told;
    QString openError;
    std::unique_ptr<Store> store = openTelling(db, told, &openError);
    QVERIFY2(store, qPrintable(openError));
    QCOMPARE(told, (Told{{5, collect::catalogue_rows::SchemaVersion}}));
    QCOMPARE(teststore::query(db, "SELECT file_name, moment FROM respondent ORDER BY id"),
             (QList<QStringList>{{own.fileName, QStringLiteral("04101530")},
                                 {renamed.fileName, QString()},
                                 {copy.fileName, QStringLiteral("14050934")}}));
    QCOMPARE(respondentIndexes(where), newIndexes(where.backend()));
    IncomingFile twin = ticks(QStringLiteral("04101712.dat"));
    twin.sha256 = own.sha256;
    IncomingFile original = ticks(QStringLiteral("14050934.dat"));
    original.sha256 = copy.sha256;
    QCOMPARE(batchOf(*store, {own, twin, original}), Made(1, 2));
    QCOMPARE(teststore::query(db, "SELECT file_name FROM respondent ORDER BY id"),
             (QList<QStringList>{{own.fileName}, {renamed.fileName}, {original.fileName}, {twin.fileName}}));
}

void TestStore::hashKeyOfHash_data()
{
    QTest::addColumn<QString>("sha256");
    QTest::addColumn<qint64>("key");
    const QString tail = QString(48, QLatin1Char('f'));
    QTest::newRow("zero") << QString(16, QLatin1Char('0')) + tail << qint64(0);
    QTest::newRow("one") << QStringLiteral("0000000000000001") + tail << qint64(1);
    QTest::newRow("first byte highest") << QStringLiteral("0100000000000000") + tail << (qint64(1) << 56);
    QTest::newRow("highest positive") << QStringLiteral("7fffffffffffffff") + tail
                                      << std::numeric_limits<qint64>::max();
    QTest::newRow("top bit: negative") << QStringLiteral("8000000000000000") + tail
                                       << std::numeric_limits<qint64>::min();
    QTest::newRow("all ones") << QString(64, QLatin1Char('f')) << qint64(-1);
    QTest::newRow("digits beyond the sixteenth ignored")
        << QStringLiteral("0123456789abcdef") + QString(48, QLatin1Char('0')) << qint64(0x0123456789abcdefLL);
}

// The key as the stores and a researcher's SQL compute it (PostgreSQL:
// ('x' || substr(sha256, 1, 16))::bit(64)::bigint).
void TestStore::hashKeyOfHash()
{
    QFETCH(QString, sha256);
    QFETCH(qint64, key);
    QCOMPARE(collect::hashKey(sha256), key);
}

// Two different files whose hashes share their first 16 digits are two respondents, and a copy
// of either is known as already collected, in the batch and after it.
void TestStore::keyTakenByAnotherHash()
{
    FETCH_LOCATION(where);
    const QString db = where.location();
    OPEN_STORE(store, db);
    const IncomingFile first = ticks(QStringLiteral("1.dat"));
    IncomingFile twin = ticks(QStringLiteral("2.dat"), 36);
    twin.sha256 = first.sha256.left(16) + twin.sha256.mid(16);
    QVERIFY(twin.sha256 != first.sha256);
    IncomingFile another = ticks(QStringLiteral("3.dat"), 34, 12);
    another.sha256 = first.sha256.left(16) + another.sha256.mid(16);

    QString error;
    QVERIFY2(store->begin(&error), qPrintable(error));
    QCOMPARE(store->add(first), Store::Added::New);
    QCOMPARE(store->add(twin), Store::Added::New);
    QCOMPARE(store->add(twin), Store::Added::AlreadyCollected);
    QCOMPARE(store->add(first), Store::Added::AlreadyCollected);
    QVERIFY2(store->commit(&error), qPrintable(error));

    // Later batches.
    QCOMPARE(batchOf(*store, {twin}), Made(0, 1));
    QCOMPARE(batchOf(*store, {first}), Made(0, 1));
    QCOMPARE(batchOf(*store, {twin, first}), Made(0, 2));
    QVERIFY2(store->begin(&error), qPrintable(error));
    std::vector<Store::Added> added;
    store->addAll({twin, another, first, another}, added);
    QCOMPARE(added, (std::vector<Store::Added>{Store::Added::AlreadyCollected, Store::Added::New,
                                               Store::Added::AlreadyCollected, Store::Added::AlreadyCollected}));
    QVERIFY2(store->commit(&error), qPrintable(error));

    QCOMPARE(store->respondentCount({}, &error), 3);
    QCOMPARE(teststore::query(db, "SELECT sha256, hash_key FROM respondent ORDER BY id"),
             (QList<QStringList>{{first.sha256, QString::number(collect::hashKey(first.sha256))},
                                 {twin.sha256, QString()},
                                 {another.sha256, QString()}}));
    // The database itself refuses a second row of a hash without a key, and a second holder of
    // a key (in SQLite the key table holds them, in PostgreSQL the respondents' table).
    const auto secondRow = [&db](const IncomingFile &f) {
        return teststore::query(
                   db, "INSERT INTO respondent (sha256, file_name, source, survey, start_date, age_code, territory,"
                       " collected_at, answers, hash_key) SELECT sha256, file_name, source, survey, start_date,"
                       " age_code, territory, collected_at, answers, hash_key FROM respondent WHERE sha256 = '"
                           + f.sha256.toLatin1() + "'")
            .value(0)
            .value(0);
    };
    QCOMPARE(secondRow(twin), QStringLiteral("ERROR"));
    if (where.backend() == teststore::Sqlite)
        QCOMPARE(teststore::query(db, "INSERT INTO respondent_key (hash_key, respondent) SELECT hash_key, id"
                                      " FROM respondent WHERE hash_key IS NOT NULL")
                     .value(0)
                     .value(0),
                 QStringLiteral("ERROR"));
    else
        QCOMPARE(secondRow(first), QStringLiteral("ERROR"));
    QCOMPARE(store->respondentCount({}, &error), 3);

    // With the key's holder deleted by hand, the key is free again, yet a copy of a file stored
    // without a key is still known.
    QCOMPARE(teststore::query(db, "DELETE FROM respondent WHERE id = 1"), QList<QStringList>());
    QVERIFY2(store->begin(&error), qPrintable(error));
    store->addAll({twin, another, first}, added);
    QCOMPARE(added, (std::vector<Store::Added>{Store::Added::AlreadyCollected, Store::Added::AlreadyCollected,
                                               Store::Added::New}));
    QVERIFY2(store->commit(&error), qPrintable(error));
    QCOMPARE(store->respondentCount({}, &error), 3);
}

// Answers changed in the database by hand into something that is not the packed form stop the
// reading with the respondent named, never with answers made up.
void TestStore::answersChangedOutsideNamed()
{
    FETCH_STORE(where, store);
    QString error;
    QVERIFY2(store->begin(&error), qPrintable(error));
    QCOMPARE(store->add(ticks(QStringLiteral("1.dat"))), Store::Added::New);
    QCOMPARE(store->add(ticks(QStringLiteral("2.dat"))), Store::Added::New);
    QVERIFY2(store->commit(&error), qPrintable(error));
    const QString id = one(where.location(), "SELECT max(id) FROM respondent");
    QCOMPARE(teststore::query(where.location(), "UPDATE respondent SET answers = '[[1, 2, 3]]' WHERE id = " + id.toLatin1()),
             QList<QStringList>());
    int seen = 0;
    QVERIFY(!store->forEachRespondent(
        Selection{}, [&](const StoredRespondent &, const std::vector<results::Answer> &) { return ++seen > 0; },
        &error));
    QCOMPARE(seen, 1);
    QVERIFY2(error.contains(QStringLiteral("ответы респондента %1 не читаются").arg(id)), qPrintable(error));
}

void TestStore::readerStoppedMidStreamLeavesStoreUsable_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("unreadable"); // the second respondent's answers changed by hand
    for (const QString &backend : {teststore::Sqlite, teststore::Postgres}) {
        QTest::addRow("%s: the visitor stops", qPrintable(backend)) << backend << false;
        QTest::addRow("%s: answers that do not read", qPrintable(backend)) << backend << true;
    }
}

// A reading that ends after its first respondent, with megabytes of the store still to come
// (more than any buffer between the server and the program holds), leaves the store as
// usable as one read to its end: read again, counted, written to.
void TestStore::readerStoppedMidStreamLeavesStoreUsable()
{
    QFETCH(bool, unreadable);
    FETCH_STORE(where, store);
    QString error;
    constexpr int Files = 2000;
    const QString text(4000, QChar(0x0436)); // 8000 bytes of UTF-8 a respondent
    QVERIFY2(store->begin(&error), qPrintable(error));
    for (int i = 0; i < Files; ++i) {
        const int survey = i == 1 ? 36 : 34;
        QCOMPARE(store->add(file(QStringLiteral("%1.dat").arg(i),
                                 {{1, 1, QStringLiteral("1")}, {45, 1, text + QString::number(i)}}, survey)),
                 Store::Added::New);
    }
    QVERIFY2(store->commit(&error), qPrintable(error));
    const QString second = one(where.location(), "SELECT min(id) FROM respondent WHERE survey = 36");
    if (unreadable)
        teststore::query(where.location(), "UPDATE respondent SET answers = '{' WHERE id = " + second.toLatin1());

    for (int pass = 0; pass < 2; ++pass) {
        int visits = 0;
        error.clear();
        const bool ok = store->forEachRespondent(
            {}, [&](const StoredRespondent &, const std::vector<results::Answer> &) { return ++visits < 1 || unreadable; },
            &error);
        QCOMPARE(visits, 1);
        if (unreadable) {
            QVERIFY(!ok);
            QVERIFY2(error.contains(QStringLiteral("ответы респондента %1 не читаются").arg(second)), qPrintable(error));
        } else {
            QVERIFY2(ok, qPrintable(error));
        }
    }
    // Read again to the end (the respondents that do read), counted, and a new batch taken.
    const std::vector<Seen> rest = readAll(*store, Selection{{34}, 0});
    QCOMPARE(int(rest.size()), Files - 1);
    QCOMPARE(rest.back().answers.at(1).value, text + QString::number(Files - 1));
    QCOMPARE(store->respondentCount({}, &error), qint64(Files));
    QVERIFY2(store->begin(&error), qPrintable(error));
    QCOMPARE(store->add(ticks(QStringLiteral("new.dat"))), Store::Added::New);
    QVERIFY2(store->commit(&error), qPrintable(error));
    QCOMPARE(store->respondentCount({}, &error), qint64(Files + 1));
}

// docs/database.md's table of schema versions names every version the program knows, in order,
// each row begun with the title of its change, and its text the version the stores carry.
void TestStore::documentedSchemaVersions()
{
    QFile doc(QStringLiteral(VESPRA_SOURCE_DIR "/docs/database.md"));
    QVERIFY2(doc.open(QIODevice::ReadOnly), qPrintable(doc.fileName()));
    const QString text = QString::fromUtf8(doc.readAll());
    const qsizetype table = text.indexOf(QStringLiteral("\n## Schema versions\n"));
    QVERIFY2(table >= 0, "no section \"Schema versions\"");
    const qsizetype next = text.indexOf(QStringLiteral("\n## "), table + 1);
    const QString section = text.mid(table, next < 0 ? -1 : next - table);
    QStringList documented;
    QRegularExpressionMatchIterator rows =
        QRegularExpression(QStringLiteral("^\\| (\\d+) \\| ([^|:]*)[:|]"), QRegularExpression::MultilineOption)
            .globalMatch(section);
    while (rows.hasNext()) {
        const QRegularExpressionMatch row = rows.next();
        documented << row.captured(1) + QLatin1Char(' ') + row.captured(2).trimmed();
    }
    QStringList known;
    for (const collect::catalogue_rows::SchemaStep &step : collect::catalogue_rows::SchemaSteps)
        known << QString::number(step.version) + QLatin1Char(' ') + QString::fromUtf8(step.title);
    QCOMPARE(documented, known);
    const QString carried = QString::number(collect::catalogue_rows::SchemaVersion);
    QVERIFY(text.contains(QStringLiteral("`PRAGMA user_version`\n  ") + carried + QLatin1Char(';')));
    QVERIFY(text.contains(QStringLiteral("`schema_version` = ") + carried + QLatin1Char(')')));
}

// The queries the database's documentation gives the researchers run on both stores and
// count what was stored.
void TestStore::documentedQueriesAnswer()
{
    QFile doc(QStringLiteral(VESPRA_SOURCE_DIR "/docs/database.md"));
    QVERIFY2(doc.open(QIODevice::ReadOnly), qPrintable(doc.fileName()));
    const QString text = QString::fromUtf8(doc.readAll());
    QStringList queries;
    QRegularExpressionMatchIterator blocks =
        QRegularExpression(QStringLiteral("```sql\\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption)
            .globalMatch(text);
    while (blocks.hasNext())
        queries << blocks.next().captured(1);
    QCOMPARE(queries.size(), 3);

    FETCH_STORE(where, store);
    QString error;
    QVERIFY2(store->begin(&error), qPrintable(error));
    // Survey 34, page 1: two respondents of territory 8 gave row 2, one of territory 12 row 1;
    // two of them of one school, the third of another wave.
    IncomingFile a = file(QStringLiteral("a"), {{1, 2, QStringLiteral("1")}}, 34, 8);
    IncomingFile b = file(QStringLiteral("b"), {{1, 2, QStringLiteral("1")}, {2, 1, QStringLiteral("1")}}, 34, 8);
    IncomingFile c = file(QStringLiteral("c"), {{1, 1, QStringLiteral("1")}}, 34, 12);
    a.school = b.school = QStringLiteral("Школа № 5");
    c.wave = QStringLiteral("2010/11");
    store->add(a);
    store->add(b);
    store->add(c);
    // Survey 10, page 1: places given to its list rows.
    store->add(file(QStringLiteral("d"), {{1, 1, QStringLiteral("3")}, {1, 2, QStringLiteral("1")}}, 10, 8));
    store->add(file(QStringLiteral("e"), {{1, 1, QStringLiteral("3")}}, 10, 12));
    QVERIFY2(store->commit(&error), qPrintable(error));

    const collect::SurveyInfo *first = collect::survey(34);
    const collect::SurveyInfo *second = collect::survey(10);
    QVERIFY(first && second);
    const auto rowText = [](const collect::SurveyInfo *s, int page, int row) {
        for (const collect::RowInfo &r : s->pages[std::size_t(page - 1)].rows)
            if (r.row == row)
                return r.text;
        return QString();
    };
    QList<QStringList> byTerritory = {{start::territoryName(8), rowText(first, 1, 2), QStringLiteral("2")},
                                      {start::territoryName(12), rowText(first, 1, 1), QStringLiteral("1")}};
    std::sort(byTerritory.begin(), byTerritory.end());
    QCOMPARE(teststore::query(where.location(), queries[0].toUtf8()), byTerritory);

    const QStringList scale = second->pages[0].scaleItems;
    QVERIFY(scale.size() >= 3);
    const QList<QStringList> ratings = {{rowText(second, 1, 1), scale[2], QStringLiteral("2")},
                                        {rowText(second, 1, 2), scale[0], QStringLiteral("1")}};
    QCOMPARE(teststore::query(where.location(), queries[1].toUtf8()), ratings);
    // The files' date, 2010-03-05, falls in the school year 2009/10.
    const QList<QStringList> bySchool = {{QString(), QStringLiteral("2010/11"), QStringLiteral("1")},
                                         {QStringLiteral("Школа № 5"), QStringLiteral("2009/10"), QStringLiteral("2")}};
    QCOMPARE(teststore::query(where.location(), queries[2].toUtf8()), bySchool);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--child-killed-mid-batch") == 0)
        return childKilledMidBatch(QString::fromLocal8Bit(argv[2]));
    TestStore test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_store.moc"
