#include "ArchiveFixtures.h"

#include "collect/Collection.h"
#include "collect/Store.h"
#include "content/Catalogue.h"
#include "runner/PageAnswers.h"
#include "runner/ResultsFile.h"
#include "setup/StartRules.h"
#include "support/ResultsGenerator.h"
#include "support/StoreTests.h"
#include "support/TestStores.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <set>

using collect::Store;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

collect::CollectionSummary collectFrom(Store &store, const QStringList &paths,
                                       const collect::CollectionOptions &options = {})
{
    std::vector<QByteArray> native;
    for (const QString &p : paths)
        native.push_back(QFile::encodeName(p));
    return collect::collectFiles(store, native, options);
}

QString problems(const collect::CollectionSummary &s)
{
    QStringList out;
    for (const collect::CollectionProblem &p : s.problems)
        out << QStringLiteral("%1:%2: %3").arg(p.source).arg(p.line).arg(p.reason);
    return out.join(QLatin1Char('\n')) + s.storeError;
}

struct Stored
{
    collect::StoredRespondent respondent;
    std::vector<results::Answer> answers;
};

std::vector<Stored> everyone(Store &store)
{
    std::vector<Stored> out;
    QString error;
    store.forEachRespondent(
        {},
        [&](const collect::StoredRespondent &r, const std::vector<results::Answer> &a) {
            out.push_back({r, a});
            return true;
        },
        &error);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return out;
}

std::multiset<QString> storedHashes(Store &store)
{
    std::multiset<QString> out;
    for (const Stored &s : everyone(store))
        out.insert(s.respondent.sha256);
    return out;
}

// The hashes of every file in a folder.
std::multiset<QString> folderHashes(const QString &folder)
{
    std::multiset<QString> out;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
        out.insert(sha256(readFile(f.filePath())));
    return out;
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run command(const QStringList &args, const QString &workingFolder = {})
{
    QProcess p;
    p.setProgram(QStringLiteral(VESPRA_COLLECT_PROGRAM));
    p.setArguments(args);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start();
    Run r;
    if (!p.waitForFinished(240000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

const char *const kGood34 = "05.03.2010\r\n34\r\n23\r\n8\r\n1,2,1\r\n";

} // namespace

class TestCollection : public QObject
{
    Q_OBJECT
private slots:
    void sameNameFromTwoPlacesBothKept_data() { teststore::addBackends(); }
    void sameNameFromTwoPlacesBothKept();
    void filesOfTheProgramStoredExactly_data() { teststore::addBackends(); }
    void filesOfTheProgramStoredExactly();
    void cancelledCollectionTakenUpAgain_data() { teststore::addBackends(); }
    void cancelledCollectionTakenUpAgain();
    void walkOrderKeptAcrossThreads_data() { teststore::addBackends(); }
    void walkOrderKeptAcrossThreads();
    void batchCommittedByTime_data() { teststore::addBackends(); }
    void batchCommittedByTime();
    void killedCollectionRunAgain_data();
    void killedCollectionRunAgain();
    void commandLine_data() { teststore::addBackends(); }
    void commandLine();
    void commandLineFailures();
};

// Respondents are told apart by their bytes, not their names: one name from two sticks is
// two respondents, the same bytes in a folder and in its archive one.
void TestCollection::sameNameFromTwoPlacesBothKept()
{
    STORE_LOCATION(where);
    OPEN_STORE(store, where);
    QTemporaryDir dir;
    const QString stick1 = dir.filePath(QStringLiteral("stick1/14050934.dat"));
    const QString stick2 = dir.filePath(QStringLiteral("stick2/14050934.dat"));
    QVERIFY(writeFile(stick1, kGood34));
    QVERIFY(writeFile(stick2, QByteArray(kGood34).replace("1,2,1", "1,3,1")));
    QVERIFY(
        writeFile(dir.filePath(QStringLiteral("stick2/14050935.dat")), QByteArray(kGood34).replace("1,2,1", "1,4,1")));
    // The second stick's files again in an archive beside them, with one file more.
    QCOMPARE(archives::write(dir.filePath(QStringLiteral("stick2/all.zip")), QStringLiteral("zip"),
                             {{"14050934.dat", readFile(stick2)},
                              {"14050935.dat", readFile(dir.filePath(QStringLiteral("stick2/14050935.dat")))},
                              {"14050936.dat", QByteArray(kGood34).replace("1,2,1", "1,5,1")}}),
             QString());

    const collect::CollectionSummary s =
        collectFrom(*store, {dir.filePath(QStringLiteral("stick1")), dir.filePath(QStringLiteral("stick2"))});
    QVERIFY2(s.problems.empty(), qPrintable(problems(s)));
    QCOMPARE(s.read, 6);
    QCOMPARE(s.added, 4);
    QCOMPARE(s.alreadyCollected, 2);
    QCOMPARE(s.bad, 0);

    QStringList sources;
    for (const Stored &r : everyone(*store))
        sources << r.respondent.source;
    sources.sort();
    QCOMPARE(sources, (QStringList{stick1, dir.filePath(QStringLiteral("stick2/")) + QStringLiteral("14050934.dat"),
                                   dir.filePath(QStringLiteral("stick2/14050935.dat")),
                                   dir.filePath(QStringLiteral("stick2/all.zip!14050936.dat"))}));
}

// Every survey answered and saved by the program's own writer goes into the store as its
// file holds it: header, every answer line, the file's name and place.
void TestCollection::filesOfTheProgramStoredExactly()
{
    STORE_LOCATION(where);
    OPEN_STORE(store, where);
    QTemporaryDir dir;
    std::map<QString, QStringList> expected; // sha256 -> name, place, header and answer lines
    for (int code = catalogue::FirstCode; code <= catalogue::LastCode; ++code) {
        if (!catalogue::hasBank(code))
            continue;
        const std::optional<Survey> survey = catalogue::load(code);
        QVERIFY(survey);
        const QuestionTable &table = survey->table;
        const quint8 last = survey->lastQuestion;
        const QList<start::AgeGroup> ages = start::ageGroups(quint8(code));
        ResponseSheet sheet;
        const QStringList header =
            start::headerLines(QDate(2026, 5, 14), quint8(code), ages.at(code % ages.size()).code, code % 40);
        for (qsizetype i = 0; i < header.size(); ++i)
            sheet.insert(i, header.at(i));
        for (int p = 0; p <= int(last); ++p) {
            const QuestionRecord &record = table.row(p);
            PageAnswers a;
            for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
                if (rowMode(record, n) == RowMode::Tick)
                    a.setTicked(n, n == 1 + (p + code) % 3 || convention::isFreeText(record.answerText(n)));
                else if (rowMode(record, n) == RowMode::DropDown)
                    a.setSelection(n, (n + p) % int(convention::scaleItemList(record.scaleItems()).size()));
            }
            a.memo = QStringLiteral("ответ, с запятой; «Ё» №%1").arg(code);
            commitPage(sheet, p, record, a);
        }
        const results::SaveResult saved = results::saveNew(
            dir.path(), results::fileName(QDateTime(QDate(2026, 5, 14), QTime(10, 0, code))), sheet.toBytes());
        QVERIFY2(saved.ok, qPrintable(saved.error));
        const QString path = dir.filePath(saved.fileName);
        expected[sha256(readFile(path))] = QStringList{saved.fileName, path} + sheet.lines();
    }

    const collect::CollectionSummary s = collectFrom(*store, {dir.path()});
    QVERIFY2(s.problems.empty(), qPrintable(problems(s)));
    QCOMPARE(s.added, qint64(expected.size()));

    const std::vector<Stored> all = everyone(*store);
    QCOMPARE(all.size(), expected.size());
    for (const Stored &r : all) {
        const auto it = expected.find(r.respondent.sha256);
        QVERIFY(it != expected.end());
        QStringList back{r.respondent.fileName,
                         r.respondent.source,
                         r.respondent.startDate.toString(QStringLiteral("dd.MM.yyyy")),
                         QString::number(r.respondent.survey),
                         QString::number(r.respondent.ageCode),
                         QString::number(r.respondent.territory)};
        for (const results::Answer &a : r.answers)
            back << QStringLiteral("%1,%2,%3").arg(a.page).arg(a.row).arg(a.value);
        QCOMPARE(back, it->second);
    }
}

// Files are checked on several threads, many blocks of them at once: the store still gets
// them in the walk's order (names sorted), and the bad ones among them are told in that
// order too.
void TestCollection::walkOrderKeptAcrossThreads()
{
    STORE_LOCATION(where);
    OPEN_STORE(store, where);
    QTemporaryDir dir;
    QString error;
    const int files = 1100;
    QVERIFY2(testgen::ResultsGenerator(5).writeFolder(dir.path(), files, &error), qPrintable(error));
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), files);
    // A bad file right after every hundredth good one in the order of names.
    QStringList bad;
    for (int i = 0; i < files; i += 100) {
        const QString name = names.at(i).chopped(4) + QStringLiteral("x.dat");
        QVERIFY(writeFile(dir.filePath(name), "not a results file\r\n"));
        bad << dir.filePath(name);
    }

    collect::CollectionOptions options;
    options.batchSize = 300;
    const collect::CollectionSummary s = collectFrom(*store, {dir.path()}, options);
    QVERIFY2(s.storeError.isEmpty(), qPrintable(s.storeError));
    QCOMPARE(s.read, qint64(files + bad.size()));
    QCOMPARE(s.added, qint64(files));
    QCOMPARE(s.bad, qint64(bad.size()));
    QStringList told;
    for (const collect::CollectionProblem &p : s.problems)
        told << p.source;
    QCOMPARE(told, bad);

    QStringList stored;
    qint64 lastId = 0;
    for (const Stored &r : everyone(*store)) {
        QVERIFY(r.respondent.id > lastId);
        lastId = r.respondent.id;
        stored << r.respondent.fileName;
    }
    QCOMPARE(stored, names);
}

// With a time for batches, a batch is committed once it has been open that long, however
// few files it holds: another reader sees them while the collection goes on.
void TestCollection::batchCommittedByTime()
{
    STORE_LOCATION(where);
    OPEN_STORE(store, where);
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<Store> reader = Store::open(where.location(), &error);
    QVERIFY2(reader, qPrintable(error));
    QVERIFY2(testgen::ResultsGenerator(9).writeFolder(dir.path(), 300, &error), qPrintable(error));

    collect::CollectionOptions options;
    options.batchSize = 1000000;
    options.commitSeconds = 1e-9; // every file outlasts it
    qint64 seenAt150 = -1;
    options.progress = [&](const collect::CollectionProgress &p) {
        if (p.done == 150)
            seenAt150 = reader->respondentCount({}, &error);
    };
    const collect::CollectionSummary s = collectFrom(*store, {dir.path()}, options);
    QVERIFY2(s.problems.empty() && s.storeError.isEmpty(), qPrintable(problems(s)));
    QCOMPARE(s.added, 300);
    // The 150th file is in hand when it is counted; the 149 before it are committed.
    QCOMPARE(seenAt150, 149);
}

// Cancelled between two batches and in the middle of one: what is in the store is whole,
// and the next run takes the rest, every file once.
void TestCollection::cancelledCollectionTakenUpAgain()
{
    STORE_LOCATION(where);
    OPEN_STORE(store, where);
    QTemporaryDir dir;
    QString error;
    QVERIFY2(testgen::ResultsGenerator(7).writeFolder(dir.path(), 250, &error), qPrintable(error));

    std::atomic<bool> cancel{false};
    collect::CollectionOptions options;
    options.batchSize = 40;
    options.cancel = &cancel;
    options.progress = [&cancel](const collect::CollectionProgress &p) {
        QCOMPARE(p.total, 250);
        if (p.done == 100)
            cancel = true;
    };
    const collect::CollectionSummary first = collectFrom(*store, {dir.path()}, options);
    QVERIFY(first.cancelled);
    QVERIFY2(first.storeError.isEmpty(), qPrintable(first.storeError));
    QCOMPARE(first.added, 100);
    QCOMPARE(store->respondentCount({}, &error), 100);

    const collect::CollectionSummary second = collectFrom(*store, {dir.path()});
    QVERIFY2(second.problems.empty(), qPrintable(problems(second)));
    QCOMPARE(second.added, 150);
    QCOMPARE(second.alreadyCollected, 100);
    QCOMPARE(storedHashes(*store), folderHashes(dir.path()));
}

void TestCollection::killedCollectionRunAgain_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("signal");
    QTest::newRow("sqlite, killed") << teststore::Sqlite << int(SIGKILL);
    QTest::newRow("postgresql, killed") << teststore::Postgres << int(SIGKILL);
    QTest::newRow("sqlite, Ctrl+C") << teststore::Sqlite << int(SIGINT);
}

// vespra-collect killed outright, or stopped by Ctrl+C, after some batches: run again,
// every file is in once.
void TestCollection::killedCollectionRunAgain()
{
    STORE_LOCATION(where);
    QFETCH(int, signal);
    QTemporaryDir dir;
    QString error;
    const int files = 4000;
    QVERIFY2(testgen::ResultsGenerator(11).writeFolder(dir.path(), files, &error), qPrintable(error));
    {
        OPEN_STORE(store, where); // the schema made before the child starts
    }

    QProcess child;
    child.setProgram(QStringLiteral(VESPRA_COLLECT_PROGRAM));
    child.setArguments({QStringLiteral("--db"), where.location(), dir.path()});
    // Batches of 500 files, however long they take: whole batches are seen below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VESPRA_COLLECT_BATCH"), QStringLiteral("500,0"));
    child.setProcessEnvironment(env);

    child.start();
    QVERIFY(child.waitForStarted());
    // Killed as soon as its first batch is in.
    qint64 before = 0;
    QElapsedTimer waited;
    waited.start();
    while (before == 0 && child.state() == QProcess::Running && waited.elapsed() < 120000) {
        QTest::qWait(10);
        const QList<QStringList> rows = teststore::query(where.location(), "SELECT count(*) FROM respondent");
        before = rows.value(0).value(0).toLongLong();
    }
    QVERIFY2(child.state() == QProcess::Running, "the collection ended before it could be killed");
    ::kill(pid_t(child.processId()), signal);
    QVERIFY(child.waitForFinished());

    OPEN_STORE(store, where);
    const qint64 kept = store->respondentCount({}, &error);
    QVERIFY2(kept > 0 && kept < files, qPrintable(QString::number(kept)));
    if (signal == SIGKILL) {
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(kept % 500, 0); // whole batches only
    } else {
        // Stopped after the file at hand, with what was read kept and said.
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 130);
        QVERIFY2(out.contains(QStringLiteral("новых: %1\n").arg(kept)), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Сбор прерван")), qPrintable(out));
    }

    const Run again = command({QStringLiteral("--db"), where.location(), dir.path()});
    QVERIFY2(again.exitCode == 0, qPrintable(again.out + again.err));
    QVERIFY2(again.out.contains(QStringLiteral("новых: %1\n").arg(files - kept)), qPrintable(again.out));
    QVERIFY2(again.out.contains(QStringLiteral("уже собранных: %1\n").arg(kept)), qPrintable(again.out));
    QCOMPARE(storedHashes(*store), folderHashes(dir.path()));
}

// The command's summary and exit status; a second run adds nothing.
void TestCollection::commandLine()
{
    STORE_LOCATION(where);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    QVERIFY(writeFile(in + QStringLiteral("a/14050934.dat"), kGood34));
    QVERIFY(writeFile(in + QStringLiteral("a/14050935.dat"), QByteArray(kGood34).replace("\r\n", "\n")));
    QVERIFY(writeFile(in + QStringLiteral("b/14050934.dat"), QByteArray(kGood34).replace("1,2,1", "50,2,1")));
    QString location = where.location();
    if (where.backend() == teststore::Postgres) // a password the server does not ask for, never to be shown
        location.replace(QLatin1String("postgresql://"), QLatin1String("postgresql://vespra:Sekr3tWort@"));

    const Run first = command({QStringLiteral("--db"), location, dir.filePath(QStringLiteral("in"))});
    QCOMPARE(first.exitCode, 1);
    const QString expected =
        QStringLiteral("Прочитано файлов результатов: 3\n"
                       "  новых: 2\n"
                       "  уже собранных: 0\n"
                       "  с ошибками (не собраны): 1\n"
                       "  с концами строк LF вместо CR LF (собраны): 1\n"
                       "\n"
                       "Не собрано:\n"
                       "  %1b/14050934.dat, строка 5: страница 50 вне анкеты (в анкете 45 страниц)\n")
            .arg(in);
    QVERIFY2(first.out.endsWith(expected), qPrintable(first.out));
    QVERIFY2(!(first.out + first.err).contains(QStringLiteral("Sekr3tWort")), qPrintable(first.out + first.err));
    QVERIFY2(first.err.isEmpty(), qPrintable(first.err)); // no progress line: not a terminal

    QVERIFY(QFile::remove(in + QStringLiteral("b/14050934.dat")));
    const Run second = command({QStringLiteral("--db"), location, dir.filePath(QStringLiteral("in"))});
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains(QStringLiteral("Прочитано файлов результатов: 2\n  новых: 0\n  уже собранных: 2\n")),
             qPrintable(second.out));
    OPEN_STORE(store, where);
    QString error;
    QCOMPARE(store->respondentCount({}, &error), 2);
}

void TestCollection::commandLineFailures()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in/14050934.dat")), kGood34));

    const Run help = command({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.contains(QStringLiteral("--db <место>")) && help.out.contains(QStringLiteral("postgresql://")),
             qPrintable(help.out));
    QVERIFY(!help.out.contains(QStringLiteral("Usage")));

    const Run noSource = command({});
    QCOMPARE(noSource.exitCode, 2);
    QVERIFY2(noSource.err.contains(QStringLiteral("источник")), qPrintable(noSource.err));

    const Run unknown = command({QStringLiteral("--nonsense"), dir.path()});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.err.contains(QStringLiteral("--nonsense")), qPrintable(unknown.err));

    // The default store is results.sqlite in the folder the command runs in.
    const Run inPlace = command({QStringLiteral("in")}, dir.path());
    QCOMPARE(inPlace.exitCode, 0);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("results.sqlite"))));

    // A store that cannot be opened: a folder where the SQLite file should be.
    const Run badStore =
        command({QStringLiteral("--db"), dir.filePath(QStringLiteral("in")), dir.filePath(QStringLiteral("in"))});
    QCOMPARE(badStore.exitCode, 3);
    QVERIFY2(badStore.err.contains(QStringLiteral("не открывается")), qPrintable(badStore.err));
}

QTEST_GUILESS_MAIN(TestCollection)
#include "test_collection.moc"
