// Writing the report from a store of 100,000 respondents of the 24 surveys over the 40
// territories: the region's file, a file per territory beside the region, per age group, the
// categories side by side, and 34 beside 36. Each run is a child process of its own, so that
// its peak memory is its own.
//
//   bench_report                      100,000 respondents (VESPRA_BENCH_RESPONDENTS to change)

#include "collect/Report.h"
#include "collect/Store.h"
#include "collect/SurveyInfo.h"

#include "support/ResultsGenerator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

namespace {

// Points at a local of main, so the two path helpers below work only while main is running and
// after it has set this.
QTemporaryDir *benchDir = nullptr;
// Carries a failed job to main's exit code; SkipWithError alone only marks the benchmark as failed
// in its output.
bool anyFailed = false;
qint64 respondents = 0;
int territories = 0;

QString storePath()
{
    return benchDir->filePath(QStringLiteral("results.sqlite"));
}

QString outPath()
{
    return benchDir->filePath(QStringLiteral("out"));
}

// Fills the store in transactions of up to 2000 respondents: a count of 4500 gives 2000, 2000 and
// 500. The inner loop advances done, and a count of 0 opens no transaction. The store closes on
// return, before any job forks.
bool fillStore(qint64 count)
{
    QString error;
    std::unique_ptr<collect::Store> store = collect::Store::open(storePath(), &error);
    if (!store) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error));
        return false;
    }
    testgen::ResultsGenerator generator(20261224);
    std::set<int> seen;
    QElapsedTimer clock;
    clock.start();
    for (qint64 done = 0; done < count;) {
        if (!store->begin(&error))
            return false;
        for (int n = 0; n < 2000 && done < count; ++n, ++done) {
            const testgen::Generated g = generator.next();
            collect::IncomingFile in;
            in.sha256 = QString::fromLatin1(QCryptographicHash::hash(g.bytes, QCryptographicHash::Sha256).toHex());
            // Counting up from 10000000 gives each respondent a different name: the first is
            // 10000000.dat, the third 10000002.dat.
            in.fileName = QStringLiteral("%1.dat").arg(10000000 + done);
            in.source = QStringLiteral("/media/usb/%1.dat").arg(10000000 + done);
            in.parsed = g.parsed;
            seen.insert(g.parsed.header.territory);
            store->add(in);
        }
        if (!store->commit(&error)) {
            std::fprintf(stderr, "store: %s\n", qPrintable(error));
            return false;
        }
    }
    // Counts the territories that really occurred in the generated data, which a small count may
    // not cover in full.
    territories = int(seen.size());
    std::fprintf(stderr, "store of %lld respondents in %d territories filled in %.1f s\n",
                 static_cast<long long>(count), territories, clock.elapsed() / 1000.0);
    return true;
}

enum class Job { Region, ByTerritory, ByAge, ByCategory, Compare3436, OneTerritory };

// Runs one job in a forked child and waits for it. The two out parameters are set only once the
// child has been reaped, so a failed fork or wait leaves them as they were.
bool runChild(Job job, double &seconds, long &maxKiB)
{
    // Emptied before the clock starts: runJob counts every file in this folder, so an earlier
    // job's reports would be added to this one's.
    QDir(outPath()).removeRecursively();
    QDir().mkpath(outPath());
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        QString error;
        // The child opens its own connection, since an SQLite connection must not be carried
        // across a fork. Opening it is part of the measured time.
        std::unique_ptr<collect::Store> store = collect::Store::open(storePath(), &error);
        if (!store)
            _exit(2);
        collect::ReportOptions options;
        const QString file = QDir(outPath()).filePath(QStringLiteral("report.html"));
        bool ok = false;
        switch (job) {
        case Job::Region:
            ok = collect::writeReport(*store, options, file, &error);
            break;
        case Job::OneTerritory:
            options.selection.territory = 8;
            ok = collect::writeReport(*store, options, file, &error);
            break;
        case Job::Compare3436:
            options.compare = {34, 36};
            ok = collect::writeReport(*store, options, file, &error);
            break;
        // The grouped jobs differ only in the grouping; writeReports is given the folder, where
        // the other jobs name a single file.
        case Job::ByTerritory:
        case Job::ByAge:
        case Job::ByCategory:
            options.by = job == Job::ByTerritory ? collect::ReportGroups::Territory
                         : job == Job::ByAge     ? collect::ReportGroups::Age
                                                 : collect::ReportGroups::Category;
            ok = collect::writeReports(*store, options, outPath(), nullptr, &error);
            break;
        }
        if (!ok)
            std::fprintf(stderr, "report: %s\n", qPrintable(error));
        // _exit does not flush stdio, so the error text is pushed out first. It also skips the
        // exit handlers and static destructors inherited from the parent.
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage = {};
    // wait4 gives the usage of this one child; getrusage for all children would keep reporting the
    // largest peak so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    seconds = double(clock.nsecsElapsed()) / 1e9;
    maxKiB = usage.ru_maxrss;
    // A child killed by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void runJob(benchmark::State &state, Job job)
{
    for (auto _ : state) {
        double seconds = 0;
        long maxKiB = 0;
        if (!runChild(job, seconds, maxKiB)) {
            anyFailed = true;
            state.SkipWithError("the report failed");
            return;
        }
        // The time comes from runChild, so adding up the file sizes below is not measured.
        state.SetIterationTime(seconds);
        qint64 bytes = 0, largest = 0;
        const QFileInfoList files = QDir(outPath()).entryInfoList(QDir::Files);
        for (const QFileInfo &f : files) {
            bytes += f.size();
            largest = std::max(largest, f.size());
        }
        state.counters["peak_MiB"] = double(maxKiB) / 1024.0;
        state.counters["files"] = double(files.size());
        state.counters["out_MiB"] = double(bytes) / (1024.0 * 1024.0);
        state.counters["largest_MiB"] = double(largest) / (1024.0 * 1024.0);
        // Divides the whole store by the time, also for jobs that select a part of it: 100,000 in
        // 2.5 s gives 40,000.
        state.counters["respondents_per_s"] = double(respondents) / seconds;
    }
    state.counters["respondents"] = double(respondents);
    state.counters["territories"] = double(territories);
}

void BM_ReportRegion(benchmark::State &s)
{
    runJob(s, Job::Region);
}
void BM_ReportOneTerritory(benchmark::State &s)
{
    runJob(s, Job::OneTerritory);
}
void BM_ReportByTerritory(benchmark::State &s)
{
    runJob(s, Job::ByTerritory);
}
void BM_ReportByAge(benchmark::State &s)
{
    runJob(s, Job::ByAge);
}
void BM_ReportByCategory(benchmark::State &s)
{
    runJob(s, Job::ByCategory);
}
void BM_ReportCompare34And36(benchmark::State &s)
{
    runJob(s, Job::Compare3436);
}

// One report per benchmark. Manual time is needed because the work happens in the child, where the
// parent's CPU time does not see it.
#define VESPRA_REPORT_BENCH(fn) BENCHMARK(fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)
VESPRA_REPORT_BENCH(BM_ReportRegion);
VESPRA_REPORT_BENCH(BM_ReportOneTerritory);
VESPRA_REPORT_BENCH(BM_ReportByTerritory);
VESPRA_REPORT_BENCH(BM_ReportByAge);
VESPRA_REPORT_BENCH(BM_ReportByCategory);
VESPRA_REPORT_BENCH(BM_ReportCompare34And36);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QByteArray env = qgetenv("VESPRA_BENCH_RESPONDENTS");
    respondents = env.isEmpty() ? 100000 : env.toLongLong();
    QTemporaryDir dir;
    benchDir = &dir;
    // Built before the forks, so the children inherit the surveys and do not spend measured time
    // on them.
    collect::surveys();
    if (!fillStore(respondents))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyFailed ? 1 : 0;
}
