#include "ArchiveFixtures.h"

#include "collect/Collection.h"
#include "collect/Sources.h"
#include "collect/Store.h"
#include "collect/StoreCatalogue.h"
#include "collect/SurveyInfo.h"
#include "content/Catalogue.h"
#include "platform/Cp1251.h"
#include "results/PageAnswers.h"
#include "results/PageRules.h"
#include "results/ResultsFile.h"
#include "setup/StartRules.h"
#include "support/ResultsGenerator.h"
#include "support/StoreTests.h"
#include "support/TestStores.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QUrlQuery>
#include <QtTest>

#include <csignal>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <set>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

// A whole file of survey 34: 44 statements and the closing remarks left empty. "1,2,1"
// stands only on page 1, for the tests to vary the file by.
QByteArray good34()
{
    QByteArray out("05.03.2010\r\n34\r\n23\r\n8\r\n1,2,1\r\n");
    for (int page = 2; page <= 44; ++page)
        out += QByteArray::number(page) + ",1,1\r\n";
    return out;
}
const QByteArray kGood34 = good34();

} // namespace

class TestCollection : public QObject
{
    Q_OBJECT
private slots:
    void fourCollectorsAtOnceOnANewDatabase();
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
    void collectorsStartingTogether_data() { teststore::addBackends(); }
    void collectorsStartingTogether();
    void upgradeTold_data() { teststore::addBackends(); }
    void upgradeTold();
    void copiesAreOneRespondent_data();
    void copiesAreOneRespondent();
    void sameAnswersTwoRespondents_data() { teststore::addBackends(); }
    void sameAnswersTwoRespondents();
    void brokenFilesRefusedGoodOnesCollected_data() { teststore::addBackends(); }
    void brokenFilesRefusedGoodOnesCollected();
    void foldersNamedInAnyBytes();
    void storedPathsNormalised();
    void floodOfProblemsBounded();
    void passwordHiddenFromOtherUsers();
    void linkedFileNotQuoted();
    void corruptStoreStops();
};

// Respondents are told apart by their bytes, not their names: one name from two sticks is
// two respondents, the same bytes in a folder and in its archive one.
void TestCollection::sameNameFromTwoPlacesBothKept()
{
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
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
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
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
                // Ticked as a respondent clicks: a single choice keeps the last row clicked,
                // an exclusive first answer is left alone beside the others.
                if (rowMode(record, n) == RowMode::Tick
                    && (n == 1 + (p + code) % 3 || convention::isFreeText(record.answerText(n)))
                    && !(n == 1 && record.kindCode() == kind::ExclusiveFirst)) {
                    a.setTicked(n, true);
                    rules::applyRowRelease(record, a, n);
                } else if (rowMode(record, n) == RowMode::DropDown) {
                    a.setSelection(n, (n + p) % int(convention::scaleItemList(record.scaleItems()).size()));
                }
            }
            a.memo = QStringLiteral("ответ, с запятой; «Ё» №%1").arg(code);
            const rules::Verdict verdict = rules::checkPage(table, p, a, sheet);
            QVERIFY2(verdict.outcome == rules::Verdict::Accept,
                     qPrintable(QStringLiteral("survey %1, page %2: %3").arg(code).arg(p + 1).arg(verdict.message)));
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

// Files are read and checked on several threads, many blocks of them at once: the store
// still gets them in the walk's order (names sorted), and the bad ones among them are told
// in that order too, whether the walk found them out (a dangling link) or their reading did
// (too large).
void TestCollection::walkOrderKeptAcrossThreads()
{
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
    QTemporaryDir dir;
    QString error;
    const int files = 1100;
    QVERIFY2(testgen::ResultsGenerator(5).writeFolder(dir.path(), files, &error), qPrintable(error));
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), files);
    // A bad file right after every hundredth good one in the order of names.
    QStringList bad;
    // After every 250th, one too large to be read, and a link to nothing.
    QStringList why;
    for (int i = 0; i < files; i += 100) {
        const QString name = names.at(i).chopped(4) + QStringLiteral("x.dat");
        QVERIFY(writeFile(dir.filePath(name), "not a results file\r\n"));
        bad << dir.filePath(name);
        why << QStringLiteral("файл кончается в заголовке");
        if (i % 250 == 0) {
            const QString large = names.at(i).chopped(4) + QStringLiteral("y.dat");
            QVERIFY(writeFile(dir.filePath(large), QByteArray(collect::MaxResultsFileSize + 1, '1')));
            bad << dir.filePath(large);
            why << QStringLiteral("больше 4 МБ");
            const QString link = names.at(i).chopped(4) + QStringLiteral("z.dat");
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(link)));
            bad << dir.filePath(link);
            why << QStringLiteral("ссылка ведет на файл, которого нет");
        }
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
    for (int i = 0; i < why.size(); ++i)
        QVERIFY2(s.problems[std::size_t(i)].reason.contains(why.at(i)), qPrintable(s.problems[std::size_t(i)].reason));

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
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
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
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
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
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QFETCH(int, signal);
    QTemporaryDir dir;
    QString error;
    const int files = 4000;
    QVERIFY2(testgen::ResultsGenerator(11).writeFolder(dir.path(), files, &error), qPrintable(error));
    {
        QString openError;
        std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
        QVERIFY2(store, qPrintable(openError)); // the schema made before the child starts
    }

    QProcess child;
    child.setProgram(QStringLiteral(VESPRA_COLLECT_PROGRAM));
    child.setArguments({QStringLiteral("--db"), where.location(), dir.path()});
    // Batches of 500 files, however long they take: whole batches are seen below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VESPRA_COLLECT_BATCH"), QStringLiteral("500,0"));
    child.setProcessEnvironment(env);

    child.start();
    QVERIFY(child.waitForStarted(120000));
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

    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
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
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    QVERIFY(writeFile(in + QStringLiteral("a/14050934.dat"), kGood34));
    QVERIFY(writeFile(in + QStringLiteral("a/14050934 (2).dat"), QByteArray(kGood34).replace("\r\n", "\n"))); // a copy
    QVERIFY(writeFile(in + QStringLiteral("b/14050934.dat"), QByteArray(kGood34).replace("1,2,1", "50,2,1")));
    QString location = where.location();
    if (where.backend() == teststore::Postgres) // a password the server does not ask for, never to be shown
        location.replace(QLatin1String("postgresql://"), QLatin1String("postgresql://vespra:Sekr3tWort@"));

    const Run first = command({QStringLiteral("--db"), location, dir.filePath(QStringLiteral("in"))});
    QCOMPARE(first.exitCode, 1);
    const QString expected =
        QStringLiteral("Прочитано файлов результатов: 3\n"
                       "  новых: 1\n"
                       "  уже собранных: 1\n"
                       "  с ошибками (не собраны): 1\n"
                       "  в другом виде, чем пишет программа (собраны по содержимому): 1\n"
                       "    с концами строк LF вместо CR LF: 1\n"
                       "    в кодировке UTF-8: 0\n"
                       "\n"
                       "Не собрано:\n"
                       "  %1b/14050934.dat, строка 5: страница 50 вне анкеты (в анкете 45 страниц)\n")
            .arg(in);
    QVERIFY2(first.out.endsWith(expected), qPrintable(first.out));
    QVERIFY2(!(first.out + first.err).contains(QStringLiteral("Sekr3tWort")), qPrintable(first.out + first.err));
    // No progress line (not a terminal); a password in the address is warned of.
    QVERIFY2(first.err.isEmpty() || (location.contains(QLatin1String("Sekr3tWort"))
                                     && first.err.startsWith(QStringLiteral("vespra-collect: пароль"))
                                     && first.err.count(QLatin1Char('\n')) == 1),
             qPrintable(first.err));

    QVERIFY(QFile::remove(in + QStringLiteral("b/14050934.dat")));
    const Run second = command({QStringLiteral("--db"), location, dir.filePath(QStringLiteral("in"))});
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains(QStringLiteral("Прочитано файлов результатов: 2\n  новых: 0\n  уже собранных: 2\n")),
             qPrintable(second.out));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
    QString error;
    QCOMPARE(store->respondentCount({}, &error), 1); // the LF copy is the same respondent

    // libpq's keyword/value form, as psql takes it, is the same server; its password is never
    // shown, and no file of that name is made.
    if (where.backend() == teststore::Postgres) {
        const QUrl url(where.location());
        QString kv = QStringLiteral("dbname=") + url.path().mid(1);
        for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            kv += QLatin1Char(' ') + key + QLatin1Char('=') + value;
        kv += QStringLiteral(" password='Sekr3t Wort'");
        QTemporaryDir cwd;
        const Run third = command({QStringLiteral("--db"), kv, dir.filePath(QStringLiteral("in"))}, cwd.path());
        QVERIFY2(third.exitCode == 0, qPrintable(third.out + third.err));
        QVERIFY2(third.out.contains(QStringLiteral("  новых: 0\n  уже собранных: 2\n")), qPrintable(third.out));
        QVERIFY2(!(third.out + third.err).contains(QStringLiteral("Sekr3t")), qPrintable(third.out + third.err));
        QVERIFY2(third.out.contains(QStringLiteral("База данных: postgresql://")), qPrintable(third.out));
        QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

// Four collectors started at the same moment on a store that is not there yet (a new SQLite
// file, an empty PostgreSQL database): each waits for the others as long as for a busy store,
// none is turned away, and the store holds every respondent once. The race is in a store's
// first moments, so each round starts on a new store. In the first round on SQLite another
// program holds the new file for writing as they start, as a collector switching it to WAL
// does: for a second each finds it busy at its own switch, where SQLite does not wait.
void TestCollection::collectorsStartingTogether()
{
    QFETCH(QString, backend);
    QTemporaryDir dir;
    // Four folders of 12 files, each sharing 4 files with the next: 36 respondents.
    const int folders = 4, perFolder = 12, shared = 4;
    std::set<QString> respondents;
    for (int f = 0; f < folders; ++f) {
        for (int i = 0; i < perFolder; ++i) {
            const int n = f * (perFolder - shared) + i;
            // Pages 2 to 4 answered as the file's number gives them.
            const QByteArray pages = QStringLiteral("\r\n2,%1,1\r\n3,%2,1\r\n4,%3,1\r\n")
                                         .arg(n % 5 + 1)
                                         .arg(n / 5 % 5 + 1)
                                         .arg(n / 25 % 5 + 1)
                                         .toLatin1();
            const QByteArray bytes = QByteArray(kGood34).replace("\r\n2,1,1\r\n3,1,1\r\n4,1,1\r\n", pages);
            const QString name = QStringLiteral("in%1/%2.dat").arg(f).arg(n, 8, 10, QLatin1Char('0'));
            QVERIFY(writeFile(dir.filePath(name), bytes));
            respondents.insert(sha256(bytes));
        }
    }
    QCOMPARE(int(respondents.size()), (folders - 1) * (perFolder - shared) + perFolder);

    for (int round = 0; round < 6; ++round) {
        teststore::Location where(backend);
        QVERIFY2(where.ok(), qPrintable(where.reason()));
        sqlite3 *writer = nullptr;
        const auto closeWriter = qScopeGuard([&] { sqlite3_close(writer); });
        if (backend == teststore::Sqlite && round == 0) {
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(where.location()).constData(), &writer,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        std::vector<std::unique_ptr<QProcess>> collectors;
        for (int f = 0; f < folders; ++f) {
            collectors.push_back(std::make_unique<QProcess>());
            collectors.back()->start(
                QStringLiteral(VESPRA_COLLECT_PROGRAM),
                {QStringLiteral("--db"), where.location(), dir.filePath(QStringLiteral("in%1").arg(f))});
        }
        if (writer) {
            QTest::qWait(1500);
            QCOMPARE(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        for (auto &c : collectors) {
            QVERIFY(c->state() == QProcess::NotRunning || c->waitForFinished(240000));
            QVERIFY2(c->exitStatus() == QProcess::NormalExit && c->exitCode() == 0,
                     qPrintable(QStringLiteral("round %1: exit %2: %3")
                                    .arg(round)
                                    .arg(c->exitCode())
                                    .arg(QString::fromUtf8(c->readAllStandardError()))));
        }
        QString openError;
        std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
        QVERIFY2(store, qPrintable(openError));
        const std::multiset<QString> stored = storedHashes(*store);
        QCOMPARE(stored, std::multiset<QString>(respondents.begin(), respondents.end()));
    }
}

// An older store opened by any of the commands is upgraded with one line on stderr, said before
// the wait; stdout is as for a current store, and a current store opens without a word.
void TestCollection::upgradeTold()
{
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    QVERIFY(writeFile(in + QStringLiteral("/14050934.dat"), kGood34));
    const QString db = where.location();
    const Run made = command({QStringLiteral("--db"), db, in});
    QCOMPARE(made.exitCode, 0);
    QVERIFY2(made.err.isEmpty(), qPrintable(made.err));

    const QString line = QStringLiteral(": база данных обновляется до версии %1 (один раз; для большой базы это может "
                                        "занять несколько минут)…\n")
                             .arg(collect::catalogue_rows::SchemaVersion);
    const struct
    {
        QString program;
        QStringList args;
    } verbs[] = {
        {QStringLiteral("vespra-collect"), {QStringLiteral("--db"), db, in}},
        {QStringLiteral("vespra-collect export"),
         {QStringLiteral("export"), QStringLiteral("--db"), db, QStringLiteral("--format"), QStringLiteral("csv"),
          QStringLiteral("--out"), dir.filePath(QStringLiteral("tables"))}},
        {QStringLiteral("vespra-collect report"),
         {QStringLiteral("report"), QStringLiteral("--db"), db, QStringLiteral("--out"),
          dir.filePath(QStringLiteral("report.html"))}},
    };
    for (const auto &verb : verbs) {
        const Run current = command(verb.args);
        QCOMPARE(current.exitCode, 0);
        QVERIFY2(current.err.isEmpty(), qPrintable(verb.program + QStringLiteral(": ") + current.err));
        QCOMPARE(teststore::toSchemaTwo(db), QList<QStringList>{});
        const Run old = command(verb.args);
        QVERIFY2(old.exitCode == 0, qPrintable(old.err));
        QCOMPARE(old.err, verb.program + line + verb.program + QStringLiteral(": ") + collect::upgradeAdvice(2, 6)
                              + QLatin1Char('\n'));
        QCOMPARE(old.out, current.out);
    }
}

void TestCollection::commandLineFailures()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in/14050934.dat")), kGood34));

    const Run help = command({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.out.contains(QStringLiteral("--db <БАЗА>")) && help.out.contains(QStringLiteral("postgresql://")),
             qPrintable(help.out));
    QVERIFY(!help.out.contains(QStringLiteral("Usage")));

    const Run noSource = command({});
    QCOMPARE(noSource.exitCode, 2);
    QVERIFY2(noSource.err.contains(QStringLiteral("источник")), qPrintable(noSource.err));

    const Run unknown = command({QStringLiteral("--nonsense"), dir.path()});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.err.contains(QStringLiteral("--nonsense")), qPrintable(unknown.err));

    // The parser's own refusals reach the user in Russian too.
    const Run valueAfterFlag = command({QStringLiteral("--help=yes")});
    QCOMPARE(valueAfterFlag.exitCode, 2);
    QVERIFY2(valueAfterFlag.err.contains(QStringLiteral("после --help значение не указывается")),
             qPrintable(valueAfterFlag.err));

    // The default store is results.sqlite in the folder the command runs in.
    const Run inPlace = command({QStringLiteral("in")}, dir.path());
    QCOMPARE(inPlace.exitCode, 0);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("results.sqlite"))));

    // The store may be named before the verb too; a verb's own option there is named as such.
    const QString store = dir.filePath(QStringLiteral("results.sqlite"));
    const QString tables = dir.filePath(QStringLiteral("tables"));
    const Run dbFirst = command({QStringLiteral("--db"), store, QStringLiteral("export"), QStringLiteral("--format"),
                                 QStringLiteral("csv"), QStringLiteral("--out"), tables});
    QVERIFY2(dbFirst.exitCode == 0, qPrintable(dbFirst.err));
    QVERIFY(!QDir(tables).entryList(QDir::Files).isEmpty());
    const Run optionFirst = command({QStringLiteral("--db=") + store, QStringLiteral("--format"), QStringLiteral("csv"),
                                     QStringLiteral("export"), QStringLiteral("--out"), tables});
    QCOMPARE(optionFirst.exitCode, 2);
    QVERIFY2(optionFirst.err.startsWith(
                 QStringLiteral("vespra-collect export: параметр --format указывается после имени команды")),
             qPrintable(optionFirst.err));

    // A store that cannot be opened: a folder where the SQLite file should be.
    const Run badStore =
        command({QStringLiteral("--db"), dir.filePath(QStringLiteral("in")), dir.filePath(QStringLiteral("in"))});
    QCOMPARE(badStore.exitCode, 3);
    QVERIFY2(badStore.err.contains(QStringLiteral("не открывается")), qPrintable(badStore.err));
    // The place is named once, and SQLite's own English is not shown.
    const QString folder = QDir::toNativeSeparators(dir.filePath(QStringLiteral("in")));
    QCOMPARE(badStore.err.count(folder), 1);
    const QString missing = QDir::toNativeSeparators(dir.filePath(QStringLiteral("missing/store.sqlite")));
    const Run noFolder = command({QStringLiteral("--db"), missing, dir.filePath(QStringLiteral("in"))});
    QCOMPARE(noFolder.exitCode, 3);
    QCOMPARE(noFolder.err.count(missing), 1);
    QVERIFY2(!noFolder.err.contains(QStringLiteral("unable")), qPrintable(noFolder.err));
}

namespace {

// A generated file whose answers hold a free text beyond ASCII.
testgen::Generated withCyrillicText(quint32 seed)
{
    testgen::ResultsGenerator generator(seed);
    for (;;) {
        testgen::Generated g = generator.next();
        for (const results::Answer &a : g.parsed.answers) {
            if (std::any_of(a.value.begin(), a.value.end(), [](QChar c) { return c.unicode() >= 0x400; }))
                return g;
        }
    }
}

} // namespace

// Two pupils who tick the same boxes write the same lines under their own eight digits: two
// respondents. Their copies (LF, UTF-8, "- копия", "(2)", ".DAT", one renamed by hand) are the
// same two, and the store keeps the program's own names.
void TestCollection::sameAnswersTwoRespondents()
{
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));

    const QByteArray bytes = withCyrillicText(4).bytes;
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    const QString copies = dir.filePath(QStringLiteral("copies/"));
    QVERIFY(writeFile(in + QStringLiteral("04101530.dat"), bytes));
    QVERIFY(writeFile(in + QStringLiteral("04101712.dat"), bytes));
    QVERIFY(writeFile(copies + QStringLiteral("Иванов.dat"), bytes));
    QVERIFY(writeFile(copies + QStringLiteral("04101530 - копия.dat"), QByteArray(bytes).replace("\r\n", "\n")));
    QVERIFY(writeFile(copies + QStringLiteral("04101712 (2).dat"), cp1251::decode(bytes).toUtf8()));
    QVERIFY(writeFile(copies + QStringLiteral("04101530.DAT"), bytes));

    collect::CollectionSummary s = collectFrom(*store, {in});
    QVERIFY2(s.problems.empty(), qPrintable(problems(s)));
    QCOMPARE(s.added, 2);
    QCOMPARE(s.alreadyCollected, 0);
    s = collectFrom(*store, {copies});
    QVERIFY2(s.problems.empty(), qPrintable(problems(s)));
    QCOMPARE(s.read, 4);
    QCOMPARE(s.added, 0);
    QCOMPARE(s.alreadyCollected, 4);

    // The copies first, then the originals: the renamed copy stands for one of them until it comes.
    teststore::Location second(backend);
    QVERIFY2(second.ok(), qPrintable(second.reason()));
    store = collect::Store::open(second.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
    s = collectFrom(*store, {copies});
    QCOMPARE(s.added, 2); // Иванов.dat is a copy of 04101530 or 04101712: taken for 04101530's
    QCOMPARE(s.alreadyCollected, 2);
    s = collectFrom(*store, {in});
    QCOMPARE(s.added, 0);
    QCOMPARE(s.alreadyCollected, 2);
    QStringList names;
    for (const Stored &r : everyone(*store))
        names << r.respondent.fileName;
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("04101530.dat"), QStringLiteral("04101712.dat")}));
}

void TestCollection::copiesAreOneRespondent_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("inArchive");
    for (const QString &backend : {teststore::Sqlite, teststore::Postgres}) {
        for (const char *copy :
             {"CR LF", "LF", "mixed", "UTF-8", "UTF-8 LF", "UTF-8 with mark", "UTF-8 with mark LF"}) {
            for (bool beside : {false, true}) {
                for (bool inArchive : {false, true}) {
                    QTest::addRow("%s, %s, %s%s", qPrintable(backend), copy, beside ? "beside the original" : "alone",
                                  inArchive ? ", in an archive" : "")
                        << backend << QString::fromLatin1(copy) << beside << inArchive;
                }
            }
        }
    }
}

// A file as copies reach an office: line ends rewritten by a mail program, re-saved by a
// UTF-8 editor. Each is the respondent of the original, once, with the text as typed.
void TestCollection::copiesAreOneRespondent()
{
    QFETCH(QString, copy);
    QFETCH(bool, beside);
    QFETCH(bool, inArchive);
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));

    const testgen::Generated original = withCyrillicText(4);
    const bool utf8 = copy.startsWith(QLatin1String("UTF-8"));
    QByteArray bytes = utf8 ? cp1251::decode(original.bytes).toUtf8() : original.bytes;
    if (copy.contains(QLatin1String("mark")))
        bytes.prepend("\xef\xbb\xbf");
    if (copy.endsWith(QLatin1String("LF")) && copy != QLatin1String("CR LF"))
        bytes.replace("\r\n", "\n");
    if (copy == QLatin1String("mixed")) {
        QList<QByteArray> lines = bytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); i += 2)
            lines[i].chop(1); // every other line without its CR
        bytes = lines.join('\n');
    }
    const bool otherEnds =
        copy == QLatin1String("mixed") || (copy.endsWith(QLatin1String("LF")) && copy != QLatin1String("CR LF"));
    QCOMPARE(bytes.count("\r\n") != bytes.count('\n'), otherEnds);

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    std::vector<archives::Member> members;
    if (beside)
        members.push_back({"a/14050934.dat", original.bytes});
    members.push_back({"b/14050934.dat", bytes});
    if (inArchive) {
        QVERIFY(QDir().mkpath(in));
        QCOMPARE(archives::write(in + QStringLiteral("/mail.zip"), QStringLiteral("zip"), members), QString());
    } else {
        for (const archives::Member &m : members)
            QVERIFY(writeFile(in + QLatin1Char('/') + QString::fromLatin1(m.name), m.bytes));
    }

    const collect::CollectionSummary s = collectFrom(*store, {in});
    QVERIFY2(s.problems.empty(), qPrintable(problems(s)));
    QCOMPARE(s.read, beside ? 2 : 1);
    QCOMPARE(s.added, 1);
    QCOMPARE(s.alreadyCollected, beside ? 1 : 0);
    QCOMPARE(s.otherForm, copy == QLatin1String("CR LF") ? 0 : 1);
    QCOMPARE(s.otherLineEnds, otherEnds ? 1 : 0);
    QCOMPARE(s.utf8, utf8 ? 1 : 0);

    const std::vector<Stored> all = everyone(*store);
    QCOMPARE(all.size(), std::size_t(1));
    QCOMPARE(all[0].respondent.sha256, sha256(original.bytes)); // the program's own form
    QCOMPARE(all[0].respondent.source,
             in + (inArchive ? QStringLiteral("/mail.zip!") : QStringLiteral("/"))
                 + (beside ? QStringLiteral("a/14050934.dat") : QStringLiteral("b/14050934.dat")));
    QCOMPARE(all[0].answers.size(), original.parsed.answers.size());
    for (std::size_t i = 0; i < all[0].answers.size(); ++i) {
        const results::Answer &got = all[0].answers[i];
        const results::Answer &want = original.parsed.answers[i];
        QCOMPARE(QStringLiteral("%1,%2,%3").arg(got.page).arg(got.row).arg(got.value),
                 QStringLiteral("%1,%2,%3").arg(want.page).arg(want.row).arg(want.value));
    }
}

// Files cut short, or with a page the questionnaire would have refused: each is bad with its
// reason and page, and the good files beside them are collected.
void TestCollection::brokenFilesRefusedGoodOnesCollected()
{
    QFETCH(QString, backend);
    teststore::Location where(backend);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    QString openError;
    std::unique_ptr<collect::Store> store = collect::Store::open(where.location(), &openError);
    QVERIFY2(store, qPrintable(openError));
    struct Broken
    {
        QString what;
        QByteArray bytes;
        QString reason;
    };
    std::vector<Broken> broken;
    testgen::ResultsGenerator generator(23);
    using Answers = std::vector<results::Answer>;
    const auto pageAnswers = [](const Answers &all, int page) {
        Answers out;
        for (const results::Answer &a : all)
            if (a.page == page)
                out.push_back(a);
        return out;
    };
    const auto withPage = [](Answers all, int page, const Answers &lines) {
        all.erase(std::remove_if(all.begin(), all.end(), [page](const results::Answer &a) { return a.page == page; }),
                  all.end());
        all.insert(all.end(), lines.begin(), lines.end());
        return all;
    };
    const auto add = [&](const QString &what, const results::Header &h, const Answers &answers, const QString &reason) {
        broken.push_back(Broken{what, results::canonicalForm(h, answers), reason});
    };
    const auto kindOf = [](const collect::SurveyInfo &s, int page) {
        return page >= 1 && page <= int(s.pages.size()) ? s.pages[std::size_t(page - 1)].kind : QString();
    };
    const auto needsAnswer = [&](const collect::SurveyInfo &s, int page) {
        const QString k = kindOf(s, page);
        return k == kind::ScaleRows || k == kind::Ranking
               || ((k == kind::SingleChoice || k == kind::MultipleChoice || k == kind::ExclusiveFirst)
                   && kindOf(s, page + 1) != kind::PairedFollowUp);
    };

    // Cut after a page of each kind, where the next page needs an answer.
    for (const QString &k : {kind::SingleChoice, kind::MultipleChoice, kind::ScaleRows, kind::Ranking,
                             kind::ExclusiveFirst, kind::PairedFollowUp}) {
        bool found = false;
        for (const collect::SurveyInfo &s : collect::surveys()) {
            for (int p = 1; p < int(s.pages.size()) && !found; ++p) {
                if (kindOf(s, p) != k || !needsAnswer(s, p + 1))
                    continue;
                const testgen::Generated g = generator.file(s.code);
                Answers cut;
                for (const results::Answer &a : g.parsed.answers)
                    if (a.page <= p)
                        cut.push_back(a);
                add(QStringLiteral("cut after a page of kind %1").arg(k), g.parsed.header, cut,
                    QStringLiteral("файл обрывается после страницы %1 из %2: на странице %3 нет ответа")
                        .arg(cut.back().page)
                        .arg(s.pages.size())
                        .arg(p + 1));
                found = true;
            }
        }
        QVERIFY2(found, qPrintable(k));
    }

    // A satisfaction survey has every kind but the pair.
    const collect::SurveyInfo &s13 = *collect::survey(13);
    const testgen::Generated g13 = generator.file(13);
    const results::Header &h13 = g13.parsed.header;
    add(QStringLiteral("header alone"), h13, {}, QStringLiteral("в файле только заголовок, ответов нет"));
    add(QStringLiteral("a page the survey does not have"), h13,
        withPage(g13.parsed.answers, int(s13.pages.size()) + 1, {{int(s13.pages.size()) + 1, 1, QStringLiteral("1")}}),
        QStringLiteral("страница %1 вне анкеты").arg(s13.pages.size() + 1));
    bool twoTicks = false;
    for (const collect::PageInfo &page : s13.pages) {
        const QuestionRecord &record = s13.shape.table.row(page.page - 1);
        std::vector<int> ticks, lists;
        for (const collect::RowInfo &r : page.rows) {
            if (r.kind == results::RowShape::Tick && !convention::isWhyRow(record.answerText(r.row)))
                ticks.push_back(r.row);
            if (r.kind == results::RowShape::List)
                lists.push_back(r.row);
        }
        const Answers given = pageAnswers(g13.parsed.answers, page.page);
        if (page.kind == kind::SingleChoice && ticks.size() >= 2 && !twoTicks) {
            twoTicks = true;
            add(QStringLiteral("two ticks on a single choice"), h13,
                withPage(g13.parsed.answers, page.page,
                         {{page.page, ticks[0], QStringLiteral("1")}, {page.page, ticks[1], QStringLiteral("1")}}),
                QStringLiteral("на странице %1 выбирается один ответ, а отмечено 2 варианта").arg(page.page));
        } else if (page.kind == kind::ExclusiveFirst) {
            add(QStringLiteral("the exclusive first row with another"), h13,
                withPage(g13.parsed.answers, page.page,
                         {{page.page, 1, QStringLiteral("1")}, {page.page, ticks.at(1), QStringLiteral("1")}}),
                QStringLiteral("ответы страницы %1 анкета не приняла бы: «Вы ввели взаимоисключающие ответы!")
                    .arg(page.page));
        } else if (page.kind == kind::Ranking) {
            Answers repeated = given;
            QVERIFY(repeated.size() >= 2);
            repeated[1].value = repeated[0].value;
            add(QStringLiteral("a repeated rank"), h13, withPage(g13.parsed.answers, page.page, repeated),
                QStringLiteral("ответы страницы %1 анкета не приняла бы: «Среди рейтингов не должно быть повторов!»")
                    .arg(page.page));
        }
    }
    // The importance grid: 13 of its 14 lists answered.
    bool grid = false;
    for (const collect::SurveyInfo &s : collect::surveys()) {
        for (const collect::PageInfo &page : s.pages) {
            int lists = 0;
            for (const collect::RowInfo &r : page.rows)
                lists += r.kind == results::RowShape::List;
            if (grid || page.kind != kind::ScaleRows || lists != 14)
                continue;
            const testgen::Generated g = generator.file(s.code);
            Answers given = pageAnswers(g.parsed.answers, page.page);
            Answers thirteen;
            for (const results::Answer &a : given)
                if (a.row != 14)
                    thirteen.push_back(a);
            QCOMPARE(thirteen.size(), std::size_t(13));
            add(QStringLiteral("13 of 14 grid rows"), g.parsed.header, withPage(g.parsed.answers, page.page, thirteen),
                QStringLiteral("ответы страницы %1 анкета не приняла бы: «Выберите ответы из каждого списка!»")
                    .arg(page.page));
            grid = true;
        }
    }
    QVERIFY(grid);
    // Both halves of a pair left blank.
    bool pair = false;
    for (const collect::SurveyInfo &s : collect::surveys()) {
        for (const collect::PageInfo &page : s.pages) {
            if (pair || page.kind != kind::PairedFollowUp || page.label.isEmpty() || page.page < 2)
                continue;
            const testgen::Generated g = generator.file(s.code);
            const Answers blank = withPage(withPage(g.parsed.answers, page.page - 1, {}), page.page, {});
            add(QStringLiteral("both halves of a pair blank"), g.parsed.header, blank,
                QStringLiteral("на странице %1 нет ответа, а без него анкету нельзя продолжить («На вопросы %2 или %3 "
                               "должен быть хотя бы один ответ»)")
                    .arg(page.page)
                    .arg(s.pages[std::size_t(page.page - 2)].label, page.label));
            pair = true;
        }
    }
    QVERIFY(pair);
    QVERIFY(twoTicks);
    QCOMPARE(broken.size(), std::size_t(13));

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    for (std::size_t i = 0; i < broken.size(); ++i)
        QVERIFY(writeFile(in + QStringLiteral("/bad/%1.dat").arg(10000000 + i), broken[i].bytes));
    std::set<QString> good;
    for (int i = 0; i < 4; ++i) {
        const testgen::Generated g = generator.next();
        QVERIFY(writeFile(in + QStringLiteral("/good/%1.dat").arg(20000000 + i), g.bytes));
        good.insert(sha256(g.bytes));
    }

    const collect::CollectionSummary s = collectFrom(*store, {in});
    QCOMPARE(s.added, 4);
    QCOMPARE(s.bad, qint64(broken.size()));
    QCOMPARE(s.problems.size(), broken.size());
    for (std::size_t i = 0; i < broken.size(); ++i) {
        const collect::CollectionProblem &p = s.problems[i];
        QVERIFY2(p.source.endsWith(QStringLiteral("/bad/%1.dat").arg(10000000 + i)), qPrintable(p.source));
        QVERIFY2(p.reason.contains(broken[i].reason),
                 qPrintable(QStringLiteral("%1: %2\nexpected: %3").arg(broken[i].what, p.reason, broken[i].reason)));
    }
    std::set<QString> stored;
    for (const Stored &r : everyone(*store))
        stored.insert(r.respondent.sha256);
    QVERIFY(stored == good);
}

namespace {

// Runs the program with arguments as bytes (QProcess takes only text): its exit status and
// what it printed.
Run commandInBytes(const std::vector<QByteArray> &args)
{
    QTemporaryFile out, err;
    Run r;
    if (!out.open() || !err.open())
        return r;
    const QByteArray program(VESPRA_COLLECT_PROGRAM);
    std::vector<QByteArray> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (QByteArray &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out.handle(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, err.handle(), STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.constData(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return r;
    r.exitCode = WEXITSTATUS(status);
    out.seek(0);
    err.seek(0);
    r.out = QString::fromUtf8(out.readAll());
    r.err = QString::fromUtf8(err.readAll());
    return r;
}

} // namespace

// Folders named on the command line in bytes that are not UTF-8 (0xFF and 0xFE decode to the
// same replacement character; Windows-1251 "Школа"): every one read, by its own bytes.
void TestCollection::foldersNamedInAnyBytes()
{
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path()) + '/';
    const std::vector<QByteArray> names{"\xff", "\xfe", "\xd8\xea\xee\xeb\xe0"};
    std::vector<QByteArray> args{"--db", base + "results.sqlite"};
    testgen::ResultsGenerator generator(31);
    std::set<QString> files;
    for (const QByteArray &name : names) {
        const QByteArray folder = base + name;
        QCOMPARE(::mkdir(folder.constData(), 0755), 0);
        const testgen::Generated g = generator.next();
        QFile f;
        const int fd = ::open((folder + "/14050934.dat").constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(f.write(g.bytes), g.bytes.size());
        f.close();
        files.insert(sha256(g.bytes));
        args.push_back(folder);
    }
    const Run run = commandInBytes(args);
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.contains(QStringLiteral("Прочитано файлов результатов: 3\n  новых: 3\n")), qPrintable(run.out));

    QString error;
    std::unique_ptr<Store> store = Store::open(dir.filePath(QStringLiteral("results.sqlite")), &error);
    QVERIFY2(store, qPrintable(error));
    std::set<QString> stored, sources;
    for (const Stored &r : everyone(*store)) {
        stored.insert(r.respondent.sha256);
        sources.insert(r.respondent.source);
    }
    QVERIFY(stored == files);
    // Shown and kept as UTF-8, the bytes that are not as \xNN.
    const QString shown = collect::displayName(base);
    QVERIFY(sources
            == (std::set<QString>{shown + QStringLiteral("\\xFF/14050934.dat"),
                                  shown + QStringLiteral("\\xFE/14050934.dat"),
                                  shown + QStringLiteral("\\xD8\\xEA\\xEE\\xEB\\xE0/14050934.dat")}));
}

// Stored sources say where a file is, whatever way it was named: absolute, with no "." or
// ".."; a symbolic link stays as named.
void TestCollection::storedPathsNormalised()
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    QVERIFY(writeFile(root + QStringLiteral("/data/a/14050934.dat"), kGood34));
    QVERIFY(writeFile(root + QStringLiteral("/data/b/14050934.dat"), QByteArray(kGood34).replace("1,2,1", "1,3,1")));
    QVERIFY(
        writeFile(root + QStringLiteral("/elsewhere/c/14050934.dat"), QByteArray(kGood34).replace("1,2,1", "1,4,1")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/school-5")));
    QVERIFY(QFile::link(root + QStringLiteral("/data/b"), root + QStringLiteral("/link-b")));
    QVERIFY(QFile::link(root + QStringLiteral("/elsewhere/c"), root + QStringLiteral("/school-5/link-c")));

    QString error;
    std::unique_ptr<Store> store = Store::open(root + QStringLiteral("/results.sqlite"), &error);
    QVERIFY2(store, qPrintable(error));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root + QStringLiteral("/school-5")));
    const collect::CollectionSummary s =
        collect::collectFiles(*store, {QByteArray("./../school-5/../data//a/."), QFile::encodeName(root) + "/link-b/",
                                       // ".." after a link: the parent of where the link points, as the system opens it
                                       QByteArray("link-c/../c")});
    QDir::setCurrent(cwd);
    QVERIFY2(s.problems.empty(), qPrintable(problems(s)));
    QCOMPARE(s.added, 3);
    std::set<QString> sources;
    for (const Stored &r : everyone(*store))
        sources.insert(r.respondent.source);
    QVERIFY2(sources
                 == (std::set<QString>{root + QStringLiteral("/data/a/14050934.dat"),
                                       root + QStringLiteral("/link-b/14050934.dat"),
                                       root + QStringLiteral("/elsewhere/c/14050934.dat")}),
             qPrintable(QStringList(sources.begin(), sources.end()).join(QLatin1Char(' '))));
}

// An archive of many bad members with long names: the first thousand problems listed (names
// cut), the rest counted, every bad file still counted as bad.
void TestCollection::floodOfProblemsBounded()
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("flood.tar.gz"));
    std::vector<archives::Member> members;
    for (int i = 0; i < 1200; ++i)
        members.push_back({QByteArray(3000, char('a' + i % 26)) + QByteArray::number(i) + ".dat", "not a results file"});
    QCOMPARE(archives::write(archive, QStringLiteral("tar.gz"), members), QString());
    const Run run = command({QStringLiteral("--db"), dir.filePath(QStringLiteral("r.sqlite")), archive});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("  с ошибками (не собраны): 1200\n")), qPrintable(run.out.left(2000)));
    QVERIFY2(run.out.contains(QStringLiteral("  … и еще 200 (не перечислены)\n")), qPrintable(run.out.right(2000)));
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    QCOMPARE(lines.filter(QStringLiteral("flood.tar.gz!")).size(), 1000);
    qsizetype longest = 0;
    for (const QString &line : lines)
        longest = std::max(longest, line.size());
    QVERIFY2(longest < 1100, qPrintable(QString::number(longest)));
    // The end of a cut name still names the file.
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("…a{100,}0\\.dat[,:] "))), qPrintable(lines.value(8)));
}

// A password in --db is gone from the arguments other users see (/proc/PID/cmdline, ps) while
// the program runs; the program still connects with it, and --help names the better ways.
void TestCollection::passwordHiddenFromOtherUsers()
{
    const Run help = command({QStringLiteral("--help")});
    QVERIFY2(help.out.contains(QStringLiteral("~/.pgpass")) && help.out.contains(QStringLiteral("PGPASSWORD"))
                 && help.out.contains(QStringLiteral("service=")),
             qPrintable(help.out));

    // A "server" that takes the connection and never answers holds the program while the
    // test looks at it.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(server >= 0);
    const auto closeServer = qScopeGuard([server] { ::close(server); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QCOMPARE(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(server, 4), 0);
    QCOMPARE(::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const QString uri = QStringLiteral("postgresql://vespra:Sekr3tWort@127.0.0.1:%1/db?password=Zweit3s&connect_timeout=60")
                            .arg(ntohs(address.sin_port));
    // libpq's keyword/value form too, its password quoted.
    const QString settings = QStringLiteral("host=127.0.0.1 port=%1 dbname=db password = 'Dr\\'itt3s' connect_timeout=60")
                                 .arg(ntohs(address.sin_port));
    for (const bool keywords : {false, true}) {
    QTemporaryDir dir;
    QProcess p;
    p.setProgram(QStringLiteral(VESPRA_COLLECT_PROGRAM));
    p.setArguments(keywords ? QStringList{QStringLiteral("--db"), settings, dir.path()}
                            : QStringList{QStringLiteral("--db=") + uri, dir.path()});
    p.start();
    QVERIFY(p.waitForStarted(120000));
    pollfd wait{server, POLLIN, 0};
    QCOMPARE(::poll(&wait, 1, 30000), 1);
    const int client = ::accept(server, nullptr, nullptr);
    QVERIFY(client >= 0);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p.processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray seen = cmdline.readAll();
    p.kill();
    p.waitForFinished();
    ::close(client);
    QVERIFY2(!seen.contains("Sekr3tWort") && !seen.contains("Zweit3s") && !seen.contains("itt3s"), seen.constData());
    if (keywords)
        QVERIFY2(seen.contains("password = '*********' connect_timeout=60"), seen.constData());
    else
        QVERIFY2(seen.contains("postgresql://vespra:**********@127.0.0.1:") && seen.contains("password=*******&"),
                 seen.constData());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("~/.pgpass")), qPrintable(err));
    }
}

// A .dat that is a symbolic link to some other file of the machine: the link is named, the
// other file's lines are not shown. A link to a results file is collected as ever.
void TestCollection::linkedFileNotQuoted()
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in/"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("secret.txt")), "TOPSECRET line\r\n1\r\n2\r\n3\r\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("good.dat")), kGood34));
    QVERIFY(QDir().mkpath(in));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("secret.txt")), in + QStringLiteral("14050934.dat")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("good.dat")), in + QStringLiteral("14050935.dat")));
    const Run run = command({QStringLiteral("--db"), dir.filePath(QStringLiteral("r.sqlite")), dir.filePath(QStringLiteral("in"))});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(!run.out.contains(QStringLiteral("TOPSECRET")), qPrintable(run.out));
    QVERIFY2(run.out.contains(in + QStringLiteral("14050934.dat: символическая ссылка")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("  новых: 1\n")), qPrintable(run.out));
}

// A SQLite store that SQLite finds damaged ends the run with status 3 and says so plainly,
// without the promise that running again collects the rest.
void TestCollection::corruptStoreStops()
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("r.sqlite"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in/14050934.dat")), kGood34));
    QCOMPARE(command({QStringLiteral("--db"), store, dir.filePath(QStringLiteral("in"))}).exitCode, 0);
    // The first page of the index that tells respondents apart, overwritten.
    qint64 page = 0;
    qint64 pageSize = 0;
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *q = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db,
                                    "SELECT (SELECT rootpage FROM sqlite_schema WHERE type = 'index'"
                                    " AND tbl_name = 'respondent' ORDER BY rootpage LIMIT 1),"
                                    " (SELECT page_size FROM pragma_page_size)",
                                    -1, &q, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(q), SQLITE_ROW);
        page = sqlite3_column_int64(q, 0);
        pageSize = sqlite3_column_int64(q, 1);
        sqlite3_finalize(q);
        sqlite3_close(db);
    }
    QVERIFY(page > 1 && pageSize > 0);
    {
        QFile f(store);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek((page - 1) * pageSize));
        QCOMPARE(f.write(QByteArray("\x0d\xff\xff\x00\x10", 5) + QByteArray(200, '\xee')), qint64(205));
    }
    QVERIFY(writeFile(dir.filePath(QStringLiteral("in/14050935.dat")), QByteArray(kGood34).replace("05.03", "06.03")));
    const Run run = command({QStringLiteral("--db"), store, dir.filePath(QStringLiteral("in"))});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QStringLiteral("база данных повреждена")), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QStringLiteral("повторный сбор соберет")), qPrintable(run.err));
}

// Four collectors started at once on a new PostgreSQL database, as four territories collect
// in the same week: each its own files, and every one of them also the same shared folder.
// All complete; every respondent is stored once, and the four summaries add up to it exactly.
void TestCollection::fourCollectorsAtOnceOnANewDatabase()
{
    teststore::Location where(teststore::Postgres);
    QVERIFY2(where.ok(), qPrintable(where.reason()));
    constexpr int Own = 800, Shared = 300;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    QVERIFY2(testgen::ResultsGenerator(40).writeFolder(shared, Shared, &error), qPrintable(error));
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 4; ++i) {
        const QString own = dir.filePath(QStringLiteral("territory%1").arg(i + 1));
        QVERIFY(QDir().mkpath(own));
        QVERIFY2(testgen::ResultsGenerator(41 + quint32(i)).writeFolder(own, Own, &error), qPrintable(error));
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(VESPRA_COLLECT_PROGRAM));
        // Half of them find the shared files first, half last.
        p->setArguments(i % 2 ? QStringList{QStringLiteral("--db"), where.location(), own, shared}
                              : QStringList{QStringLiteral("--db"), where.location(), shared, own});
        runs.push_back(std::move(p));
    }
    for (const std::unique_ptr<QProcess> &p : runs)
        p->start();
    qint64 added = 0, already = 0;
    const QRegularExpression newCount(QStringLiteral("новых: (\\d+)\n")),
        alreadyCount(QStringLiteral("уже собранных: (\\d+)\n"));
    for (const std::unique_ptr<QProcess> &p : runs) {
        QVERIFY(p->waitForFinished(240000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        const QString err = QString::fromUtf8(p->readAllStandardError());
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(out + err));
        const QRegularExpressionMatch n = newCount.match(out), a = alreadyCount.match(out);
        QVERIFY2(n.hasMatch() && a.hasMatch(), qPrintable(out));
        QCOMPARE(n.captured(1).toLongLong() + a.captured(1).toLongLong(), qint64(Own + Shared));
        added += n.captured(1).toLongLong();
        already += a.captured(1).toLongLong();
    }
    QCOMPARE(added, qint64(4 * Own + Shared));
    QCOMPARE(already, qint64(3 * Shared));
    QCOMPARE(teststore::query(where.location(), "SELECT count(*), count(DISTINCT sha256), count(DISTINCT id) FROM respondent"),
             (QList<QStringList>{{QString::number(4 * Own + Shared), QString::number(4 * Own + Shared),
                                  QString::number(4 * Own + Shared)}}));
    std::multiset<QString> expected;
    for (const QString &folder : QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &h : folderHashes(dir.filePath(folder)))
            expected.insert(h);
    std::unique_ptr<Store> store = Store::open(where.location(), &error);
    QVERIFY2(store, qPrintable(error));
    QCOMPARE(storedHashes(*store), expected);
}

QTEST_GUILESS_MAIN(TestCollection)
#include "test_collection.moc"
