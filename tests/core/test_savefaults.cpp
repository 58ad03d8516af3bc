// One save of a results file, and the recovery at the next start, under a failure of every
// system call the save makes: each call fails once, fails from then on, or the process is
// killed right there. Whatever happens, the earlier results files keep every byte, every new
// results file is whole, there are as many new files as saves reported done, no temporary
// file stays after a reported outcome unless the outcome names it, and every failure says why.
// VESPRA_FAULTS_LONG=1 runs more errors per call.

#include <QtTest>

#include <map>
#include <set>

namespace {

// The exact bytes a finished save must leave. Comparisons with it are made on QByteArray because
// the letters in the last row are single bytes above 0x7f that are not valid UTF-8, so a trip
// through QString would change them. The driver has to write this same respondent, or check()
// finds no whole file in any run.
const QByteArray
    Sheet("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n2,5,1\r\n3,8,\xf1\xe2\xee\xe9 \xee\xf2\xe2\xe5\xf2\r\n");

// Results files already in the folder: the save's own name is taken by one of them.
const std::map<QString, QByteArray> &earlierFiles()
{
    // Built on the first call and kept until the process ends, so the reference handed out stays
    // valid. The map serves twice: fillFolder() writes it to disk, and the checks use its keys to
    // tell earlier files from new ones.
    static const std::map<QString, QByteArray> files = {
        {QStringLiteral("12345678.dat"), QByteArray("01.02.2010\r\n34\r\n20\r\n3\r\n1,1,1\r\n")},
        {QStringLiteral("00000001.dat"), QByteArray("01.02.2010\r\n36\r\n23\r\n4\r\n")},
    };
    return files;
}

// Two numberings of the same call, which must not be mixed up. The invocation number feeds
// strace's when= and counts calls of this name from the start of the process; the index orders the
// save's calls of different names. With 12 openat calls before the save, its first openat has k 13
// and index 0.
struct Call
{
    QString name;  // the system call as strace names it
    int k = 0;     // its invocation number in the whole run
    int index = 0; // its place among the save's calls
};

// One experiment: which call is hit and how. An empty error stands for the kill, and then the
// persistent flag has no meaning and stays false.
struct Run
{
    QString route;
    Call call;
    QString error; // errno name, or empty for SIGKILL
    bool persistent = false;
    // Labels each fault in the final report, for instance "link route, fsync #2, EIO once". The
    // first arg() fills two places in one pass, so a percent sign in the route could not be taken
    // for a later place.
    QString what() const
    {
        return QStringLiteral("%1 route, %2 #%3, %4")
            .arg(route, call.name)
            .arg(call.k)
            .arg(error.isEmpty() ? QStringLiteral("SIGKILL")
                                 : error + (persistent ? QStringLiteral(" from then on") : QStringLiteral(" once")));
    }
};

// Calls of the process that are not the save's own doing: memory, signals, the report.
bool isBackground(const QString &name)
{
    // Calls listed here get no fault of their own, though callsOfOneSave() still counts them.
    // writev must stay in the list because the driver's begin and end markers are writev calls,
    // and a fault there would hit the report instead of the save.
    static const std::set<QString> skip = {
        QStringLiteral("mmap"),        QStringLiteral("munmap"),       QStringLiteral("mprotect"),
        QStringLiteral("brk"),         QStringLiteral("madvise"),      QStringLiteral("mremap"),
        QStringLiteral("futex"),       QStringLiteral("rt_sigaction"), QStringLiteral("rt_sigprocmask"),
        QStringLiteral("sigaltstack"), QStringLiteral("writev"),       QStringLiteral("getpid"),
        QStringLiteral("gettid"),      QStringLiteral("prctl"),        QStringLiteral("sched_yield"),
    };
    return skip.count(name) > 0;
}

// Picks the errors worth trying for a call. Each extra error costs up to two more runs of the
// driver for every place where the save makes that call, which is why there is a short and a long
// table.
QStringList errorsFor(const QString &call, bool longRun)
{
    // Some of these errors mean "not supported here" rather than "broken": EINVAL from renameat2
    // is a file system without the no-replace flag, EPERM from linkat one without hard links, and
    // EINVAL from fsync a descriptor that cannot be synced. check() relies on that last meaning.
    static const std::map<QString, QStringList> shortSets = {
        {QStringLiteral("openat"),
         {QStringLiteral("EACCES"), QStringLiteral("ENOSPC"), QStringLiteral("EIO"), QStringLiteral("EEXIST")}},
        {QStringLiteral("write"), {QStringLiteral("ENOSPC"), QStringLiteral("EIO"), QStringLiteral("EINTR")}},
        {QStringLiteral("fsync"), {QStringLiteral("EIO"), QStringLiteral("EINVAL")}},
        {QStringLiteral("renameat2"), {QStringLiteral("EINVAL"), QStringLiteral("EIO"), QStringLiteral("EEXIST")}},
        {QStringLiteral("linkat"), {QStringLiteral("EPERM"), QStringLiteral("EIO"), QStringLiteral("EEXIST")}},
        {QStringLiteral("renameat"), {QStringLiteral("EIO"), QStringLiteral("ENOSPC")}},
        {QStringLiteral("unlinkat"), {QStringLiteral("EIO"), QStringLiteral("EACCES")}},
        {QStringLiteral("syncfs"), {QStringLiteral("EIO")}},
    };
    static const std::map<QString, QStringList> longSets = {
        {QStringLiteral("openat"),
         {QStringLiteral("EACCES"), QStringLiteral("ENOSPC"), QStringLiteral("EIO"), QStringLiteral("EEXIST"),
          QStringLiteral("EROFS"), QStringLiteral("ENOENT"), QStringLiteral("EMFILE"), QStringLiteral("EPERM")}},
        {QStringLiteral("write"),
         {QStringLiteral("ENOSPC"), QStringLiteral("EIO"), QStringLiteral("EINTR"), QStringLiteral("EDQUOT"),
          QStringLiteral("EFBIG")}},
        {QStringLiteral("fsync"),
         {QStringLiteral("EIO"), QStringLiteral("EINVAL"), QStringLiteral("ENOSPC"), QStringLiteral("EROFS")}},
        {QStringLiteral("renameat2"),
         {QStringLiteral("EINVAL"), QStringLiteral("EIO"), QStringLiteral("EEXIST"), QStringLiteral("ENOSPC"),
          QStringLiteral("EACCES"), QStringLiteral("ENOSYS"), QStringLiteral("EXDEV")}},
        {QStringLiteral("linkat"),
         {QStringLiteral("EPERM"), QStringLiteral("EIO"), QStringLiteral("EEXIST"), QStringLiteral("EMLINK"),
          QStringLiteral("ENOSPC"), QStringLiteral("EOPNOTSUPP")}},
        {QStringLiteral("renameat"),
         {QStringLiteral("EIO"), QStringLiteral("ENOSPC"), QStringLiteral("EACCES"), QStringLiteral("EBUSY")}},
        {QStringLiteral("unlinkat"),
         {QStringLiteral("EIO"), QStringLiteral("EACCES"), QStringLiteral("EBUSY"), QStringLiteral("EROFS")}},
        {QStringLiteral("syncfs"), {QStringLiteral("EIO"), QStringLiteral("ENOSPC")}},
    };
    const auto &sets = longRun ? longSets : shortSets;
    const auto it = sets.find(call);
    if (it != sets.end())
        return it->second;
    // A call in neither table, such as close, still gets tested with general errors: two in a
    // short run, three in a long one. A new system call in the save is therefore covered without a
    // change here.
    return longRun ? QStringList{QStringLiteral("EIO"), QStringLiteral("EACCES"), QStringLiteral("ENOENT")}
                   : QStringList{QStringLiteral("EIO"), QStringLiteral("ENOENT")};
}

// A snapshot of a folder, file names mapped to full contents. It does not follow later changes, so
// check() takes one before the recovery and another after it.
struct Listing
{
    std::map<QString, QByteArray> files;
    // Recognises temporary files by prefix and suffix together. If the save changes its naming
    // pattern, this test must change too, or leftovers go unnoticed.
    QStringList temporaries() const
    {
        QStringList out;
        for (const auto &f : files)
            if (f.first.startsWith(QStringLiteral("vespra-")) && f.first.endsWith(QStringLiteral(".tmp")))
                out << f.first;
        return out;
    }
};

Listing list(const QString &folder)
{
    Listing l;
    // Hidden and system entries are asked for as well, so that a leftover cannot escape the checks
    // by its name or kind. Subfolders are not entered.
    for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(fi.filePath());
        // A file that cannot be opened gets a marker text instead of empty contents. Otherwise it
        // would pass for an empty placeholder; with the marker, a new .dat file is reported as not
        // whole, with 12 bytes.
        l.files[fi.fileName()] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
    return l;
}

// One try of the save as the driver reported it. "landed" means that the file has its final name
// but the save could not be confirmed; it comes with a reason, as "failed" does.
struct Attempt
{
    QString outcome; // ok, landed, failed
    QString name;
    QString reason;
    QStringList leftovers;
};

// Turns the driver's output into tries, in the order they were made; the checks depend on that
// order through front() and back(). Lines with another first word, such as the "left held=" line,
// are skipped. Output without any try gives an empty vector, which check() reports as a fault for
// a run that was not killed.
std::vector<Attempt> attemptsOf(const QByteArray &out)
{
    std::vector<Attempt> attempts;
    for (const QByteArray &raw : out.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (!line.startsWith(QStringLiteral("ok ")) && !line.startsWith(QStringLiteral("landed "))
            && !line.startsWith(QStringLiteral("failed ")))
            continue;
        Attempt a;
        const QStringList words = line.split(QLatin1Char(' '));
        a.outcome = words.value(0);
        a.name = words.value(1);
        // The reason may contain spaces, so it is cut out by position and not taken from the split
        // words. In "failed x reason=disk full leftovers=a.tmp" r is 8 and l is 25, so mid(16, 9)
        // gives "disk full". Without a leftovers part the length is -1, which means up to the end
        // of the line.
        const qsizetype r = line.indexOf(QStringLiteral(" reason="));
        const qsizetype l = line.indexOf(QStringLiteral(" leftovers="));
        if (r >= 0)
            a.reason = line.mid(r + 8, l > r ? l - r - 8 : -1).trimmed();
        // The marker is 11 characters long with its leading space. The names follow it as one
        // word, separated by commas, and anything after the next space is dropped.
        if (l >= 0)
            a.leftovers = line.mid(l + 11).section(QLatin1Char(' '), 0, 0).split(QLatin1Char(','));
        attempts.push_back(a);
    }
    return attempts;
}

} // namespace

// Drives a separate save program under strace. callsOfOneSave() traces a save without the fault
// under test to learn its calls, everyCallFails() repeats the save once per call and fault, and
// check() judges the folder before and after a recovery run. Qt Test calls initTestCase() first,
// and a failure or skip there keeps the other tests from running. The remaining slots are
// independent of each other, each with its own temporary folder.
class TestSaveFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyCallFails_data();
    void everyCallFails();
    void programRecoversLeftoversAtStart();
    void triesThatLeaveTheirFileFollowTheLastWord_data();
    void triesThatLeaveTheirFileFollowTheLastWord();
    void answersChangedAfterALandedSaveLeaveOneFile_data();
    void answersChangedAfterALandedSaveLeaveOneFile();

private:
    // Returns a process that has been started but not waited for. The caller owns it; the callers
    // here put it in a unique_ptr at once.
    QProcess *start(const QString &folder, const QString &route, const QStringList &straceArgs, const QString &mode);
    // The refusal holds extra strace arguments that shape the traced run. On failure the result is
    // empty and problem says why; on success problem is left untouched, so it must be empty
    // beforehand.
    std::vector<Call> callsOfOneSave(const QString &route, const QStringList &refusal, QString &problem);
    // Returns one line per broken rule, and an empty list if the run kept them all. It also runs
    // the recovery, so it changes the folder and can judge a run only once.
    QStringList check(const Run &run, const QString &folder, const QByteArray &saveOut, int firstSyncIndex);
    static void fillFolder(const QString &folder);

    QString m_strace;
    bool m_long = false;
    // How many runs ended in each way, for the summary line. It is filled by check() and cleared
    // for each route. Only the child processes run in parallel, so it needs no lock.
    std::map<QString, int> m_tally;
};

void TestSaveFaults::initTestCase()
{
    m_long = qEnvironmentVariableIntValue("VESPRA_FAULTS_LONG") != 0;
    m_strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    // A missing strace fails the test, because it can be installed. A strace that is present but
    // may not trace, as in some containers, only skips it further down.
    if (m_strace.isEmpty())
        QFAIL("strace is not installed (bash tools/dev test installs it)");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    p.setProcessEnvironment(env);
    // A trial run with a fault on a call of no importance. The driver answers the unknown mode
    // "none" with exit code 2, and strace passes on the exit code of the program it traces. So 2
    // shows that strace accepted the inject option and really ran the driver, while strace's own
    // errors end with 1.
    p.start(m_strace, {QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                       QStringLiteral("inject=getppid:error=EIO:when=1"), QStringLiteral(VESPRA_SAVE_DRIVER),
                       QStringLiteral("/"), QStringLiteral("none")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 2)
        QSKIP(qPrintable(QStringLiteral("strace cannot trace a process here: %1")
                             .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed())));
}

void TestSaveFaults::fillFolder(const QString &folder)
{
    // Creates the folder with any missing parents, so callers may name one that does not exist
    // yet.
    QDir().mkpath(folder);
    for (const auto &f : earlierFiles()) {
        QFile out(QDir(folder).filePath(f.first));
        if (out.open(QIODevice::WriteOnly))
            out.write(f.second);
    }
}

QProcess *TestSaveFaults::start(const QString &folder, const QString &route, const QStringList &straceArgs,
                                const QString &mode)
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The route travels in the environment, while the folder and the mode are arguments. strace
    // hands its environment on, so the driver sees the route whether it is traced or not.
    env.insert(QStringLiteral("VESPRA_SAVE_ROUTE"), route);
    // LeakSanitizer cannot work in a traced process.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    p->setProcessEnvironment(env);
    const QStringList driver = {QStringLiteral(VESPRA_SAVE_DRIVER), folder, mode};
    // Without strace arguments the driver runs directly, as the recovery does, and meets no
    // injected fault. Under strace it shares strace's standard output; the callers send the trace
    // elsewhere with -o, so the output they read holds the driver's own lines.
    if (straceArgs.isEmpty())
        p->start(driver.first(), driver.mid(1));
    else
        p->start(m_strace, straceArgs + driver);
    return p;
}

// The system calls of the first save, from a trace of one run without faults.
std::vector<Call> TestSaveFaults::callsOfOneSave(const QString &route, const QStringList &refusal, QString &problem)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("results"));
    fillFolder(folder);
    const QString trace = dir.filePath(QStringLiteral("trace"));
    // With -f and -o each trace line starts with a process number, which the pattern below
    // expects. No trace= filter is given, because every call must be seen to be counted.
    std::unique_ptr<QProcess> p(start(
        folder, route, QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace} + refusal,
        QStringLiteral("save")));
    if (!p->waitForFinished(60000)) {
        problem = QStringLiteral("the traced run did not finish");
        return {};
    }
    QFile f(trace);
    if (!f.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("no trace");
        return {};
    }
    std::vector<Call> calls;
    std::map<QString, int> seen;
    bool inside = false;
    // Matches only the start of a call. Signal and exit lines, and the "resumed" second half of an
    // interrupted call, do not match, so no call is counted twice.
    static const QRegularExpression callLine(QStringLiteral("^\\d+\\s+([a-z_0-9]+)\\("));
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch m = callLine.match(line);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        // Counted before any filtering and from the first line of the trace, because strace's
        // when= counts the same way. Counting only inside the markers would aim the faults at
        // calls made during program start. The number holds for later runs as long as they make
        // the same calls up to that point.
        const int k = ++seen[name];
        // The driver marks the save by writing "@begin" and "@end" with writev, and strace prints
        // the written text. Reading stops at the first end marker, so a second save in the same
        // run adds nothing.
        if (name == QStringLiteral("writev") && line.contains(QStringLiteral("@begin")))
            inside = true;
        else if (name == QStringLiteral("writev") && line.contains(QStringLiteral("@end")))
            break;
        else if (inside && !isBackground(name))
            calls.push_back(Call{name, k, int(calls.size())});
    }
    if (calls.empty())
        problem = QStringLiteral("the trace shows no save between its markers");
    return calls;
}

QStringList TestSaveFaults::check(const Run &run, const QString &folder, const QByteArray &saveOut, int firstSyncIndex)
{
    // Faults are collected, not asserted one by one, so a single run can show everything that went
    // wrong with it.
    QStringList faults;
    const bool killed = run.error.isEmpty();
    const std::vector<Attempt> attempts = attemptsOf(saveOut);
    const Listing after = list(folder);

    // Sorts the new results files into whole and empty ones and reports any other content, as well
    // as any change to an earlier file. Files without the .dat ending are passed over; temporary
    // files are judged separately. It is called for both snapshots, so a torn results file is a
    // fault even if the recovery would clean it up.
    auto wholeAndEmpty = [](const Listing &l, int &whole, int &empty, QStringList &faults) {
        whole = empty = 0;
        for (const auto &f : l.files) {
            if (earlierFiles().count(f.first)) {
                if (f.second != earlierFiles().at(f.first))
                    faults << QStringLiteral("the earlier file %1 changed").arg(f.first);
                continue;
            }
            if (!f.first.endsWith(QStringLiteral(".dat")))
                continue;
            if (f.second == Sheet)
                ++whole;
            else if (f.second.isEmpty())
                ++empty;
            else
                faults << QStringLiteral("%1 is not whole (%2 bytes)").arg(f.first).arg(f.second.size());
        }
    };
    int whole = 0, empty = 0;
    wholeAndEmpty(after, whole, empty, faults);

    bool done = false;
    // A killed run is not asked for a report, since the process may have died before writing one.
    // Its folder alone is judged, further down.
    if (!killed) {
        if (attempts.empty())
            faults << QStringLiteral("the save reported nothing: %1").arg(QString::fromUtf8(saveOut));
        // Leftovers are gathered from every try, not just the last: a file left by the first try
        // may still be there after a third one succeeds.
        QStringList named;
        for (const Attempt &a : attempts) {
            named += a.leftovers;
            if (a.outcome != QStringLiteral("ok") && a.reason.isEmpty())
                faults << QStringLiteral("a failure without a reason");
            done = done || a.outcome == QStringLiteral("ok");
        }
        // A sync that failed is never a save done: the file may not be on the disk.
        const bool syncFailed = (run.call.name == QStringLiteral("fsync") && run.error != QStringLiteral("EINVAL"))
                                || run.call.name == QStringLiteral("syncfs");
        // Only the first try is held to this, because the faulted call belongs to it. After an
        // error injected once, a second try may sync properly and rightly report "ok". EINVAL is
        // exempt, as it says that syncing is not supported.
        if (syncFailed && !attempts.empty() && attempts.front().outcome == QStringLiteral("ok"))
            faults << QStringLiteral("reported done although the sync failed");
        const bool landed = !attempts.empty() && attempts.back().outcome == QStringLiteral("landed");
        // At most one new file, however many tries there were. Three tries reported as failed
        // expect 0, while failed then ok expects 1. Landed then ok also expects 1, not 2, because
        // the retry has to take the place of the landed file.
        const int expected = done || landed ? 1 : 0;
        if (whole != expected)
            faults << QStringLiteral("%1 new whole files for %2 saves done%3")
                          .arg(whole)
                          .arg(done ? 1 : 0)
                          .arg(landed ? QStringLiteral(" and one landed") : QString());
        for (const QString &t : after.temporaries())
            if (!named.contains(t))
                faults << QStringLiteral("temporary file %1 left without a word").arg(t);
        for (const auto &f : after.files)
            if (f.second.isEmpty() && f.first.endsWith(QStringLiteral(".dat")) && !named.contains(f.first))
                faults << QStringLiteral("empty file %1 left without a word").arg(f.first);
        // Exactly one of these four endings is counted for each run that was not killed. The
        // leftover count after them is an extra, so the numbers in the summary can add up to more
        // than the number of runs.
        if (done && attempts.size() == 1)
            ++m_tally[QStringLiteral("saved at once")];
        else if (done)
            ++m_tally[QStringLiteral("saved on a retry")];
        else if (landed)
            ++m_tally[QStringLiteral("landed, unconfirmed, reason given")];
        else
            ++m_tally[QStringLiteral("failed, reason given")];
        if (!named.isEmpty())
            ++m_tally[QStringLiteral("a leftover named in the outcome")];
    }

    // The next start of the program: leftovers recovered or removed, nothing doubled.
    std::unique_ptr<QProcess> recover(start(folder, run.route, {}, QStringLiteral("recover")));
    if (!recover->waitForFinished(60000) || recover->exitCode() != 0)
        faults << QStringLiteral("the recovery did not finish");
    // A fresh snapshot is needed, since the recovery may have renamed, filled or removed files.
    // From here on no temporary file is acceptable, not even one the save had named.
    const Listing recovered = list(folder);
    int wholeAfter = 0, emptyAfter = 0;
    wholeAndEmpty(recovered, wholeAfter, emptyAfter, faults);
    if (!recovered.temporaries().isEmpty())
        faults << QStringLiteral("temporary files after the recovery: %1")
                      .arg(recovered.temporaries().join(QLatin1Char(' ')));
    if (killed) {
        // Once the temporary file holds everything, the respondent is never lost.
        const int expected = run.call.index >= firstSyncIndex ? 1 : 0;
        if (wholeAfter != expected)
            faults << QStringLiteral("%1 whole files after the kill and the recovery, %2 expected")
                          .arg(wholeAfter)
                          .arg(expected);
        // These two routes first create an empty file under the final name to reserve it. A kill
        // before the contents arrive can leave that one behind; on the other routes no empty
        // results file may appear.
        const bool placeholders = run.route == QStringLiteral("exclusive") || run.route == QStringLiteral("refusing");
        if (emptyAfter > (placeholders ? 1 : 0))
            faults << QStringLiteral("%1 empty results files").arg(emptyAfter);
        ++m_tally[wholeAfter ? QStringLiteral("killed, respondent recovered at start")
                             : QStringLiteral("killed before the file was whole, nothing left")];
        if (emptyAfter)
            ++m_tally[QStringLiteral("killed, an empty placeholder left")];
    } else if (wholeAfter < whole || wholeAfter > 1) {
        // The recovery may turn 0 whole files into 1, when a failed save left its answers in a
        // temporary file. It may not lose a file that was there, nor make a second one for the
        // same respondent.
        faults << QStringLiteral("the recovery made %1 whole files of %2").arg(wholeAfter).arg(whole);
    } else if (const qsizetype left = saveOut.indexOf("\nleft held="); left >= 0) {
        // The respondent left: nothing of theirs becomes a file at the next start, unless the
        // program said it could neither remove nor empty what holds the answers.
        const QByteArray held = saveOut.mid(left + 11).split('\n').value(0);
        if (held.isEmpty() && wholeAfter > whole)
            faults << QStringLiteral("the next start made a file of a respondent who left");
        ++m_tally[held.isEmpty() ? QStringLiteral("left after failed tries, nothing recovered")
                                 : QStringLiteral("left, a copy of the answers could not be emptied (said so)")];
    }
    return faults;
}

void TestSaveFaults::everyCallFails_data()
{
    QTest::addColumn<QString>("route");
    // It must show up in the trace, which proves that the driver really took the route named in
    // the row and did not fall back to another.
    QTest::addColumn<QString>("publishing"); // the call that gives the file its name
    QTest::newRow("rename without replacing") << QStringLiteral("rename") << QStringLiteral("renameat2");
    QTest::newRow("hard link") << QStringLiteral("link") << QStringLiteral("linkat");
    QTest::newRow("exclusive create") << QStringLiteral("exclusive") << QStringLiteral("renameat");
    // A file system that renames onto no existing file (fusefat 0.3): the rename over the
    // placeholder is refused, the placeholder goes and a plain rename gives the name.
    QTest::newRow("no rename over a file") << QStringLiteral("refusing") << QStringLiteral("unlinkat");
    // A folder that may be written but not read (its opening for reading refused): the file
    // system is synced through the file.
    QTest::newRow("drop folder") << QStringLiteral("drop") << QStringLiteral("syncfs");
}

void TestSaveFaults::everyCallFails()
{
    QFETCH(QString, route);
    QFETCH(QString, publishing);
    QString problem;
    const bool drop = route == QStringLiteral("drop");
    // The driver has no drop route of its own for saving. It runs the rename route, and strace's
    // refusal of one openat makes the folder look unreadable.
    const QString driverRoute = drop ? QStringLiteral("rename") : route;
    QStringList refusal;
    if (drop) {
        // The save's first call opens the folder, and its invocation number is known only from a
        // trace. So this route is traced twice: once plain to find that number, then with the
        // refusal to get the calls the save makes in such a folder.
        const std::vector<Call> plain = callsOfOneSave(driverRoute, {}, problem);
        QVERIFY2(!plain.empty() && plain.front().name == QStringLiteral("openat"), qPrintable(problem));
        refusal = QStringList{QStringLiteral("-e"),
                              QStringLiteral("inject=openat:error=EACCES:when=%1").arg(plain.front().k)};
    }
    const std::vector<Call> calls = callsOfOneSave(driverRoute, refusal, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    int firstSync = -1;
    QStringList names;
    for (const Call &c : calls) {
        names << c.name;
        // Keeps the index, not the invocation number, because check() compares it with the places
        // of other calls.
        if (firstSync < 0 && c.name == QStringLiteral("fsync"))
            firstSync = c.index;
    }
    QVERIFY2(names.contains(publishing), qPrintable(names.join(QLatin1Char(' '))));
    QVERIFY(firstSync >= 0);

    std::vector<Run> runs;
    for (const Call &c : calls) {
        // The refusal of the drop folder holds its opening calls.
        if (drop && c.name == QStringLiteral("openat"))
            continue;
        // For an openat in a short run this gives 8 runs: four errors once, three of them also
        // from then on, and the kill added after the loop.
        for (const QString &e : errorsFor(c.name, m_long)) {
            runs.push_back(Run{route, c, e, false});
            // Every name taken from then on is the full folder, a case of its own.
            if (e != QStringLiteral("EEXIST"))
                runs.push_back(Run{route, c, e, true});
        }
        runs.push_back(Run{route, c, QString(), false});
    }

    m_tally.clear();
    QStringList faults;
    // Between one and four processes at a time: 16 cores give 4, a single core gives 1.
    const int parallel = qBound(1, QThread::idealThreadCount(), 4);
    QTemporaryDir dir;
    // Runs go in batches, and a batch is finished before the next one starts. With 10 runs and 4
    // at a time the batches are 0 to 3, 4 to 7, and 8 to 9; end stops the last one at the list's
    // size.
    for (std::size_t first = 0; first < runs.size(); first += std::size_t(parallel)) {
        std::vector<std::unique_ptr<QProcess>> procs;
        std::vector<QString> folders;
        const std::size_t end = std::min(runs.size(), first + std::size_t(parallel));
        for (std::size_t i = first; i < end; ++i) {
            const Run &r = runs[i];
            // Each run has a folder of its own, because processes of one batch save at the same
            // time and would otherwise see each other's files.
            const QString folder = dir.filePath(QStringLiteral("run%1").arg(i));
            fillFolder(folder);
            // In strace's syntax "3" means the third invocation only, and "3+" the third and all
            // later ones.
            const QString when = QString::number(r.call.k) + (r.persistent ? QStringLiteral("+") : QString());
            const QString inject =
                QStringLiteral("inject=%1:%2:when=%3")
                    .arg(r.call.name,
                         r.error.isEmpty() ? QStringLiteral("signal=SIGKILL") : QStringLiteral("error=") + r.error,
                         when);
            // The trace is limited to the call that gets the fault, and on the drop route also
            // openat, which the refusal acts on. The driver gets driverRoute here, while the Run
            // keeps the route's own name for the report.
            procs.emplace_back(start(
                folder, driverRoute,
                QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                            QStringLiteral("/dev/null"), QStringLiteral("-e"),
                            QStringLiteral("trace=") + r.call.name + (drop ? QStringLiteral(",openat") : QString()),
                            QStringLiteral("-e"), inject}
                    + refusal,
                // Where every try fails, the respondent leaves without saving.
                r.persistent ? QStringLiteral("leave") : QStringLiteral("save")));
            folders.push_back(folder);
        }
        // Collects the batch in starting order; i - first is the place in both vectors. A later
        // process may finish earlier, which does no harm, since its output waits in the QProcess.
        for (std::size_t i = first; i < end; ++i) {
            QProcess &p = *procs[i - first];
            if (!p.waitForFinished(30000)) {
                // A hung save is a fault in itself. It is killed and its folder is not judged,
                // because its contents would say nothing about a finished save.
                faults << runs[i].what() + QStringLiteral(": the save did not finish");
                p.kill();
                p.waitForFinished();
                continue;
            }
            for (const QString &f : check(runs[i], folders[i - first], p.readAllStandardOutput(), firstSync))
                faults << runs[i].what() + QStringLiteral(": ") + f;
            // Removed at once, so that hundreds of runs do not pile up on the disk until the
            // temporary folder goes.
            QDir(folders[i - first]).removeRecursively();
        }
    }
    QStringList tally;
    for (const auto &t : m_tally)
        tally << QStringLiteral("%1: %2").arg(t.first).arg(t.second);
    qInfo().noquote() << QStringLiteral("%1 route: %2 calls (%3), %4 runs; %5")
                             .arg(route)
                             .arg(calls.size())
                             .arg(names.join(QLatin1Char(' ')))
                             .arg(runs.size())
                             .arg(tally.join(QStringLiteral("; ")));
    // Asserted only after every run, so one bad call does not hide the rest. The message is cut to
    // 15 faults, as one mistake can break many runs in the same way.
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults, the first: \n").arg(faults.size())
                                          + faults.mid(0, 15).join(QLatin1Char('\n'))));
}

void TestSaveFaults::triesThatLeaveTheirFileFollowTheLastWord_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("files"); // after the next start
    // A folder where files may be made but neither renamed nor removed (append-only): every
    // try leaves its temporary file, holding the answers.
    QTest::newRow("the program ends after three failed tries") << QStringLiteral("save") << 1;
    QTest::newRow("the respondent leaves after three failed tries") << QStringLiteral("leave") << 0;
}

void TestSaveFaults::triesThatLeaveTheirFileFollowTheLastWord()
{
    QFETCH(QString, mode);
    QFETCH(int, files);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("results"));
    fillFolder(folder);
    // Neither injection has a when= part, so every renameat2 and every unlinkat fails for the
    // whole run. Writing and emptying files still work, and that is what the outcome depends on.
    std::unique_ptr<QProcess> save(
        start(folder, QStringLiteral("rename"),
              {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
               QStringLiteral("-e"), QStringLiteral("trace=renameat2,unlinkat"), QStringLiteral("-e"),
               QStringLiteral("inject=renameat2:error=EPERM"), QStringLiteral("-e"),
               QStringLiteral("inject=unlinkat:error=EPERM")},
              mode));
    QVERIFY(save->waitForFinished(30000));
    const QByteArray out = save->readAllStandardOutput();
    const std::vector<Attempt> attempts = attemptsOf(out);
    QCOMPARE(attempts.size(), std::size_t(3));
    for (const Attempt &a : attempts)
        QCOMPARE(a.outcome, QStringLiteral("failed"));
    // Each try's file gave way to the next: one holds the answers, the others are empty.
    int holding = 0;
    // Looping over a member of the returned Listing keeps the whole temporary object alive until
    // the loop ends. After the save mode there is one match; after the leave mode none, since
    // files that cannot be removed can still be emptied.
    for (const auto &f : list(folder).files)
        holding += f.first.startsWith(QStringLiteral("vespra-")) && f.second == Sheet ? 1 : 0;
    QCOMPARE(holding, mode == QStringLiteral("leave") ? 0 : 1);
    // Nothing between the equals sign and the line end means the driver knows of no file that
    // still holds answers.
    if (mode == QStringLiteral("leave"))
        QVERIFY2(out.contains("\nleft held=\n"), out.constData());

    // The next start of the program.
    std::unique_ptr<QProcess> recover(start(folder, QStringLiteral("rename"), {}, QStringLiteral("recover")));
    QVERIFY(recover->waitForFinished(30000));
    int made = 0;
    for (const auto &f : list(folder).files) {
        if (earlierFiles().count(f.first) || !f.first.endsWith(QStringLiteral(".dat")))
            continue;
        QCOMPARE(f.second, Sheet);
        ++made;
    }
    QCOMPARE(made, files);
    QCOMPARE(list(folder).temporaries(), QStringList());
}

void TestSaveFaults::programRecoversLeftoversAtStart()
{
    // The program itself, started in a folder where a save was cut short: a whole respondent
    // gets its results name; a cut one, and one whose answers its survey does not have (row 8
    // of page 3 of survey 36), are removed.
    QTemporaryDir dir;
    // A respondent of survey 36 as the program saves one, every page answered: the start
    // checks it against the bank and its page rules.
    QByteArray respondent("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n");
    // Pages 2 to 44 get one row each; with the rows for page 1 above and page 45 below, all 45
    // pages are answered.
    for (int page = 2; page <= 44; ++page)
        respondent += QByteArray::number(page) + ",5,1\r\n";
    respondent += "45,1,\xf1\xef\xe0\xf1\xe8\xe1\xee, \xe2\xf1\xb8\r\n";
    const QString whole = dir.filePath(QStringLiteral("vespra-abc123.tmp"));
    const QString cut = dir.filePath(QStringLiteral("vespra-abc124.tmp"));
    const QString foreign = dir.filePath(QStringLiteral("vespra-abc125.tmp"));
    // The first 17 bytes are the date line (12), the survey line (4) and one digit of the third
    // line, so the cut falls in the middle of a number. The third file is complete in form and can
    // be turned down only for what it says.
    for (const auto &f : {std::make_pair(whole, respondent), std::make_pair(cut, respondent.left(17)),
                          std::make_pair(foreign, Sheet)}) {
        QFile out(f.first);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(f.second);
    }
    QProcess program;
    // The program is started without arguments and finds the leftovers through its working
    // directory.
    program.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VESPRA_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    QStringList files;
    // Waits up to 10 seconds, 200 times 50 ms, for the folder to settle on a single .dat file. The
    // program gives no signal when the recovery is over and keeps running, so the folder is polled
    // and the program then killed.
    for (int i = 0; i < 200; ++i) {
        files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        if (files.size() == 1 && files.first().endsWith(QStringLiteral(".dat")))
            break;
        QTest::qWait(50);
    }
    program.kill();
    program.waitForFinished();
    QVERIFY2(files.size() == 1, qPrintable(files.join(QLatin1Char(' '))));
    // Rules out a lone file that merely ends in .dat: a results name is exactly eight digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{8}\\.dat$")).match(files.first()).hasMatch(),
             qPrintable(files.first()));
    QFile f(dir.filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Comparing the bytes also proves which of the three leftovers survived.
    QCOMPARE(f.readAll(), respondent);
}

void TestSaveFaults::answersChangedAfterALandedSaveLeaveOneFile_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("publishing");
    QTest::newRow("rename without replacing") << QStringLiteral("rename") << QStringLiteral("renameat2");
    QTest::newRow("hard link") << QStringLiteral("link") << QStringLiteral("linkat");
    QTest::newRow("exclusive create") << QStringLiteral("exclusive") << QStringLiteral("renameat");
    QTest::newRow("no rename over a file") << QStringLiteral("refusing") << QStringLiteral("unlinkat");
}

void TestSaveFaults::answersChangedAfterALandedSaveLeaveOneFile()
{
    QFETCH(QString, route);
    QFETCH(QString, publishing);
    // The first save's file gets its name, but the sync after it fails: the file stands
    // unconfirmed. The respondent then changes an answer and saves again: the retry's answers
    // replace the landed file; no second file counts the respondent twice.
    const QByteArray changed(
        "05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n2,3,1\r\n3,8,\xf1\xe2\xee\xe9 \xee\xf2\xe2\xe5\xf2\r\n");
    QString problem;
    const std::vector<Call> calls = callsOfOneSave(route, {}, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Holds the invocation number of the first fsync after the publishing call, ready for when=.
    // Real numbers start at 1, so -1 safely means that none was found. On the refusing route the
    // search starts at the unlinkat that clears the placeholder.
    int syncAfter = -1;
    bool published = false;
    for (const Call &c : calls) {
        published = published || c.name == publishing;
        if (published && c.name == QStringLiteral("fsync")) {
            syncAfter = c.k;
            break;
        }
    }
    QVERIFY2(syncAfter > 0, "no sync after the file got its name");

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("results"));
    fillFolder(folder);
    // Fails that one fsync only, so the retry can succeed. The "change" mode makes the driver
    // alter the answer between the tries.
    std::unique_ptr<QProcess> p(
        start(folder, route,
              QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                          QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=fsync"),
                          QStringLiteral("-e"), QStringLiteral("inject=fsync:error=EIO:when=%1").arg(syncAfter)},
              QStringLiteral("change")));
    QVERIFY(p->waitForFinished(30000));
    const std::vector<Attempt> attempts = attemptsOf(p->readAllStandardOutput());
    QVERIFY(attempts.size() >= 2);
    QCOMPARE(attempts.front().outcome, QStringLiteral("landed"));
    QCOMPARE(attempts.back().outcome, QStringLiteral("ok"));
    // The retry must keep the name of the landed file. A new name would mean a second file for the
    // same respondent.
    QCOMPARE(attempts.back().name, attempts.front().name);

    QStringList fresh;
    const Listing after = list(folder);
    for (const auto &f : after.files) {
        if (earlierFiles().count(f.first)) {
            QCOMPARE(f.second, earlierFiles().at(f.first));
            continue;
        }
        fresh << f.first;
        QCOMPARE(f.second, changed);
    }
    // Comparing the whole list checks the number of new files and the name together.
    QCOMPARE(fresh, QStringList{attempts.back().name});
}

// Gives the test a main() with a QCoreApplication, so it needs no display. The include after it is
// required because a class with Q_OBJECT is declared in a .cpp file, and the code moc generates
// for it must be compiled here.
QTEST_GUILESS_MAIN(TestSaveFaults)
#include "test_savefaults.moc"
