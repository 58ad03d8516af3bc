// Exporting a store of 100,000 respondents to each table format and writing the report,
// each run in a child process of its own so that its peak memory is its own.
//
//   bench_export                      100,000 respondents (VESPRA_BENCH_RESPONDENTS to change)
//
// The store is filled once, before the runs, from the seeded generator of results files.

#include "collect/Export.h"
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
#include <cstdlib>

namespace {

QTemporaryDir *benchDir = nullptr;
bool anyFailed = false;
qint64 respondents = 0;

// VESPRA_BENCH_EXPORT_DB names another store to fill and read instead: the URI of an empty
// PostgreSQL database, for the same figures from the server.
QString storePath()
{
    const QString other = qEnvironmentVariable("VESPRA_BENCH_EXPORT_DB");
    return other.isEmpty() ? benchDir->filePath(QStringLiteral("results.sqlite")) : other;
}

bool fillStore(qint64 count)
{
    QString error;
    std::unique_ptr<collect::Store> store = collect::Store::open(storePath(), &error);
    if (!store) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error));
        return false;
    }
    testgen::ResultsGenerator generator(20261222);
    QElapsedTimer clock;
    clock.start();
    for (qint64 done = 0; done < count;) {
        if (!store->begin(&error))
            return false;
        std::vector<collect::IncomingFile> block;
        for (int n = 0; n < 2000 && done < count; ++n, ++done) {
            const testgen::Generated g = generator.next();
            collect::IncomingFile in;
            in.sha256 = QString::fromLatin1(QCryptographicHash::hash(g.bytes, QCryptographicHash::Sha256).toHex());
            in.fileName = QStringLiteral("%1.dat").arg(10000000 + done);
            in.source = QStringLiteral("/media/usb/школа %1/%2.dat").arg(done % 300).arg(10000000 + done);
            in.parsed = g.parsed;
            block.push_back(std::move(in));
        }
        std::vector<collect::Store::Added> added;
        store->addAll(block, added);
        if (!store->commit(&error)) {
            std::fprintf(stderr, "store: %s\n", qPrintable(error));
            return false;
        }
    }
    std::fprintf(stderr, "store of %lld respondents filled in %.1f s\n", static_cast<long long>(count),
                 clock.elapsed() / 1000.0);
    return true;
}

enum class Job { OpenOnly, ReadOnly, Xlsx, Sav, Csv, CsvCp1251, Report };

// Runs the job in a child process; its wall time and peak resident memory (KiB).
bool runChild(Job job, double &seconds, long &maxKiB)
{
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        QString error;
        std::unique_ptr<collect::Store> store = collect::Store::open(storePath(), &error);
        if (!store)
            _exit(2);
        collect::ExportOptions options;
        options.folder = benchDir->filePath(QStringLiteral("out"));
        bool ok = true;
        switch (job) {
        case Job::OpenOnly:
            ok = store->respondentCount({}, &error) == respondents;
            break;
        case Job::ReadOnly: {
            // The floor of every export: one pass over the store, nothing written.
            qint64 seen = 0;
            ok = store->forEachRespondent(
                     {},
                     [&](const collect::StoredRespondent &, const std::vector<results::Answer> &a) {
                         seen += qint64(a.size() > 0) + 1;
                         return true;
                     },
                     &error)
                 && seen >= respondents;
            break;
        }
        case Job::Xlsx:
            ok = collect::exportXlsx(*store, options).ok;
            break;
        case Job::Sav:
            ok = collect::exportSav(*store, options).ok;
            break;
        case Job::Csv:
            ok = collect::exportCsv(*store, options).ok;
            break;
        case Job::CsvCp1251:
            options.cp1251 = true;
            options.delimiter = QLatin1Char(';');
            ok = collect::exportCsv(*store, options).ok;
            break;
        case Job::Report:
            ok = collect::writeReport(*store, {}, benchDir->filePath(QStringLiteral("report.html")), &error);
            break;
        }
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    seconds = double(clock.nsecsElapsed()) / 1e9;
    maxKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

qint64 folderBytes()
{
    qint64 total = 0;
    const QDir out(benchDir->filePath(QStringLiteral("out")));
    for (const QFileInfo &f : out.entryInfoList(QDir::Files))
        total += f.size();
    QDir(benchDir->filePath(QStringLiteral("out"))).removeRecursively();
    return total;
}

void runJob(benchmark::State &state, Job job)
{
    for (auto _ : state) {
        double seconds = 0;
        long maxKiB = 0;
        if (!runChild(job, seconds, maxKiB)) {
            anyFailed = true;
            state.SkipWithError("the export failed");
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["peak_MiB"] = double(maxKiB) / 1024.0;
        state.counters["respondents_per_s"] = double(respondents) / seconds;
        if (job == Job::Report) {
            state.counters["out_MiB"] =
                double(QFileInfo(benchDir->filePath(QStringLiteral("report.html"))).size()) / (1024.0 * 1024.0);
        } else if (job != Job::OpenOnly && job != Job::ReadOnly) {
            state.counters["out_MiB"] = double(folderBytes()) / (1024.0 * 1024.0);
        }
    }
    state.counters["respondents"] = double(respondents);
}

void BM_OpenStoreOnly(benchmark::State &s)
{
    runJob(s, Job::OpenOnly);
}
void BM_ReadStoreOnly(benchmark::State &s)
{
    runJob(s, Job::ReadOnly);
}
void BM_ExportXlsx(benchmark::State &s)
{
    runJob(s, Job::Xlsx);
}
void BM_ExportSav(benchmark::State &s)
{
    runJob(s, Job::Sav);
}
void BM_ExportCsvUtf8(benchmark::State &s)
{
    runJob(s, Job::Csv);
}
void BM_ExportCsvCp1251(benchmark::State &s)
{
    runJob(s, Job::CsvCp1251);
}
void BM_Report(benchmark::State &s)
{
    runJob(s, Job::Report);
}

#define VESPRA_EXPORT_BENCH(fn) BENCHMARK(fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)
VESPRA_EXPORT_BENCH(BM_OpenStoreOnly);
VESPRA_EXPORT_BENCH(BM_ReadStoreOnly);
VESPRA_EXPORT_BENCH(BM_ExportXlsx);
VESPRA_EXPORT_BENCH(BM_ExportSav);
VESPRA_EXPORT_BENCH(BM_ExportCsvUtf8);
VESPRA_EXPORT_BENCH(BM_ExportCsvCp1251);
VESPRA_EXPORT_BENCH(BM_Report);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const QByteArray env = qgetenv("VESPRA_BENCH_RESPONDENTS");
    respondents = env.isEmpty() ? 100000 : env.toLongLong();
    QTemporaryDir dir;
    benchDir = &dir;
    // The survey metadata is built before the children fork, as a long-running program has it.
    collect::surveys();
    if (!fillStore(respondents))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return anyFailed ? 1 : 0;
}
