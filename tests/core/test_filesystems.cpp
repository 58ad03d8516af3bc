// Saving on real file systems made for the test: a full tmpfs, a read-only mount, a file
// system detached lazily and mounted again (before a save and in the middle of one), and a FAT
// image through FUSE. The mounts are made in a mount namespace of the test's own (with a user
// namespace where the test is not root); where the machine allows neither, the case is skipped
// and says why.

#include "platform/NewFile.h"
#include "results/ResultsFile.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray Sheet("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n3,5,\xea\xf0\xf3\xe6\xee\xea\r\n");
constexpr int kSkip = 77;

struct ChildResult
{
    int code = -1;
    QString message;
};

void say(int fd, const QString &text)
{
    const QByteArray b = text.toUtf8();
    if (::write(fd, b.constData(), size_t(b.size())) < 0) { }
}

bool writeFile(const char *path, const char *text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    ::close(fd);
    return ok;
}

// Runs f in a child process with a mount namespace of its own. f gets a pipe to say what went
// wrong and returns 0 (passed), kSkip or another code (failed).
template <typename F>
ChildResult inOwnMounts(F f)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {-1, QStringLiteral("no pipe")};
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const int out = pipeFds[1];
        const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        if (::unshare(flags) != 0) {
            say(out, QStringLiteral("this machine gives the test no mount namespace (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
            ::_exit(kSkip);
        }
        if (uid != 0) {
            writeFile("/proc/self/setgroups", "deny");
            writeFile("/proc/self/uid_map", QByteArray("0 " + QByteArray::number(uid) + " 1").constData());
            writeFile("/proc/self/gid_map", QByteArray("0 " + QByteArray::number(gid) + " 1").constData());
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            say(out, QStringLiteral("mounts cannot be made private here (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
            ::_exit(kSkip);
        }
        ::_exit(f(out));
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buf[1024];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    ChildResult r;
    r.message = QString::fromUtf8(said);
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    return r;
}

// Mounts a tmpfs of the given size, or says why it cannot.
bool mountTmpfs(const QByteArray &where, const char *options, int out)
{
    if (::mount("vespra-test", where.constData(), "tmpfs", 0, options) == 0)
        return true;
    say(out, QStringLiteral("no tmpfs can be mounted here (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

// The files in the folder, but for the mark that a pinned folder may be given and the names
// FUSE gives a file removed while still open, until it is closed (".fuse_hidden...").
int entries(const QByteArray &folder)
{
    int n = 0;
    for (const QFileInfo &fi : QDir(QFile::decodeName(folder)).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        n += fi.isFile() && fi.fileName() != QStringLiteral(".vespra-folder")
                     && !fi.fileName().startsWith(QStringLiteral(".fuse_hidden"))
                 ? 1
                 : 0;
    return n;
}

// Runs the program with its arguments and waits for it; its exit code, or -1.
int run(const QByteArray &program, const QList<QByteArray> &args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>(program.constData())};
        for (const QByteArray &a : args)
            argv.push_back(const_cast<char *>(a.constData()));
        argv.push_back(nullptr);
        // A daemon it leaves behind (a FUSE file system) must not hold the test's pipe open.
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

#define CHILD_CHECK(cond, text)                                                                                        \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            say(out, text);                                                                                            \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (0)

} // namespace

class TestFileSystems : public QObject
{
    Q_OBJECT
private slots:
    void fullDisk();
    void readOnlyMount();
    void detachedAndMountedAgain();
    void detachedDuringTheSave();
    void stickPulledAndPutBack();
    void fatThroughFuse();
    void fuseFolderMountedAgain();

private:
    static void verdict(const ChildResult &r)
    {
        if (r.code == kSkip)
            QSKIP(qPrintable(r.message));
        QVERIFY2(r.code == 0, qPrintable(QStringLiteral("code %1: %2").arg(r.code).arg(r.message)));
    }
};

void TestFileSystems::fullDisk()
{
    QTemporaryDir dir;
    const QByteArray m = QFile::encodeName(dir.path());
    verdict(inOwnMounts([&](int out) {
        if (!mountTmpfs(m, "size=64k", out))
            return kSkip;
        // Fill it.
        QFile filler(QFile::decodeName(m + "/filler"));
        CHILD_CHECK(filler.open(QIODevice::WriteOnly), QStringLiteral("no filler"));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        const results::SaveResult r = results::saveNew(m, QStringLiteral("14050934.dat"), Sheet);
        CHILD_CHECK(!r.ok && r.error == results::reasonFor(ENOSPC),
                    QStringLiteral("on a full disk: ok=%1 %2").arg(r.ok).arg(r.error));
        CHILD_CHECK(r.leftovers.isEmpty() && entries(m) == 1, QStringLiteral("a full disk keeps what the save made"));
        // Room again: the same save lands.
        QFile::remove(QFile::decodeName(m + "/filler"));
        const results::SaveResult again = results::saveNew(m, QStringLiteral("14050934.dat"), Sheet, &r);
        CHILD_CHECK(again.ok && entries(m) == 1, QStringLiteral("after room was made: %1").arg(again.error));
        return 0;
    }));
}

void TestFileSystems::readOnlyMount()
{
    QTemporaryDir dir;
    const QByteArray m = QFile::encodeName(dir.path());
    verdict(inOwnMounts([&](int out) {
        if (!mountTmpfs(m, "size=1m", out))
            return kSkip;
        CHILD_CHECK(::mount(nullptr, m.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
                    QStringLiteral("cannot remount read-only: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        const results::SaveResult r = results::saveNew(m, QStringLiteral("14050934.dat"), Sheet);
        CHILD_CHECK(!r.ok && r.error == results::reasonFor(EROFS) && entries(m) == 0,
                    QStringLiteral("on a read-only mount: ok=%1 %2").arg(r.ok).arg(r.error));
        const QString text = results::failureText(r, m);
        CHILD_CHECK(text.contains(QStringLiteral("только для чтения")), text);
        return 0;
    }));
}

void TestFileSystems::detachedAndMountedAgain()
{
    // The stick pulled out (the file system detached while the program stands in it) and put
    // back: saves go where the folder's path leads now, never into the detached one.
    QTemporaryDir dir;
    const QByteArray m = QFile::encodeName(dir.path());
    const QByteArray folder = m + "/results";
    verdict(inOwnMounts([&](int out) {
        if (!mountTmpfs(m, "size=1m", out))
            return kSkip;
        CHILD_CHECK(::mkdir(folder.constData(), 0777) == 0 && ::chdir(folder.constData()) == 0,
                    QStringLiteral("no folder"));
        CHILD_CHECK(newfile::currentFolder() == folder,
                    QStringLiteral("working folder %1").arg(QFile::decodeName(newfile::currentFolder())));
        CHILD_CHECK(::umount2(m.constData(), MNT_DETACH) == 0, QStringLiteral("cannot detach"));
        const results::SaveResult gone = results::saveNew(folder, QStringLiteral("14050934.dat"), Sheet);
        CHILD_CHECK(!gone.ok && gone.error == results::reasonFor(ENOENT),
                    QStringLiteral("into a detached folder: ok=%1 %2").arg(gone.ok).arg(gone.error));
        CHILD_CHECK(mountTmpfs(m, "size=1m", out) && ::mkdir(folder.constData(), 0777) == 0,
                    QStringLiteral("no second mount"));
        const results::SaveResult back = results::saveNew(folder, QStringLiteral("14050934.dat"), Sheet, &gone);
        CHILD_CHECK(back.ok, back.error);
        QByteArray bytes;
        CHILD_CHECK(newfile::readFile(folder, "14050934.dat", bytes) && bytes == Sheet,
                    QStringLiteral("not in the mounted folder"));
        // The detached file system, still the process's working folder, got nothing.
        CHILD_CHECK(entries(".") == 0, QStringLiteral("a file went into the detached file system"));
        return 0;
    }));
}

void TestFileSystems::detachedDuringTheSave()
{
    // The file system is detached and mounted again between the rename and the check of the
    // folder: the file went with the detached one, so the save must not be reported done, and
    // the retry writes it into the folder that is there now.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QFAIL("strace is not installed (bash tools/dev test installs it)");
    QTemporaryDir dir;
    const QByteArray m = QFile::encodeName(dir.path());
    const QByteArray folder = m + "/results";
    const QByteArray straceBytes = QFile::encodeName(strace);
    verdict(inOwnMounts([&](int out) {
        if (!mountTmpfs(m, "size=1m", out))
            return kSkip;
        CHILD_CHECK(::mkdir(folder.constData(), 0777) == 0, QStringLiteral("no folder"));
        int pipeFds[2];
        CHILD_CHECK(::pipe(pipeFds) == 0, QStringLiteral("no pipe"));
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 1);
            // LeakSanitizer cannot work in a traced process.
            const QByteArray asan = qgetenv("ASAN_OPTIONS") + ":detect_leaks=0";
            ::setenv("ASAN_OPTIONS", asan.constData(), 1);
            ::close(pipeFds[0]);
            // The folder's sync (the second fsync) waits long enough for the switch.
            ::execl(straceBytes.constData(), "strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                    "inject=fsync:delay_enter=3000000:when=2", VESPRA_SAVE_DRIVER, folder.constData(), "save", nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // The file has its name and the folder's sync is waiting: now the switch.
        const QByteArray landedPath = folder + "/12345678.dat";
        for (int i = 0; i < 3000 && ::access(landedPath.constData(), F_OK) != 0; ++i)
            ::usleep(10000);
        CHILD_CHECK(::access(landedPath.constData(), F_OK) == 0, QStringLiteral("the save never got its name"));
        CHILD_CHECK(::umount2(m.constData(), MNT_DETACH) == 0, QStringLiteral("cannot detach"));
        CHILD_CHECK(mountTmpfs(m, "size=1m", out) && ::mkdir(folder.constData(), 0777) == 0,
                    QStringLiteral("no second mount"));
        QByteArray said;
        char buf[1024];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            said.append(buf, n);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const QString report = QString::fromUtf8(said);
        CHILD_CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0, QStringLiteral("the driver: %1").arg(report));
        const QStringList lines = report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                      .filter(QRegularExpression(QStringLiteral("^(ok|landed|failed) ")));
        CHILD_CHECK(lines.size() == 2 && lines.at(0).startsWith(QStringLiteral("landed "))
                        && lines.at(0).contains(results::reasonFor(ESTALE))
                        && lines.at(1).startsWith(QStringLiteral("ok 12345678.dat")),
                    QStringLiteral("outcomes: %1").arg(lines.join(QLatin1Char('|'))));
        QByteArray bytes;
        CHILD_CHECK(newfile::readFile(folder, "12345678.dat", bytes) && entries(folder) == 1,
                    QStringLiteral("the folder mounted again holds %1 files").arg(entries(folder)));
        return 0;
    }));
}

void TestFileSystems::stickPulledAndPutBack()
{
    // The results folder is a stick's mount point, a folder that stays on the disk beneath once
    // the stick is pulled. The stick is a tmpfs kept mounted out of the way and bound onto the
    // mount point: unbinding it pulls the stick, binding it again puts the same volume back,
    // and a fresh tmpfs there is another stick.
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray store = base + "/store"; // where the stick's file system stays mounted
    const QByteArray stick = store + "/volume";
    const QByteArray m = base + "/usb0";
    verdict(inOwnMounts([&](int out) {
        CHILD_CHECK(::mkdir(store.constData(), 0777) == 0 && ::mkdir(m.constData(), 0777) == 0,
                    QStringLiteral("no folders"));
        if (!mountTmpfs(store, "size=1m", out))
            return kSkip;
        CHILD_CHECK(::mkdir(stick.constData(), 0777) == 0, QStringLiteral("no stick folder"));
        auto plugIn = [&] { return ::mount(stick.constData(), m.constData(), nullptr, MS_BIND, nullptr) == 0; };
        CHILD_CHECK(plugIn(), QStringLiteral("cannot bind: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        CHILD_CHECK(newfile::pinFolder(m) == m, QStringLiteral("pinning changed the folder"));
        const results::SaveResult first = results::saveNew(m, QStringLiteral("14050934.dat"), Sheet);
        CHILD_CHECK(first.ok && entries(stick) == 1, QStringLiteral("on the stick: %1").arg(first.error));

        CHILD_CHECK(::umount2(m.constData(), MNT_DETACH) == 0, QStringLiteral("cannot pull the stick"));
        const results::SaveResult pulled = results::saveNew(m, QStringLiteral("14050935.dat"), Sheet);
        CHILD_CHECK(!pulled.ok && !pulled.landed && pulled.error == results::reasonFor(EXDEV)
                        && pulled.error.startsWith(QStringLiteral("диск с папкой был отключен")),
                    QStringLiteral("with the stick pulled: ok=%1 %2").arg(pulled.ok).arg(pulled.error));
        CHILD_CHECK(entries(m) == 0, QStringLiteral("the save went to the disk beneath the stick"));
        CHILD_CHECK(results::failureText(pulled, m).contains(QStringLiteral("Ваши ответы не потеряны")),
                    results::failureText(pulled, m));

        // Another stick in its place is not the folder either.
        CHILD_CHECK(mountTmpfs(m, "size=1m", out), QStringLiteral("no other stick"));
        const results::SaveResult other = results::saveNew(m, QStringLiteral("14050935.dat"), Sheet, &pulled);
        CHILD_CHECK(!other.ok && other.error == results::reasonFor(EXDEV) && entries(m) == 0,
                    QStringLiteral("onto another stick: ok=%1 %2").arg(other.ok).arg(other.error));
        CHILD_CHECK(::umount2(m.constData(), MNT_DETACH) == 0, QStringLiteral("cannot pull the other stick"));

        // The same stick put back: the save lands on it.
        CHILD_CHECK(plugIn(), QStringLiteral("cannot bind again"));
        const results::SaveResult back = results::saveNew(m, QStringLiteral("14050935.dat"), Sheet, &other);
        CHILD_CHECK(back.ok && entries(stick) == 2, QStringLiteral("with the stick back: %1").arg(back.error));
        return 0;
    }));
}

void TestFileSystems::fatThroughFuse()
{
    // A FAT stick mounted through FUSE has neither the rename that never replaces nor hard
    // links: the save claims the name by creating it and renames over it.
    const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"),
                                                        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    const QString fusermount = QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty()
                                   ? QStandardPaths::findExecutable(QStringLiteral("fusermount"))
                                   : QStandardPaths::findExecutable(QStringLiteral("fusermount3"));
    if (fusefat.isEmpty() || mkfs.isEmpty() || fusermount.isEmpty())
        QFAIL("fusefat, mkfs.vfat or fusermount is not installed (bash tools/dev test installs them)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("this machine has no usable /dev/fuse");
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("stick.img"));
    const QString m = dir.filePath(QStringLiteral("stick"));
    QVERIFY(QDir().mkpath(m));
    QCOMPARE(QProcess::execute(mkfs, {QStringLiteral("-C"), image, QStringLiteral("2048")}), 0);
    QProcess mount;
    mount.start(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, m});
    if (!mount.waitForFinished(20000) || mount.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("FUSE cannot mount here: %1")
                             .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed())));
    const auto unmount = qScopeGuard([&] { QProcess::execute(fusermount, {QStringLiteral("-u"), m}); });

    const QByteArray folder = QFile::encodeName(m);
    const results::SaveResult first = results::saveNew(folder, QStringLiteral("14050934.dat"), Sheet);
    QVERIFY2(first.ok, qPrintable(first.error));
    const results::SaveResult second =
        results::saveNew(folder, QStringLiteral("14050934.dat"), QByteArray("05.03.2010\r\n36\r\n23\r\n9\r\n"));
    QVERIFY2(second.ok, qPrintable(second.error));
    QCOMPARE(second.fileName, QStringLiteral("14050935.dat"));
    QVERIFY(first.leftovers.isEmpty() && second.leftovers.isEmpty());
    QByteArray bytes;
    QVERIFY(newfile::readFile(folder, "14050934.dat", bytes));
    QCOMPARE(bytes, Sheet);
    QVERIFY(newfile::readFile(folder, "14050935.dat", bytes));
    QCOMPARE(bytes, QByteArray("05.03.2010\r\n36\r\n23\r\n9\r\n"));
    QStringList names = QDir(m).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("14050934.dat"), QStringLiteral("14050935.dat")}));
}

void TestFileSystems::fuseFolderMountedAgain()
{
    // A FUSE file system (bindfs here; sshfs, a share that reconnects, exFAT through exfat-fuse
    // alike) names itself by no UUID and no id of its own, and gets a new device number at
    // every mount. Mounted anew over the same files, the folder is the same and takes the save;
    // the empty mount point left when it is gone, or another FUSE folder in its place, does not.
    const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
    if (bindfs.isEmpty())
        QFAIL("bindfs is not installed (bash tools/dev test installs it)");
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        QSKIP("this machine has no usable /dev/fuse");
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray data = base + "/data", other = base + "/other", m = base + "/share", fresh = base + "/fresh",
                     hold = base + "/hold";
    const QByteArray program = QFile::encodeName(bindfs);
    verdict(inOwnMounts([&](int out) {
        CHILD_CHECK(::mkdir(data.constData(), 0777) == 0 && ::mkdir(other.constData(), 0777) == 0
                        && ::mkdir(m.constData(), 0777) == 0 && ::mkdir(fresh.constData(), 0777) == 0
                        && ::mkdir(hold.constData(), 0777) == 0,
                    QStringLiteral("no folders"));
        auto mountOver = [&](const QByteArray &from) { return run(program, {from, m}) == 0; };
        auto device = [&] {
            struct stat st = {};
            return ::stat(m.constData(), &st) == 0 ? st.st_dev : dev_t(0);
        };
        if (!mountOver(data)) {
            say(out, QStringLiteral("bindfs cannot mount here"));
            return kSkip;
        }
        const dev_t firstDevice = device();
        CHILD_CHECK(newfile::pinFolder(m) == m, QStringLiteral("pinning changed the folder"));
        const results::SaveResult first = results::saveNew(m, QStringLiteral("14050934.dat"), Sheet);
        CHILD_CHECK(first.ok && entries(data) == 1, QStringLiteral("on the share: %1").arg(first.error));

        // The same files mounted again: another device number, the same folder. Device numbers
        // are the whole machine's, and the one freed first goes to the next mount, made by
        // this test or by another one running beside it: so the first mount is kept, moved
        // aside, and holds its number to the end, and the new one is made beside it and moved
        // in its place.
        const auto move = [](const QByteArray &from, const QByteArray &to) {
            return ::mount(from.constData(), to.constData(), nullptr, MS_MOVE, nullptr) == 0;
        };
        CHILD_CHECK(run(program, {data, fresh}) == 0 && move(m, hold) && move(fresh, m),
                    QStringLiteral("cannot mount again (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        CHILD_CHECK(device() != firstDevice, QStringLiteral("the new mount kept its device number"));
        const results::SaveResult again = results::saveNew(m, QStringLiteral("14050935.dat"), Sheet);
        CHILD_CHECK(
            again.ok && entries(data) == 2,
            QStringLiteral("on the share mounted again: ok=%1 %2, the folder holds %3")
                .arg(again.ok)
                .arg(again.error, QDir(QFile::decodeName(data)).entryList(QDir::Files | QDir::Hidden).join(u' ')));

        // Gone: its empty mount point is not the folder.
        CHILD_CHECK(::umount2(m.constData(), MNT_DETACH) == 0, QStringLiteral("cannot unmount"));
        const results::SaveResult gone = results::saveNew(m, QStringLiteral("14050936.dat"), Sheet);
        CHILD_CHECK(!gone.ok && gone.error == results::reasonFor(EXDEV) && entries(m) == 0,
                    QStringLiteral("with the share gone: ok=%1 %2").arg(gone.ok).arg(gone.error));

        // Other files mounted in its place are not the folder either.
        CHILD_CHECK(mountOver(other), QStringLiteral("cannot mount the other folder"));
        const results::SaveResult elsewhere = results::saveNew(m, QStringLiteral("14050936.dat"), Sheet, &gone);
        CHILD_CHECK(!elsewhere.ok && elsewhere.error == results::reasonFor(EXDEV) && entries(other) == 0,
                    QStringLiteral("onto other files: ok=%1 %2").arg(elsewhere.ok).arg(elsewhere.error));
        CHILD_CHECK(::umount2(m.constData(), MNT_DETACH) == 0 && mountOver(data), QStringLiteral("cannot mount back"));
        const results::SaveResult back = results::saveNew(m, QStringLiteral("14050936.dat"), Sheet, &elsewhere);
        CHILD_CHECK(back.ok && entries(data) == 3, QStringLiteral("with the share back: %1").arg(back.error));
        ::umount2(m.constData(), MNT_DETACH);
        ::umount2(hold.constData(), MNT_DETACH);
        return 0;
    }));
}

QTEST_GUILESS_MAIN(TestFileSystems)
#include "test_filesystems.moc"
