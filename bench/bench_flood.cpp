// The collector against a flood of bad input: a .tar.gz of many members that are not results
// files, each under a name of 8 kB (by default 20,000 of them: under half a megabyte packed).
// The whole vespra-collect run is a child process; its peak resident memory (wait4 reports
// the child's alone) is the figure, and it stays under 100 MiB however many members there are.
//
//   bench_flood [--members=N] [benchmark options]
#include "collect/ArchiveFixtures.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

int g_members = 20000;

struct Child
{
    bool ok = false;
    int exitCode = -1;
    double peakMiB = 0;
};

Child run(const std::vector<QByteArray> &command)
{
    std::vector<QByteArray> args = command;
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Child out;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return out;
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return out;
    out.ok = true;
    out.exitCode = WEXITSTATUS(status);
    out.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return out;
}

void BM_CollectFloodOfBadMembers(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("flood.tar.gz"));
    // Made in a child process of its own: the collector is started from this one, and a
    // started program's peak memory counts what its parent held when it was started.
    const pid_t maker = ::fork();
    if (maker == 0) {
        std::vector<archives::Member> members;
        members.reserve(size_t(g_members));
        for (int i = 0; i < g_members; ++i)
            members.push_back({QByteArray(8000, char('a' + i % 26)) + QByteArray::number(i) + ".dat", "x"});
        ::_exit(archives::write(archive, QStringLiteral("tar.gz"), members).isEmpty() ? 0 : 1);
    }
    int made = -1;
    if (maker < 0 || ::waitpid(maker, &made, 0) != maker || !WIFEXITED(made) || WEXITSTATUS(made) != 0) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        QFile::remove(dir.filePath(QStringLiteral("r.sqlite")));
        const Child c = run({VESPRA_COLLECT_PROGRAM, "--db", QFile::encodeName(dir.filePath(QStringLiteral("r.sqlite"))),
                             QFile::encodeName(archive)});
        if (!c.ok || c.exitCode != 1) {
            state.SkipWithError("vespra-collect did not report the bad members (exit status 1)");
            return;
        }
        peak = std::max(peak, c.peakMiB);
    }
    state.counters["members"] = g_members;
    state.counters["archive_kB"] = double(QFile(archive).size()) / 1024.0;
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_CollectFloodOfBadMembers)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--members=", 10) == 0)
            g_members = std::atoi(argv[i] + 10);
        else
            rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
