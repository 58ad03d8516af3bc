// What the benchmarks that measure other programs share: a program run to its end in a
// child process (wall time and its own peak memory), the median of some rounds, and a
// throwaway PostgreSQL server with a new database for each use.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace bench {

struct ChildRun
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
    double cpuSeconds = 0; // its own, user and system
    QString failure;
};

inline double cpuSecondsOf(const struct rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a program to its end: wall time, its own peak resident memory and processor time
// (wait4 reports the child's alone), and whether it exited with 0. Its output goes to the file `output`, or is
// dropped when none is named.
inline ChildRun runProgram(const QStringList &command, const QString &output = QString())
{
    ChildRun out;
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QFile sink(output.isEmpty() ? QStringLiteral("/dev/null") : output);
    if (!sink.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.failure = QStringLiteral("cannot write %1: %2").arg(sink.fileName(), sink.errorString());
        return out;
    }
    // Forked rather than spawned: a spawned program starts in the parent's memory, and its
    // peak would never be less than the parent's; a forked child's begins at the pages it
    // has copied (a few MiB), and exec keeps only that much of it.
    const QString path =
        command.first().contains(QLatin1Char('/')) ? command.first() : QStandardPaths::findExecutable(command.first());
    if (path.isEmpty()) {
        out.failure = QStringLiteral("cannot find ") + command.first();
        return out;
    }
    const QByteArray program = QFile::encodeName(path);
    const int outputFd = sink.handle();
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid < 0) {
        out.failure = QStringLiteral("cannot start ") + command.first();
        return out;
    }
    if (pid == 0) {
        dup2(outputFd, 1);
        execv(program.constData(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    if (wait4(pid, &status, 0, &usage) != pid) {
        out.failure = QStringLiteral("lost the child ") + command.first();
        return out;
    }
    out.seconds = double(timer.nsecsElapsed()) / 1e9;
    out.peakMiB = double(usage.ru_maxrss) / 1024.0;
    out.cpuSeconds = cpuSecondsOf(usage);
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!out.ok)
        out.failure =
            QStringLiteral("%1 ended with status %2").arg(command.join(QLatin1Char(' ')).left(300)).arg(status);
    return out;
}

// Several programs started at once, each to its end: each one's run (its own wall time from
// the common start, peak memory, CPU time), and in seconds the wall time until the last ended.
inline std::vector<ChildRun> runTogether(const std::vector<QStringList> &commands, double *seconds)
{
    std::vector<ChildRun> out(commands.size());
    std::vector<pid_t> pids(commands.size(), -1);
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const QStringList &command = commands[i];
        const QString path = command.first().contains(QLatin1Char('/')) ? command.first()
                                                                        : QStandardPaths::findExecutable(command.first());
        std::vector<QByteArray> args;
        for (const QString &a : command)
            args.push_back(QFile::encodeName(a));
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const QByteArray program = QFile::encodeName(path);
        if (path.isEmpty() || (pids[i] = fork()) < 0) {
            out[i].failure = QStringLiteral("cannot start ") + command.first();
            continue;
        }
        if (pids[i] == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            execv(program.constData(), argv.data());
            _exit(127);
        }
    }
    for (std::size_t left = std::count_if(pids.begin(), pids.end(), [](pid_t p) { return p > 0; }); left > 0; --left) {
        int status = 0;
        struct rusage usage;
        std::memset(&usage, 0, sizeof usage);
        const pid_t pid = wait4(-1, &status, 0, &usage);
        const auto at = std::find(pids.begin(), pids.end(), pid);
        if (pid < 0 || at == pids.end())
            break;
        ChildRun &r = out[std::size_t(at - pids.begin())];
        r.seconds = double(timer.nsecsElapsed()) / 1e9;
        r.peakMiB = double(usage.ru_maxrss) / 1024.0;
        r.cpuSeconds = cpuSecondsOf(usage);
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!r.ok)
            r.failure = QStringLiteral("%1 ended with status %2")
                            .arg(commands[std::size_t(at - pids.begin())].join(QLatin1Char(' ')).left(300))
                            .arg(status);
    }
    if (seconds)
        *seconds = double(timer.nsecsElapsed()) / 1e9;
    for (ChildRun &r : out) {
        if (!r.ok && r.failure.isEmpty())
            r.failure = QStringLiteral("a program run together was lost");
    }
    return out;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A PostgreSQL server for a benchmark: VESPRA_BENCH_PG_URI (the URI of a server of one's
// own, its database "postgres"), or else a throwaway one started by the given
// pg-cluster.sh with its flushes to disk on, stopped again at the end. `failure` says why
// there is none.
struct PgServer
{
    QTemporaryDir state;
    QString adminUri;
    QString failure;
    QString script;
    int databases = 0;

    explicit PgServer(const QString &clusterScript)
    {
        adminUri = qEnvironmentVariable("VESPRA_BENCH_PG_URI");
        if (!adminUri.isEmpty())
            return;
        script = clusterScript;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VESPRA_PG_FSYNC"), QStringLiteral("on"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {script, QStringLiteral("start"), state.path()});
        p.waitForFinished(120000);
        QFile uri(state.filePath(QStringLiteral("uri")));
        if (p.exitCode() != 0 || !uri.open(QIODevice::ReadOnly)) {
            failure = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            if (failure.isEmpty())
                failure = QStringLiteral("%1 start did not give a server").arg(script);
            return;
        }
        adminUri = QString::fromUtf8(uri.readAll()).trimmed();
    }
    ~PgServer()
    {
        if (!script.isEmpty())
            QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), state.path()});
    }
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // Runs one command in psql; what went wrong, or nothing.
    QString psql(const QString &uri, const QString &command)
    {
        const ChildRun r = runProgram({QStringLiteral("psql"), uri, QStringLiteral("-qAt"), QStringLiteral("-v"),
                                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), command});
        return r.ok ? QString() : r.failure;
    }
    // A URI of a new database, empty or a copy of the one at copyOf (one of this server's,
    // with nobody connected to it); the admin URI names the database "postgres".
    QString newDatabase(const QString &copyOf = QString())
    {
        const QString name = QStringLiteral("vespra_bench_%1").arg(++databases);
        psql(adminUri, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        QString create = QStringLiteral("CREATE DATABASE %1").arg(name);
        if (!copyOf.isEmpty())
            create += QStringLiteral(" TEMPLATE ") + databaseOf(copyOf);
        if (const QString f = psql(adminUri, create); !f.isEmpty())
            return QString();
        QString uri = adminUri;
        uri.replace(QStringLiteral("/postgres?"), QLatin1Char('/') + name + QLatin1Char('?'));
        return uri;
    }
    // The database a URI of this server's names (postgresql:///NAME?host=…).
    static QString databaseOf(const QString &uri) { return uri.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('/'), -1); }
    // Drops the database at uri.
    void dropDatabase(const QString &uri) { psql(adminUri, QStringLiteral("DROP DATABASE IF EXISTS ") + databaseOf(uri)); }
    // Drops the databases made so far but the given ones, so a long run stays small on disk.
    void dropAllBut(int keepFrom)
    {
        for (int i = 1; i < keepFrom; ++i)
            psql(adminUri, QStringLiteral("DROP DATABASE IF EXISTS vespra_bench_%1").arg(i));
    }
};

} // namespace bench
