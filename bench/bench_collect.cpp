// What collecting results files costs (the whole vespra-collect run, or where it is not
// built, the store alone), against the floors no loader can beat: the sqlite3
// shell's .import and psql's \copy of the same answers from one CSV file. Each load runs in
// a child process of its own, so its peak memory is its own.
//
//   bench_collect [--files=N] [benchmark options]      N results files (100000 by default)
//
// The PostgreSQL figures use VESPRA_BENCH_PG_URI when set, or else a throwaway server made
// by tests/pg/pg-cluster.sh (with its flushes to disk on).
#include "collect/Store.h"
#include "support/ResultsGenerator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

extern char **environ;

namespace {

constexpr quint32 Seed = 20101;
constexpr int BatchFiles = 500;

int g_files = 100000;
QString g_self;

struct ChildRun
{
    bool ok = false;
    double seconds = 0; // wall time, or the time the child reports for its own part
    double wallSeconds = 0;
    double peakMiB = 0;
    QString failure;
};

// Runs a program to its end: wall time, its own peak resident memory (wait4 reports the
// child's alone), and whether it exited with 0.
ChildRun runChild(const QStringList &command)
{
    ChildRun out;
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    // The child's output goes to a file, read after: a "store_seconds N" line replaces the
    // wall time by the child's own measure.
    QTemporaryFile output;
    output.open();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output.handle(), 1);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        out.failure = QStringLiteral("cannot start ") + command.first();
        return out;
    }
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    if (wait4(pid, &status, 0, &usage) != pid) {
        out.failure = QStringLiteral("lost the child ") + command.first();
        return out;
    }
    out.seconds = out.wallSeconds = double(timer.nsecsElapsed()) / 1e9;
    output.seek(0);
    for (const QByteArray &line : output.readAll().split('\n')) {
        if (line.startsWith("store_seconds "))
            out.seconds = line.mid(14).toDouble();
    }
    out.peakMiB = double(usage.ru_maxrss) / 1024.0;
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!out.ok)
        out.failure = QStringLiteral("%1 ended with status %2").arg(command.join(QLatin1Char(' '))).arg(status);
    return out;
}

QString csvField(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The results files, and the same answers as one CSV file (respondent, page, row, value),
// made once for every benchmark.
struct Data
{
    QTemporaryDir dir;
    QString folder;
    QString csv;
    qint64 answers = 0;
    QString failure;

    Data()
    {
        folder = dir.filePath(QStringLiteral("files"));
        csv = dir.filePath(QStringLiteral("answers.csv"));
        QDir().mkpath(folder);
        testgen::ResultsGenerator files(Seed);
        if (!files.writeFolder(folder, g_files, &failure))
            return;
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly)) {
            failure = out.errorString();
            return;
        }
        testgen::ResultsGenerator same(Seed);
        QByteArray block;
        for (int i = 1; i <= g_files; ++i) {
            const testgen::Generated g = same.next();
            for (const results::Answer &a : g.parsed.answers) {
                block += QByteArray::number(i) + ',' + QByteArray::number(a.page) + ',' + QByteArray::number(a.row)
                         + ',' + csvField(a.value).toUtf8() + '\n';
                ++answers;
            }
            if (block.size() > (1 << 20)) {
                out.write(block);
                block.clear();
            }
        }
        out.write(block);
    }
};

Data &data()
{
    static Data d;
    return d;
}

// A PostgreSQL server for the benchmark, and a new database on it for each load.
struct Server
{
    QTemporaryDir state;
    QString adminUri;
    QString failure;
    QString script;
    int databases = 0;

    Server()
    {
        adminUri = qEnvironmentVariable("VESPRA_BENCH_PG_URI");
        if (!adminUri.isEmpty())
            return;
        script = QStringLiteral(VESPRA_SOURCE_DIR "/tests/pg/pg-cluster.sh");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VESPRA_PG_FSYNC"), QStringLiteral("on"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {script, QStringLiteral("start"), state.path()});
        p.waitForFinished(120000);
        QFile uri(state.filePath(QStringLiteral("uri")));
        if (p.exitCode() != 0 || !uri.open(QIODevice::ReadOnly)) {
            failure = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            return;
        }
        adminUri = QString::fromUtf8(uri.readAll()).trimmed();
    }
    ~Server()
    {
        if (!script.isEmpty())
            QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), state.path()});
    }
    // A URI of a new database; the admin URI names the database "postgres".
    QString newDatabase()
    {
        const QString name = QStringLiteral("vespra_bench_%1").arg(++databases);
        runChild({QStringLiteral("psql"), adminUri, QStringLiteral("-qAt"), QStringLiteral("-c"),
                  QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name)});
        runChild({QStringLiteral("psql"), adminUri, QStringLiteral("-qAt"), QStringLiteral("-c"),
                  QStringLiteral("CREATE DATABASE %1").arg(name)});
        QString uri = adminUri;
        uri.replace(QStringLiteral("/postgres?"), QLatin1Char('/') + name + QLatin1Char('?'));
        return uri;
    }
};

Server &server()
{
    static Server s;
    return s;
}

// The floor's table: the answer table as the store defines it.
const char *const SqliteAnswerTable =
    "CREATE TABLE answer (respondent INTEGER NOT NULL, page INTEGER NOT NULL, row INTEGER NOT NULL, value TEXT NOT NULL,"
    " PRIMARY KEY (respondent, page, row)) WITHOUT ROWID;";
const char *const PgAnswerTable =
    "CREATE TABLE answer (respondent bigint NOT NULL, page smallint NOT NULL, row smallint NOT NULL, value text NOT NULL,"
    " PRIMARY KEY (respondent, page, row));";

double g_sqliteFloor = 0;
bool g_failed = false;

// A load that did not run fails the whole program, so the smoke run in the test suite sees it.
void fail(benchmark::State &state, const QString &why)
{
    g_failed = true;
    state.SkipWithError(qPrintable(why));
}
double g_pgFloor = 0;

void report(benchmark::State &state, const ChildRun &run, double floorSeconds)
{
    state.SetIterationTime(run.seconds);
    state.counters["files_per_s"] = double(g_files) / run.seconds;
    state.counters["answers_per_s"] = double(data().answers) / run.seconds;
    state.counters["peak_MiB"] = run.peakMiB;
    state.counters["wall_s"] = run.wallSeconds;
    if (floorSeconds > 0)
        state.counters["speed_vs_floor"] = floorSeconds / run.seconds;
}

QStringList collectCommand(const QString &location)
{
#ifdef VESPRA_COLLECT_PROGRAM
    return {QStringLiteral(VESPRA_COLLECT_PROGRAM), QStringLiteral("--db"), location, data().folder};
#else
    return {g_self, QStringLiteral("--child-store"), location, QString::number(g_files)};
#endif
}

void BM_SqliteImportFloor(benchmark::State &state)
{
    Data &d = data();
    if (!d.failure.isEmpty())
        return fail(state, d.failure);
    for (auto _ : state) {
        const QString db = d.dir.filePath(QStringLiteral("floor.sqlite"));
        QFile::remove(db);
        runChild({QStringLiteral("sqlite3"), db, QString::fromLatin1(SqliteAnswerTable)});
        const ChildRun run =
            runChild({QStringLiteral("sqlite3"), db, QStringLiteral(".import --csv %1 answer").arg(d.csv)});
        if (!run.ok)
            return fail(state, run.failure);
        g_sqliteFloor = run.seconds;
        report(state, run, 0);
    }
}

void BM_SqliteCollect(benchmark::State &state)
{
    Data &d = data();
    if (!d.failure.isEmpty())
        return fail(state, d.failure);
    for (auto _ : state) {
        const QString db = d.dir.filePath(QStringLiteral("results.sqlite"));
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(db + suffix);
        const ChildRun run = runChild(collectCommand(db));
        if (!run.ok)
            return fail(state, run.failure);
        report(state, run, g_sqliteFloor);
    }
}

void BM_PgCopyFloor(benchmark::State &state)
{
    Data &d = data();
    Server &s = server();
    if (!d.failure.isEmpty() || !s.failure.isEmpty())
        return fail(state, d.failure + s.failure);
    for (auto _ : state) {
        const QString uri = s.newDatabase();
        runChild({QStringLiteral("psql"), uri, QStringLiteral("-qAt"), QStringLiteral("-c"),
                  QString::fromLatin1(PgAnswerTable)});
        const ChildRun run = runChild({QStringLiteral("psql"), uri, QStringLiteral("-qAt"), QStringLiteral("-v"),
                                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                                       QStringLiteral("\\copy answer FROM '%1' WITH (FORMAT csv)").arg(d.csv)});
        if (!run.ok)
            return fail(state, run.failure);
        g_pgFloor = run.seconds;
        report(state, run, 0);
    }
}

void BM_PgCollect(benchmark::State &state)
{
    Data &d = data();
    Server &s = server();
    if (!d.failure.isEmpty() || !s.failure.isEmpty())
        return fail(state, d.failure + s.failure);
    for (auto _ : state) {
        const ChildRun run = runChild(collectCommand(s.newDatabase()));
        if (!run.ok)
            return fail(state, run.failure);
        report(state, run, g_pgFloor);
    }
}

// The child that loads the store alone: the same files as the folder holds, made again from
// the seed, each hashed and added in batches as a collection would. It prints the seconds
// spent in the store (opening it, adding and committing), without the making of the files.
int childStore(const QString &location, int count)
{
    QElapsedTimer timer;
    qint64 storeNs = 0;
    timer.start();
    QString error;
    std::unique_ptr<collect::Store> store = collect::Store::open(location, &error);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    storeNs += timer.nsecsElapsed();
    testgen::ResultsGenerator files(Seed);
    QString name = QStringLiteral("00000000.dat");
    std::vector<collect::IncomingFile> batch;
    for (int done = 0; done < count;) {
        batch.clear();
        for (int i = 0; i < BatchFiles && done < count; ++i, ++done) {
            testgen::Generated g = files.next();
            collect::IncomingFile f;
            f.sha256 = QString::fromLatin1(QCryptographicHash::hash(g.bytes, QCryptographicHash::Sha256).toHex());
            f.fileName = name;
            f.source = QStringLiteral("/media/stick/") + name;
            f.parsed = std::move(g.parsed);
            batch.push_back(std::move(f));
            name = files.nameAfter(name);
        }
        timer.restart();
        if (!store->begin(&error))
            break;
        for (const collect::IncomingFile &f : batch)
            store->add(f);
        if (!store->commit(&error))
            break;
        storeNs += timer.nsecsElapsed();
    }
    std::printf("store_seconds %.6f\n", double(storeNs) / 1e9);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

} // namespace

BENCHMARK(BM_SqliteImportFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SqliteCollect)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PgCopyFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PgCollect)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    if (argc == 4 && qstrcmp(argv[1], "--child-store") == 0)
        return childStore(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());

    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (qstrncmp(argv[i], "--files=", 8) == 0)
            g_files = std::max(1, QByteArray(argv[i] + 8).toInt());
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::AddCustomContext("files", std::to_string(g_files));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
