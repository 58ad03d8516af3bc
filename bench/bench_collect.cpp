// What collecting results files costs, the whole vespra-collect run as a user starts it,
// against the loaders of the databases themselves: the sqlite3 shell's .import and psql's
// \copy of the same answers from one CSV file, into a plain table and into one with the
// store's key. Every load runs in a child process of its own, so its peak memory is its own.
//
//   bench_collect [--files=N] [benchmark options]
//
// The tables (printed at the end of the run, from the same runs the benchmarks report):
//   Fresh/N/sqlite, Fresh/N/pg  fresh stores of N generated files, each load in rounds that
//                               alternate with the anchors, medians; then the same N files
//                               collected again into the full store (all duplicates)
//   Grow/M/sqlite, Grow/M/pg    a store grown to M files in steps, the time per file of each
//                               step beside the anchor's appending the same answers; then all
//                               duplicates and one new file against the grown store; and
//                               the growth again, the first step into an empty store and the
//                               last into a copy of the store before it, in alternated
//                               rounds, medians
//
//   Together/N/sqlite, /pg      four collectors started at once, each with a folder of N/4 files
//                               of its own, into one new store, against one collector with all
//                               four folders, alternated rounds, medians; both stores' counts
//                               checked (every file once, the same in both)
// Each fresh and grown load is also read against the floor of its files: collect_floor lists,
// opens, reads, checks and hashes them on as many threads as the collection, storing nothing.
//
// Sizes from the environment: VESPRA_BENCH_SIZES (default "20000,100000"), VESPRA_BENCH_GROW
// (1000000, 0 for none), VESPRA_BENCH_STEP (100000), VESPRA_BENCH_TOGETHER (1000000, 0 for
// none), VESPRA_BENCH_ROUNDS (3). --files=N is the short run: N files, a store grown to 2N in
// two steps, four collectors of N files each, one round.
//
// VESPRA_BENCH_DIR keeps the generated files in a folder of that name for the next run.
// VESPRA_BENCH_COLLECT names another vespra-collect to measure (an earlier build, for a
// before-and-after table). The PostgreSQL figures use VESPRA_BENCH_PG_URI when set, or else a
// throwaway server made by tests/pg/pg-cluster.sh (with its flushes to disk on).
#include "BenchProcess.h"

#include "support/ResultsGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr quint32 Seed = 20101;

std::vector<int> g_sizes = {20000, 100000};
int g_grow = 1000000;
int g_step = 100000;
int g_rounds = 3;
int g_together = 1000000;
QString g_program;
QString g_floor;
bool g_failed = false;
QString g_tables; // the tables, printed after the benchmarks

using bench::ChildRun;
using bench::median;

QString csvField(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The work folder: a temporary one, or VESPRA_BENCH_DIR, kept, where the generated files
// are made once and taken again by later runs.
struct WorkDir
{
    QTemporaryDir temporary;
    QString kept = qEnvironmentVariable("VESPRA_BENCH_DIR");
    WorkDir()
    {
        if (!kept.isEmpty())
            QDir().mkpath(kept);
    }
    QString filePath(const QString &name) const
    {
        return kept.isEmpty() ? temporary.filePath(name) : QDir(kept).filePath(name);
    }
};

WorkDir &workDir()
{
    static WorkDir d;
    return d;
}

// A folder of generated results files, and the same answers as one CSV file
// (respondent, page, row, value) with the respondents numbered from firstId.
struct Folder
{
    QString path;
    QString csv;
    int files = 0;
    qint64 answers = 0;
    QString failure;
};

const Folder &folder(const QString &name, quint32 seed, int count, qint64 firstId)
{
    static std::map<QString, std::unique_ptr<Folder>> made;
    std::unique_ptr<Folder> &f = made[name];
    if (f)
        return *f;
    f = std::make_unique<Folder>();
    f->path = workDir().filePath(name);
    f->csv = workDir().filePath(name + QStringLiteral(".csv"));
    f->files = count;
    const QString done = f->csv + QStringLiteral(".done");
    if (QFile::exists(done)) {
        QFile d(done);
        d.open(QIODevice::ReadOnly);
        f->answers = d.readAll().trimmed().toLongLong();
        return *f;
    }
    QDir(f->path).removeRecursively();
    QDir().mkpath(f->path);
    testgen::ResultsGenerator files(seed);
    if (!files.writeFolder(f->path, count, &f->failure))
        return *f;
    QFile out(f->csv);
    if (!out.open(QIODevice::WriteOnly)) {
        f->failure = out.errorString();
        return *f;
    }
    testgen::ResultsGenerator same(seed);
    QByteArray block;
    for (int i = 0; i < count; ++i) {
        const testgen::Generated g = same.next();
        const QByteArray id = QByteArray::number(firstId + i);
        for (const results::Answer &a : g.parsed.answers) {
            block += id + ',' + QByteArray::number(a.page) + ',' + QByteArray::number(a.row) + ','
                     + csvField(a.value).toUtf8() + '\n';
            ++f->answers;
        }
        if (block.size() > (1 << 20)) {
            out.write(block);
            block.clear();
        }
    }
    out.write(block);
    out.close();
    QFile d(done);
    if (d.open(QIODevice::WriteOnly))
        d.write(QByteArray::number(f->answers));
    return *f;
}

// The PostgreSQL server of the benchmark, started when first needed; a new database on it for
// each load.
bench::PgServer &server()
{
    static bench::PgServer s(QStringLiteral(VESPRA_SOURCE_DIR "/tests/pg/pg-cluster.sh"));
    return s;
}

// The anchors' tables: plain, and with the key of the store's answer table.
const char *const SqlitePlainTable =
    "CREATE TABLE answer (respondent INTEGER NOT NULL, page INTEGER NOT NULL, row INTEGER NOT NULL, value TEXT NOT "
    "NULL);";
const char *const SqliteKeyedTable =
    "CREATE TABLE answer (respondent INTEGER NOT NULL, page INTEGER NOT NULL, row INTEGER NOT NULL, value TEXT NOT NULL,"
    " PRIMARY KEY (respondent, page, row)) WITHOUT ROWID;";
const char *const PgPlainTable =
    "CREATE TABLE answer (respondent bigint NOT NULL, page smallint NOT NULL, row smallint NOT NULL, value text NOT "
    "NULL);";
const char *const PgKeyedTable =
    "CREATE TABLE answer (respondent bigint NOT NULL, page smallint NOT NULL, row smallint NOT NULL, value text NOT NULL,"
    " PRIMARY KEY (respondent, page, row));";

enum class Kind { Sqlite, Pg };

// One store or anchor table of either kind, made empty.
struct Target
{
    Kind kind;
    QString location;
    QString failure;
};

void removeSqlite(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

Target freshTarget(Kind kind, const QString &name, const char *table = nullptr)
{
    Target t{kind, {}, {}};
    if (kind == Kind::Sqlite) {
        t.location = workDir().filePath(name + QStringLiteral(".sqlite"));
        removeSqlite(t.location);
        if (table) {
            const ChildRun r = bench::runProgram({QStringLiteral("sqlite3"), t.location, QString::fromLatin1(table)});
            if (!r.ok)
                t.failure = r.failure;
        }
    } else {
        bench::PgServer &s = server();
        if (!s.failure.isEmpty()) {
            t.failure = s.failure;
            return t;
        }
        t.location = s.newDatabase();
        if (t.location.isEmpty())
            t.failure = QStringLiteral("a new database is not made on %1").arg(s.adminUri);
        else if (table)
            t.failure = s.psql(t.location, QString::fromLatin1(table));
    }
    return t;
}

// A copy of a store no one has open, under another name.
Target copiedTarget(const Target &from, const QString &name)
{
    Target t{from.kind, {}, {}};
    if (from.kind == Kind::Sqlite) {
        t.location = workDir().filePath(name + QStringLiteral(".sqlite"));
        removeSqlite(t.location);
        for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
            if (QFile::exists(from.location + suffix) && !QFile::copy(from.location + suffix, t.location + suffix))
                t.failure = QStringLiteral("%1%2 is not copied").arg(from.location, suffix);
        }
    } else {
        t.location = server().newDatabase(from.location);
        if (t.location.isEmpty())
            t.failure = QStringLiteral("%1 is not copied").arg(from.location);
    }
    return t;
}

void removeTarget(const Target &t)
{
    if (t.kind == Kind::Sqlite)
        removeSqlite(t.location);
    else
        server().dropDatabase(t.location);
}

ChildRun anchorLoad(const Target &t, const Folder &f)
{
    if (t.kind == Kind::Sqlite)
        return bench::runProgram(
            {QStringLiteral("sqlite3"), t.location, QStringLiteral(".import --csv %1 answer").arg(f.csv)});
    return bench::runProgram({QStringLiteral("psql"), t.location, QStringLiteral("-qAt"), QStringLiteral("-v"),
                              QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                              QStringLiteral("\\copy answer FROM '%1' WITH (FORMAT csv)").arg(f.csv)});
}

ChildRun collect(const Target &t, const Folder &f)
{
    return bench::runProgram({g_program, QStringLiteral("--db"), t.location, f.path});
}

// The floor of the same files: listed, opened, read, checked and hashed on as many threads as
// the collection reads them with, nothing stored (collect_floor).
ChildRun floorRun(const Folder &f)
{
    ::sync();
    return bench::runProgram({g_floor, f.path});
}

void fail(benchmark::State &state, const QString &why)
{
    g_failed = true;
    state.SkipWithError(qPrintable(why));
}

const char *kindName(Kind k)
{
    return k == Kind::Sqlite ? "SQLite" : "PostgreSQL";
}

QString seconds(double s)
{
    return QString::number(s, 'f', 2) + QStringLiteral(" s");
}

QString ratio(double anchor, double load)
{
    return load > 0 ? QString::number(anchor / load, 'f', 2) : QStringLiteral("-");
}

// Fresh stores of n files: rounds of plain anchor, keyed anchor, collection and a second
// collection of the same files (all duplicates), each into a new store.
void freshTable(benchmark::State &state, Kind kind, int n)
{
    // The name a variable of its own: g++ 14 takes a reference returned from a call with a
    // temporary argument for one into that temporary.
    const QString name = QStringLiteral("fresh%1").arg(n);
    const Folder &f = folder(name, Seed, n, 1);
    if (!f.failure.isEmpty())
        return fail(state, f.failure);
    std::vector<double> plain, keyed, load, again, peak, againPeak, floors, loadRatio, againRatio;
    for (auto _ : state) {
        for (int round = 0; round < g_rounds; ++round) {
            const Target a = freshTarget(kind, QStringLiteral("anchor"), kind == Kind::Sqlite ? SqlitePlainTable : PgPlainTable);
            const Target b = freshTarget(kind, QStringLiteral("anchor_key"), kind == Kind::Sqlite ? SqliteKeyedTable : PgKeyedTable);
            const Target s = freshTarget(kind, QStringLiteral("store"));
            for (const Target *t : {&a, &b, &s}) {
                if (!t->failure.isEmpty())
                    return fail(state, t->failure);
            }
            const ChildRun rf = floorRun(f);
            const ChildRun ra = anchorLoad(a, f);
            const ChildRun rb = anchorLoad(b, f);
            ::sync();
            const ChildRun rs = collect(s, f);
            ::sync();
            const ChildRun rd = collect(s, f);
            for (const ChildRun *r : {&rf, &ra, &rb, &rs, &rd}) {
                if (!r->ok)
                    return fail(state, r->failure);
            }
            plain.push_back(ra.seconds);
            keyed.push_back(rb.seconds);
            load.push_back(rs.seconds);
            again.push_back(rd.seconds);
            peak.push_back(rs.peakMiB);
            againPeak.push_back(rd.peakMiB);
            floors.push_back(rf.seconds);
            loadRatio.push_back(rs.seconds / rf.seconds);
            againRatio.push_back(rd.seconds / rf.seconds);
            if (kind == Kind::Pg)
                server().dropAllBut(server().databases + 1);
        }
        state.SetIterationTime(median(load));
    }
    const double p = median(plain), k = median(keyed), l = median(load), d = median(again);
    state.counters["files_per_s"] = double(n) / l;
    state.counters["anchor_plain_s"] = p;
    state.counters["anchor_key_s"] = k;
    state.counters["plain_div_collect"] = p / l;
    state.counters["key_div_collect"] = k / l;
    state.counters["duplicates_s"] = d;
    state.counters["peak_MiB"] = *std::max_element(peak.begin(), peak.end());
    state.counters["floor_s"] = median(floors);
    state.counters["collect_div_floor"] = median(loadRatio);
    state.counters["duplicates_div_floor"] = median(againRatio);

    QString &t = g_tables;
    t += QStringLiteral("\n%1, fresh store, %2 files (%3 answers), medians of %4 rounds\n\n")
             .arg(QLatin1String(kindName(kind)))
             .arg(n)
             .arg(f.answers)
             .arg(g_rounds);
    t += QStringLiteral("| Load | Time | anchor ÷ collection | collection ÷ floor | Peak memory |\n"
                        "|---|---|---|---|---|\n");
    const char *anchor = kind == Kind::Sqlite ? "`sqlite3 .import`" : "`psql \\copy`";
    t += QStringLiteral("| the floor (`collect_floor`: list, open, read, check, hash) | %1 | | | |\n")
             .arg(seconds(median(floors)));
    t += QStringLiteral("| vespra-collect | %1 | | %2 | %3 MiB |\n")
             .arg(seconds(l))
             .arg(median(loadRatio), 0, 'f', 2)
             .arg(qRound(state.counters["peak_MiB"]));
    t += QStringLiteral("| %1, plain table | %2 | %3 | | |\n").arg(QLatin1String(anchor), seconds(p), ratio(p, l));
    t += QStringLiteral("| %1, the store's key | %2 | %3 | | |\n").arg(QLatin1String(anchor), seconds(k), ratio(k, l));
    t += QStringLiteral("| vespra-collect again, all %1 already stored | %2 | | %3 | %4 MiB |\n")
             .arg(n)
             .arg(seconds(d))
             .arg(median(againRatio), 0, 'f', 2)
             .arg(qRound(*std::max_element(againPeak.begin(), againPeak.end())));
    t += QStringLiteral("\nThe ratios to the floor are the medians of each round's own ratio.\n");
}

// Before each step of a growing store: what the load before wrote (the anchor's writes are
// several times the collector's) on disk, so that its writing back does not land inside the
// next step at random and every step starts from the same state; on the server, its log
// checkpointed too. A server on which the user may not checkpoint is left as it is.
void settle(Kind kind)
{
    if (kind == Kind::Pg && server().failure.isEmpty())
        server().psql(server().adminUri, QStringLiteral("CHECKPOINT"));
    ::sync();
}

// A store grown to g files in steps, beside the keyed anchor appending the same answers;
// then the first step's files again (all duplicates) and one new file, against the full store.
// One run of a step varies by a quarter on a shared machine, so the growth is also measured
// again in rounds: the first step's files into an empty store, alternating with the last
// step's into a copy of the store as it was before that step, medians.
void growTable(benchmark::State &state, Kind kind, int g, int step)
{
    struct Row
    {
        int upTo;
        double load, anchor, peak;
    };
    std::vector<Row> rows;
    double dup = 0, dupPeak = 0, one = 0;
    std::vector<double> firstAgain, lastAgain; // µs a file
    std::vector<double> lastFloor;             // the last step's collection ÷ the floor of its files
    int firstDb = kind == Kind::Pg && server().failure.isEmpty() ? server().databases + 1 : 0;
    for (auto _ : state) {
        const Target s = freshTarget(kind, QStringLiteral("grown"));
        const Target a = freshTarget(kind, QStringLiteral("grown_anchor"), kind == Kind::Sqlite ? SqliteKeyedTable : PgKeyedTable);
        if (!s.failure.isEmpty() || !a.failure.isEmpty())
            return fail(state, s.failure + a.failure);
        for (int k = 0; k * step < g; ++k) {
            const int count = std::min(step, g - k * step);
            const QString name = QStringLiteral("grow%1_%2").arg(step).arg(k);
            const Folder &f = folder(name, Seed + 100 + quint32(k), count, qint64(k) * step + 1);
            if (!f.failure.isEmpty())
                return fail(state, f.failure);
            const bool last = (k + 1) * step >= g;
            Target beforeLast;
            if (last && k > 0) {
                beforeLast = copiedTarget(s, QStringLiteral("grown_before_last"));
                if (!beforeLast.failure.isEmpty())
                    return fail(state, beforeLast.failure);
            }
            settle(kind);
            const ChildRun rs = collect(s, f);
            settle(kind);
            const ChildRun ra = anchorLoad(a, f);
            if (!rs.ok || !ra.ok)
                return fail(state, rs.failure + ra.failure);
            rows.push_back(Row{k * step + count, rs.seconds / count * 1e6, ra.seconds / count * 1e6, rs.peakMiB});
            std::fprintf(stderr, "grow %s: %d files, %.1f µs a file (anchor %.1f)\n", kindName(kind), rows.back().upTo,
                         rows.back().load, rows.back().anchor);
            if (!last || k == 0)
                continue;
            firstAgain = {rows.front().load};
            lastAgain = {rows.back().load};
            const QString firstName = QStringLiteral("grow%1_0").arg(step);
            const Folder &first = folder(firstName, Seed + 100, step, 1);
            for (int r = 0; r < g_rounds; ++r) {
                const Target e = freshTarget(kind, QStringLiteral("grown_first_again"));
                const Target c = copiedTarget(beforeLast, QStringLiteral("grown_last_again"));
                if (!e.failure.isEmpty() || !c.failure.isEmpty())
                    return fail(state, e.failure + c.failure);
                settle(kind);
                const ChildRun re = collect(e, first);
                const ChildRun rf = floorRun(f);
                settle(kind);
                const ChildRun rc = collect(c, f);
                removeTarget(e);
                removeTarget(c);
                if (!re.ok || !rc.ok || !rf.ok)
                    return fail(state, re.failure + rc.failure + rf.failure);
                lastFloor.push_back(rc.seconds / rf.seconds);
                firstAgain.push_back(re.seconds / step * 1e6);
                lastAgain.push_back(rc.seconds / count * 1e6);
                std::fprintf(stderr, "grow %s again: first step %.1f, last step %.1f µs a file\n", kindName(kind),
                             firstAgain.back(), lastAgain.back());
            }
            removeTarget(beforeLast);
        }
        const ChildRun rd = collect(s, folder(QStringLiteral("grow%1_0").arg(step), Seed + 100, step, 1));
        if (!rd.ok)
            return fail(state, rd.failure);
        dup = rd.seconds;
        dupPeak = rd.peakMiB;
        std::vector<double> ones;
        for (int i = 0; i < 3; ++i) {
            const ChildRun r1 = collect(s, folder(QStringLiteral("one%1").arg(i), Seed + 900 + quint32(i), 1, 1));
            if (!r1.ok)
                return fail(state, r1.failure);
            ones.push_back(r1.seconds);
        }
        one = median(ones);
        state.SetIterationTime(dup);
    }
    if (kind == Kind::Pg && firstDb > 0)
        server().dropAllBut(server().databases + 1);
    else
        removeSqlite(workDir().filePath(QStringLiteral("grown.sqlite"))),
            removeSqlite(workDir().filePath(QStringLiteral("grown_anchor.sqlite")));
    state.counters["first_step_us_per_file"] = rows.front().load;
    state.counters["last_step_us_per_file"] = rows.back().load;
    state.counters["growth"] = rows.back().load / rows.front().load;
    if (!firstAgain.empty())
        state.counters["growth_median"] = median(lastAgain) / median(firstAgain);
    state.counters["duplicates_s"] = dup;
    state.counters["one_new_file_s"] = one;

    QString &t = g_tables;
    t += QStringLiteral("\n%1, a store grown to %2 files in steps of %3\n\n")
             .arg(QLatin1String(kindName(kind)))
             .arg(g)
             .arg(step);
    t += QStringLiteral("| Store after the step | vespra-collect µs a file | anchor (store's key) µs a file | anchor ÷ "
                        "collection | Peak memory |\n|---|---|---|---|---|\n");
    for (const Row &r : rows)
        t += QStringLiteral("| %1 | %2 | %3 | %4 | %5 MiB |\n")
                 .arg(r.upTo)
                 .arg(r.load, 0, 'f', 1)
                 .arg(r.anchor, 0, 'f', 1)
                 .arg(ratio(r.anchor, r.load))
                 .arg(qRound(r.peak));
    t += QStringLiteral("\nLast step ÷ first: %1. The first %2 files again (all already stored): %3 (%4 MiB). One new "
                        "file into the store of %5: %6 (median of 3).\n")
             .arg(rows.back().load / rows.front().load, 0, 'f', 2)
             .arg(step)
             .arg(seconds(dup))
             .arg(qRound(dupPeak))
             .arg(g)
             .arg(QString::number(one, 'f', 3) + QStringLiteral(" s"));
    if (!firstAgain.empty())
        t += QStringLiteral("The first step into an empty store and the last into a copy of the store before it, "
                            "alternated, medians of %1: %2 and %3 µs a file, last ÷ first %4.\n")
                 .arg(firstAgain.size())
                 .arg(median(firstAgain), 0, 'f', 1)
                 .arg(median(lastAgain), 0, 'f', 1)
                 .arg(median(lastAgain) / median(firstAgain), 0, 'f', 2);
    if (!lastFloor.empty())
        t += QStringLiteral("The last step ÷ the floor of its files (each round's own, median): %1.\n")
                 .arg(median(lastFloor), 0, 'f', 2);
}

// The number of respondents of a store and of different hashes among them ("12 12"), or
// the failure.
QString respondentCounts(const Target &t)
{
    const QString out = workDir().filePath(QStringLiteral("counts.txt"));
    const QString sql = QStringLiteral("SELECT count(*), count(DISTINCT sha256) FROM respondent");
    const QString space = QStringLiteral(" ");
    const QStringList command =
        t.kind == Kind::Sqlite
            ? QStringList{QStringLiteral("sqlite3"), QStringLiteral("-separator"), space, t.location, sql}
            : QStringList{QStringLiteral("psql"), t.location, QStringLiteral("-qAt"), QStringLiteral("-F"), space,
                          QStringLiteral("-c"), sql};
    const ChildRun r = bench::runProgram(command, out);
    if (!r.ok)
        return QStringLiteral("not counted: ") + r.failure;
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).trimmed();
}

// Four collectors started at once, each with files of its own (a quarter of n), into one new
// store, against one collector with all four folders into another, in alternated rounds,
// medians; the counts of both stores checked (every file once, the same in both).
void togetherTable(benchmark::State &state, Kind kind, int n)
{
    constexpr int Parts = 4;
    std::vector<const Folder *> parts;
    for (int i = 0; i < Parts; ++i) {
        const QString name = QStringLiteral("together%1_%2").arg(n).arg(i);
        const Folder &f = folder(name, Seed + 500 + quint32(i), n / Parts, qint64(i) * (n / Parts) + 1);
        if (!f.failure.isEmpty())
            return fail(state, f.failure);
        parts.push_back(&f);
    }
    std::vector<double> one, four, ratios, peaks;
    int refused = 0;
    QString counts;
    for (auto _ : state) {
        for (int round = 0; round < g_rounds; ++round) {
            const Target a = freshTarget(kind, QStringLiteral("together_one"));
            const Target b = freshTarget(kind, QStringLiteral("together_four"));
            if (!a.failure.isEmpty() || !b.failure.isEmpty())
                return fail(state, a.failure + b.failure);
            QStringList all = {g_program, QStringLiteral("--db"), a.location};
            std::vector<QStringList> each;
            for (const Folder *f : parts) {
                all << f->path;
                each.push_back({g_program, QStringLiteral("--db"), b.location, f->path});
            }
            settle(kind);
            const ChildRun r1 = bench::runProgram(all);
            if (!r1.ok)
                return fail(state, r1.failure);
            settle(kind);
            double together = 0;
            const std::vector<ChildRun> r4 = bench::runTogether(each, &together);
            bool allOk = true;
            for (const ChildRun &r : r4) {
                if (!r.ok) {
                    allOk = false;
                    std::fprintf(stderr, "together %s: %s\n", kindName(kind), qPrintable(r.failure));
                }
                peaks.push_back(r.peakMiB);
            }
            const QString c1 = respondentCounts(a), c4 = respondentCounts(b);
            std::fprintf(stderr, "together %s: one %.2f s (%s), four %.2f s (%s)\n", kindName(kind), r1.seconds,
                         qPrintable(c1), together, qPrintable(c4));
            const QStringList numbers = c1.split(QLatin1Char(' '));
            if (numbers.size() != 2 || numbers[0] != numbers[1])
                return fail(state, QStringLiteral("one collector's store: ") + c1);
            if (!allOk) {
                ++refused;
            } else if (c4 != c1) {
                return fail(state, QStringLiteral("four collectors stored %1 against one's %2").arg(c4, c1));
            } else {
                one.push_back(r1.seconds);
                four.push_back(together);
                ratios.push_back(together / r1.seconds);
            }
            counts = c1;
            removeTarget(a);
            removeTarget(b);
        }
        state.SetIterationTime(median(four));
    }
    if (refused > 0)
        g_failed = true;
    state.counters["one_s"] = median(one);
    state.counters["four_s"] = median(four);
    state.counters["four_div_one"] = median(ratios);
    state.counters["refused_rounds"] = refused;
    QString &t = g_tables;
    t += QStringLiteral("\n%1, four collectors at once (%2 files each) against one with all %3, medians of %4 "
                        "rounds\n\n")
             .arg(QLatin1String(kindName(kind)))
             .arg(n / Parts)
             .arg(n)
             .arg(one.size());
    t += QStringLiteral("| Load | Time | files/s | Respondents (all, different) |\n|---|---|---|---|\n");
    t += QStringLiteral("| one collector, four folders | %1 | %2 | %3 |\n")
             .arg(seconds(median(one)))
             .arg(qRound(n / std::max(1e-9, median(one))))
             .arg(counts);
    t += QStringLiteral("| four collectors at once | %1 | %2 | %3 |\n")
             .arg(seconds(median(four)))
             .arg(qRound(n / std::max(1e-9, median(four))))
             .arg(counts);
    t += QStringLiteral("\nFour ÷ one (each round's own, median): %1; peak memory of a collector %2 MiB")
             .arg(median(ratios), 0, 'f', 2)
             .arg(peaks.empty() ? 0 : qRound(*std::max_element(peaks.begin(), peaks.end())));
    if (refused > 0)
        t += QStringLiteral("; in %1 of %2 rounds a collector failed (see the messages above)").arg(refused).arg(g_rounds);
    t += QStringLiteral(".\n");
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_program = qEnvironmentVariable("VESPRA_BENCH_COLLECT");
#ifdef VESPRA_COLLECT_PROGRAM
    if (g_program.isEmpty())
        g_program = QStringLiteral(VESPRA_COLLECT_PROGRAM);
#endif
    if (g_program.isEmpty()) {
        std::fprintf(stderr, "bench_collect: vespra-collect is not built; VESPRA_BENCH_COLLECT names one\n");
        return 1;
    }
#ifdef COLLECT_FLOOR_PROGRAM
    g_floor = QStringLiteral(COLLECT_FLOOR_PROGRAM);
#endif
    if (g_floor.isEmpty()) {
        std::fprintf(stderr, "bench_collect: collect_floor is not built\n");
        return 1;
    }
    const QByteArray sizes = qgetenv("VESPRA_BENCH_SIZES");
    if (!sizes.isEmpty()) {
        g_sizes.clear();
        for (const QByteArray &s : sizes.split(','))
            if (s.toInt() > 0)
                g_sizes.push_back(s.toInt());
    }
    g_grow = envInt("VESPRA_BENCH_GROW", g_grow);
    g_step = std::max(1, envInt("VESPRA_BENCH_STEP", g_step));
    g_rounds = std::max(1, envInt("VESPRA_BENCH_ROUNDS", g_rounds));
    g_together = envInt("VESPRA_BENCH_TOGETHER", g_together);
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (qstrncmp(argv[i], "--files=", 8) == 0) {
            const int n = std::max(1, QByteArray(argv[i] + 8).toInt());
            g_sizes = {n};
            g_grow = 2 * n;
            g_step = n;
            g_rounds = 1;
            g_together = 4 * n;
        } else {
            rest.push_back(argv[i]);
        }
    }
    for (const int n : g_sizes) {
        for (const Kind k : {Kind::Sqlite, Kind::Pg}) {
            const std::string name = std::string("Fresh/") + std::to_string(n) + (k == Kind::Sqlite ? "/sqlite" : "/pg");
            benchmark::RegisterBenchmark(name.c_str(), [k, n](benchmark::State &s) { freshTable(s, k, n); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    if (g_grow > 0) {
        for (const Kind k : {Kind::Sqlite, Kind::Pg}) {
            const std::string name =
                std::string("Grow/") + std::to_string(g_grow) + (k == Kind::Sqlite ? "/sqlite" : "/pg");
            benchmark::RegisterBenchmark(name.c_str(), [k](benchmark::State &s) { growTable(s, k, g_grow, g_step); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    if (g_together >= 4) {
        for (const Kind k : {Kind::Sqlite, Kind::Pg}) {
            const std::string name =
                std::string("Together/") + std::to_string(g_together) + (k == Kind::Sqlite ? "/sqlite" : "/pg");
            benchmark::RegisterBenchmark(name.c_str(), [k](benchmark::State &s) { togetherTable(s, k, g_together); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::AddCustomContext("program", g_program.toStdString());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fputs(g_tables.toUtf8().constData(), stdout);
    return g_failed ? 1 : 0;
}
