#include "platform/NewFile.h"
#include "platform/NewFileParts.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

// newfile on POSIX systems: descriptors of the folder and the *at() calls on them.
namespace newfile {

namespace {

int closeKeepingErrno(int fd)
{
    const int saved = errno;
    const int rc = ::close(fd);
    errno = saved;
    return rc;
}

} // namespace

namespace {

// What tells one volume from another; see pinFolder().
struct Volume
{
    dev_t device = 0;
    quint64 fsid = 0;
    QByteArray uuid;
    // The folder's own mark, where the file system names itself by nothing steadier than a
    // device number that a new mount changes (FUSE: sshfs, bindfs, exFAT and FAT through FUSE).
    QByteArray marker;
};

constexpr char kMarkerName[] = ".vespra-folder";
constexpr qsizetype kMarkerSize = 33; // 32 hexadecimal digits and a line feed

// The mark the folder (opened as dirFd) holds; empty where it holds none.
QByteArray markerIn(int dirFd)
{
    const int fd = ::openat(dirFd, kMarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray held(kMarkerSize + 1, '\0');
    const ssize_t n = ::read(fd, held.data(), size_t(held.size()));
    ::close(fd);
    return n == kMarkerSize ? held.left(n) : QByteArray();
}

// The folder's mark, made when it has none: a random number in a small hidden file.
QByteArray markFolder(int dirFd)
{
    if (QByteArray held = markerIn(dirFd); !held.isEmpty())
        return held;
    QByteArray mark;
    for (int i = 0; i < 4; ++i)
        mark += QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
    mark += '\n';
    const int fd = ::openat(dirFd, kMarkerName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return markerIn(dirFd);
    const bool written = ::write(fd, mark.constData(), size_t(mark.size())) == ssize_t(mark.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        ::unlinkat(dirFd, kMarkerName, 0);
        return {};
    }
    return mark;
}

// The UUID the system lists for the block device of the file system, if any.
QByteArray uuidOf(dev_t device)
{
    QByteArray uuid;
    DIR *dir = ::opendir("/dev/disk/by-uuid");
    if (!dir)
        return uuid;
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        struct stat st = {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device) {
            uuid = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return uuid;
}

Volume volumeOf(int fd, const struct stat &st)
{
    Volume v;
    v.device = st.st_dev;
    struct statfs fs = {};
    if (::fstatfs(fd, &fs) == 0) {
        int parts[2];
        static_assert(sizeof parts == sizeof fs.f_fsid, "two ints");
        std::memcpy(parts, &fs.f_fsid, sizeof parts);
        v.fsid = (quint64(quint32(parts[0])) << 32) | quint32(parts[1]);
    }
    v.uuid = uuidOf(st.st_dev);
    return v;
}

// Whether the folder now (b, opened as dirFd) is on the pinned volume a. A UUID tells; else a
// folder marked when pinned is the same where it still holds its mark (a FUSE mount made anew
// over the same files), and never where the mark is gone (the empty mount point beneath a
// pulled stick, another file system in its place); else the file system's id, else the device.
bool sameVolume(const Volume &a, const Volume &b, int dirFd)
{
    if (!a.uuid.isEmpty() && !b.uuid.isEmpty())
        return a.uuid == b.uuid;
    if (!a.marker.isEmpty())
        return (a.device == b.device && a.fsid == b.fsid) || markerIn(dirFd) == a.marker;
    if (a.fsid != 0 && b.fsid != 0)
        return a.fsid == b.fsid;
    return a.device == b.device;
}

std::mutex g_pinsLock;
std::map<QByteArray, Volume> g_pins;

// 0 where the folder (opened as fd) is on the volume pinned for its path, or nothing is pinned.
int checkPinned(const QByteArray &folder, int fd, const struct stat &st)
{
    const std::lock_guard<std::mutex> lock(g_pinsLock);
    const auto it = g_pins.find(folder);
    if (it == g_pins.end())
        return 0;
    return sameVolume(it->second, volumeOf(fd, st), fd) ? 0 : EXDEV;
}

// rename() of the folder's temporary file onto a name; under the tests' file system that
// refuses to rename over a file, a rename that never replaces stands in for it.
int renameOnto(int dirFd, const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (detail::renameOverRefused)
        return ::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE);
#endif
    return ::renameat(dirFd, from, dirFd, to);
}

} // namespace

QByteArray pinFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return folder;
    struct stat st = {};
    if (::fstat(fd, &st) == 0) {
        Volume v = volumeOf(fd, st);
        if (v.uuid.isEmpty() && v.fsid == 0)
            v.marker = markFolder(fd);
        const std::lock_guard<std::mutex> lock(g_pinsLock);
        g_pins[folder] = v;
    }
    ::close(fd);
    return folder;
}

QByteArray currentFolder()
{
    QByteArray buf(4096, '\0');
    for (;;) {
        if (::getcwd(buf.data(), size_t(buf.size())))
            return QByteArray(buf.constData());
        if (errno != ERANGE || buf.size() > (1 << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
}

void Writer::closeAll()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_fd = m_dirFd = -1;
}

// The folder opened by its path as it resolves now, readable if it can be (to sync it), else
// only as a place to make files in (a drop folder that may be written but not read).
int Writer::openFolder()
{
    if (m_dirFd >= 0)
        return 0;
    if (m_folder.isEmpty())
        return ENOENT;
    m_dirReadable = true;
    m_dirFd = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0 && errno == EACCES) {
        m_dirReadable = false;
        m_dirFd = ::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_dirFd < 0)
        return errno;
    struct stat st = {};
    if (::fstat(m_dirFd, &st) != 0) {
        const int err = errno;
        ::close(m_dirFd);
        m_dirFd = -1;
        return err;
    }
    // The folder's path may lead elsewhere now: a volume pulled out leaves its empty mount point.
    if (const int err = checkPinned(m_folder, m_dirFd, st)) {
        ::close(m_dirFd);
        m_dirFd = -1;
        return err;
    }
    m_dirDev = st.st_dev;
    m_dirIno = st.st_ino;
    return 0;
}

int Writer::stage(const QByteArray &bytes)
{
    if (int err = openFolder())
        return err;
    for (int tries = 0; m_fd < 0; ++tries) {
        m_tmpName = detail::randomTemporaryName();
        m_fd = ::openat(m_dirFd, m_tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd < 0 && (errno != EEXIST || tries >= detail::TmpNameTries)) {
            m_tmpName.clear();
            return errno;
        }
    }
    // Held while this save owns the file, so that a program starting meanwhile in the same
    // folder does not take it for a leftover. Where the file system has no locks, the save
    // goes on without.
    ::flock(m_fd, LOCK_EX | LOCK_NB);

    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    int err = 0;
    int interrupted = 0;
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        // A write cut short by a signal is tried again, though not for ever.
        if (n < 0 && errno == EINTR && ++interrupted < detail::MaxInterrupts)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= n;
    }
    if (!err && ::fsync(m_fd) != 0)
        err = errno;
    if (err) {
        discard();
        return err;
    }
    return 0;
}

int Writer::adopt(const QByteArray &temporaryName)
{
    if (int err = openFolder())
        return err;
    m_fd = ::openat(m_dirFd, temporaryName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        return errno;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(m_fd);
        m_fd = -1;
        return EBUSY;
    }
    m_tmpName = temporaryName;
    m_adopted = true;
    if (::fsync(m_fd) != 0) {
        const int err = errno;
        ::close(m_fd);
        m_fd = -1;
        m_tmpName.clear();
        return err;
    }
    return 0;
}

Outcome Writer::publish(const QByteArray &name)
{
    Outcome out;
    if (m_fd < 0 || m_published || m_tmpName.isEmpty()) {
        out.error = EBADF;
        return out;
    }
    const char *tmp = m_tmpName.constData();
    const char *to = name.constData();
    int err = 0;

    if (m_route == Route::Rename) {
#ifdef RENAME_NOREPLACE
        if (::renameat2(m_dirFd, tmp, m_dirFd, to, RENAME_NOREPLACE) == 0) {
            m_published = true;
            return landed(name, m_fd);
        }
        err = errno;
#else
        err = ENOSYS;
#endif
        if (err == EEXIST) {
            out.status = Outcome::Taken;
            return out;
        }
        if (err != EINVAL && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) {
            out.error = err;
            return out;
        }
        m_route = Route::Link;
    }

    if (m_route == Route::Link) {
        // A hard link is made only where nothing stands; the temporary name then goes.
        if (::linkat(m_dirFd, tmp, m_dirFd, to, 0) == 0) {
            m_published = true;
            if (::unlinkat(m_dirFd, tmp, 0) != 0 && errno != ENOENT) {
                m_leftoverError = errno;
                m_leftovers.push_back(m_tmpName);
            }
            return landed(name, m_fd);
        }
        err = errno;
        if (err == EEXIST) {
            out.status = Outcome::Taken;
            return out;
        }
        if (err != EPERM && err != ENOSYS && err != ENOTSUP && err != EOPNOTSUPP) {
            out.error = err;
            return out;
        }
        m_route = Route::Exclusive;
    }

    if (m_route == Route::Exclusive) {
        // The name is claimed by an empty file this save creates; only then does the temporary
        // file, synced already, take its place.
        const int placeholder = ::openat(m_dirFd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (placeholder < 0) {
            err = errno;
            if (err == EEXIST)
                out.status = Outcome::Taken;
            else
                out.error = err;
            return out;
        }
        ::close(placeholder);
        if (renameOnto(m_dirFd, tmp, to) == 0) {
            m_published = true;
            return landed(name, m_fd);
        }
        err = errno;
        const bool placeholderStays = ::unlinkat(m_dirFd, to, 0) != 0 && errno != ENOENT;
        if (placeholderStays) {
            m_leftoverError = errno;
            m_leftovers.push_back(name);
        }
        if (err != EEXIST) {
            out.error = err;
            out.leftovers = m_leftovers;
            out.leftoverError = m_leftoverError;
            return out;
        }
        // EEXIST: the file system renames onto no file that stands, not even this save's own
        // placeholder. With the placeholder gone, a plain rename there never replaces. A
        // placeholder that cannot be removed keeps its name (it is among the leftovers): the
        // file takes the next one.
        m_route = Route::Plain;
        if (placeholderStays) {
            out.status = Outcome::Taken;
            return out;
        }
    }

    if (renameOnto(m_dirFd, tmp, to) == 0) {
        m_published = true;
        return landed(name, m_fd);
    }
    err = errno;
    if (err == EEXIST)
        out.status = Outcome::Taken;
    else
        out.error = err;
    out.leftovers = m_leftovers;
    out.leftoverError = m_leftoverError;
    return out;
}

// The file stands under its name: the folder's entry is synced (where the folder cannot be
// read, its whole file system through the file), and the folder must still be the one its
// path names: a file system detached meanwhile took the file with it.
Outcome Writer::landed(const QByteArray &name, int fileFd)
{
    Q_UNUSED(name);
    Outcome out;
    out.landed = true;
    out.leftovers = m_leftovers;
    out.leftoverError = m_leftoverError;
    int err = 0;
    if (m_dirReadable && ::fsync(m_dirFd) != 0) {
        err = errno;
        // Some file systems cannot sync a folder by itself.
        if ((err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP) && ::syncfs(fileFd) == 0)
            err = 0;
    } else if (!m_dirReadable && ::syncfs(fileFd) != 0) {
        err = errno;
    }
    if (err) {
        out.error = err;
        return out;
    }
    struct stat now = {};
    if (::stat(m_folder.constData(), &now) != 0) {
        out.error = errno == ENOENT || errno == ENOTDIR ? ESTALE : errno;
        return out;
    }
    if (now.st_dev != m_dirDev || now.st_ino != m_dirIno) {
        out.error = ESTALE;
        return out;
    }
    out.status = Outcome::Saved;
    out.landed = false;
    return out;
}

int Writer::discard()
{
    if (m_published || m_adopted || m_tmpName.isEmpty() || m_dirFd < 0)
        return 0;
    const QByteArray name = m_tmpName;
    m_tmpName.clear();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (::unlinkat(m_dirFd, name.constData(), 0) == 0 || errno == ENOENT)
        return 0;
    m_leftoverError = errno;
    m_leftovers.push_back(name);
    return m_leftoverError;
}

Outcome Writer::confirm(const QByteArray &name, const QByteArray &bytes)
{
    Outcome out;
    out.landed = true;
    // A folder that cannot be opened now tells nothing about the file: it may still be there.
    if (int err = openFolder()) {
        out.error = err;
        return out;
    }
    const int fd = ::openat(m_dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno;
        out.landed = errno != ENOENT;
        return out;
    }
    QByteArray held;
    char buf[8192];
    for (int interrupted = 0;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR && ++interrupted < detail::MaxInterrupts)
            continue;
        if (n < 0) {
            out.error = errno;
            closeKeepingErrno(fd);
            return out;
        }
        if (n == 0 || held.size() > bytes.size())
            break;
        held.append(buf, n);
    }
    if (held != bytes) {
        ::close(fd);
        out.error = ENOENT;
        out.landed = false;
        return out;
    }
    if (::fsync(fd) != 0) {
        out.error = errno;
        closeKeepingErrno(fd);
        return out;
    }
    m_published = true;
    out = landed(name, fd);
    ::close(fd);
    return out;
}

std::vector<Leftover> leftovers(const QByteArray &folder)
{
    std::vector<Leftover> out;
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return out;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return out;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (!isTemporaryName(name))
            continue;
        struct stat st = {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held)
            continue;
        Leftover l;
        l.name = name;
        l.modified = QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec)).addMSecs(st.st_mtim.tv_nsec / 1000000);
        l.twin = st.st_nlink > 1;
        out.push_back(l);
    }
    ::closedir(dir);
    return out;
}

bool readFile(const QByteArray &folder, const QByteArray &name, QByteArray &bytes)
{
    const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dirFd);
    if (fd < 0)
        return false;
    bytes.clear();
    char buf[8192];
    bool ok = true;
    for (int interrupted = 0;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR && ++interrupted < detail::MaxInterrupts)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buf, n);
    }
    ::close(fd);
    return ok;
}

int removeFile(const QByteArray &folder, const QByteArray &name)
{
    const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return errno;
    const int rc = ::unlinkat(dirFd, name.constData(), 0);
    const int err = rc == 0 ? 0 : errno;
    ::close(dirFd);
    return err;
}

int emptyFile(const QByteArray &folder, const QByteArray &name)
{
    const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return errno;
    const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const int openErr = fd < 0 ? errno : 0;
    ::close(dirFd);
    if (fd < 0)
        return openErr;
    int err = 0;
    struct stat st = {};
    // A file with a second name is a results file too: it is never cut.
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (st.st_nlink > 1)
        err = EMLINK;
    else if (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0)
        err = errno;
    ::close(fd);
    return err;
}

} // namespace newfile
