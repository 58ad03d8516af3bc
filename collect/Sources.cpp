#include "collect/Sources.h"

#include "platform/Utf8.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace collect {
namespace {

// Archives inside archives are opened this deep, no deeper: an archive that holds itself
// (they exist) ends here.
constexpr int MaxArchiveDepth = 4;
// An archive inside an archive is copied to a temporary file to be read; one larger than
// this is refused.
constexpr qint64 MaxNestedArchiveSize = qint64(1) << 30;
// The temporary copies on disk at one moment (an archive in an archive in an archive…):
// nested archives that inflate into one another stop here, however few bytes they came from.
// A copy read to its end is gone, and its bytes are free again.
qint64 g_temporaryBudget = qint64(1) << 30;
// One read from a file or an archive.
constexpr qsizetype ChunkBytes = 64 * 1024;
// A tar archive ends with two empty blocks of 512 bytes.
constexpr qint64 TarEndBytes = 1024;

// While it lives, names are converted between UTF-8 and the characters libarchive holds,
// whatever the locale the program runs in: under C or POSIX (or none at all) libarchive
// cannot turn a 7z's names, or those of a zip marked UTF-8, into the locale's ASCII and gives
// no name at all. Only this thread is switched.
class Utf8Names
{
public:
    Utf8Names()
    {
        m_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (m_utf8)
            m_old = ::uselocale(m_utf8);
    }
    ~Utf8Names()
    {
        if (m_utf8) {
            ::uselocale(m_old);
            ::freelocale(m_utf8);
        }
    }
    Utf8Names(const Utf8Names &) = delete;
    Utf8Names &operator=(const Utf8Names &) = delete;

private:
    locale_t m_utf8 = locale_t(nullptr);
    locale_t m_old = locale_t(nullptr);
};

enum class Stream { Plain, Gzip, Bzip2, Xz };

Stream streamOf(int fd)
{
    unsigned char head[6] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B)
        return Stream::Gzip;
    if (n >= 3 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h')
        return Stream::Bzip2;
    if (n >= 6
        && std::memcmp(head,
                       "\xFD"
                       "7zXZ\0",
                       6)
               == 0)
        return Stream::Xz;
    return Stream::Plain;
}

// The whole of a gzip file inflated, every member's checksum and length checked: libarchive
// inflates without them, so one flipped bit can pass as other data. Empty where it is whole.
QString gzipFault(int fd, QByteArray &buffer)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return QStringLiteral("не хватает памяти");
    QByteArray out(ChunkBytes, Qt::Uninitialized);
    QString fault;
    bool inMember = true;  // a member started and not ended yet
    bool trailing = false; // bytes after the last member that are not gzip
    off_t at = 0;
    while (!trailing) {
        const ssize_t n = ::pread(fd, buffer.data(), size_t(buffer.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fault = QStringLiteral("ошибка чтения");
            break;
        }
        if (n == 0) {
            if (inMember)
                fault = QStringLiteral("сжатые данные обрываются");
            break;
        }
        at += n;
        z.next_in = reinterpret_cast<Bytef *>(buffer.data());
        z.avail_in = uInt(n);
        while (z.avail_in > 0 && fault.isEmpty()) {
            if (!inMember) {
                // After a member: another one, or bytes that are not gzip (left alone, as
                // every reader of gzip does).
                if (z.next_in[0] != 0x1F) {
                    trailing = true;
                    break;
                }
                inflateReset(&z);
                inMember = true;
            }
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_STREAM_END)
                inMember = false;
            else if (r == Z_DATA_ERROR)
                fault = z.msg && std::strstr(z.msg, "check") ? QStringLiteral("контрольная сумма не сходится")
                                                             : QStringLiteral("сжатые данные повреждены");
            else if (r != Z_OK && r != Z_BUF_ERROR)
                fault = QStringLiteral("сжатые данные не распаковываются");
        }
        if (!fault.isEmpty())
            break;
    }
    inflateEnd(&z);
    return fault;
}

// A bzip2 or xz file read to its end through libarchive, whose libraries check the
// stream's checksums only when they reach it. Empty where it is whole.
QString streamFault(int fd, QByteArray &buffer)
{
    struct archive *a = archive_read_new();
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_format_raw(a);
    QString fault;
    struct archive_entry *entry = nullptr;
    if (archive_read_open_fd(a, fd, size_t(ChunkBytes)) != ARCHIVE_OK
        || archive_read_next_header(a, &entry) < ARCHIVE_WARN)
        fault = QStringLiteral("сжатые данные повреждены");
    while (fault.isEmpty()) {
        const la_ssize_t n = archive_read_data(a, buffer.data(), size_t(buffer.size()));
        if (n == 0)
            break;
        if (n < 0) {
            const char *why = archive_error_string(a);
            fault = QStringLiteral("сжатые данные повреждены")
                    + (why && *why ? QStringLiteral(": %1").arg(QString::fromUtf8(why)) : QString());
        }
    }
    archive_read_free(a);
    return fault;
}

bool endsWithNoCase(const QByteArray &name, const char *suffix)
{
    const qsizetype n = qsizetype(std::strlen(suffix));
    return name.size() >= n && qstrnicmp(name.constData() + name.size() - n, suffix, uint(n)) == 0;
}

QByteArray baseName(const QByteArray &path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == '/')
        --end;
    const qsizetype slash = path.lastIndexOf('/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString tooLarge(qint64 size)
{
    return QStringLiteral("файл больше 4 МБ (%1 МБ): таких файлов результатов не бывает, он не читается")
        .arg(megabytes(size));
}

QString ioReason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права на чтение");
    case ENOENT:
        return QStringLiteral("не найден");
    case ELOOP:
        return QStringLiteral("ссылки ведут по кругу");
    case EIO:
        return QStringLiteral("ошибка чтения с диска");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинный путь");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    default:
        return QStringLiteral("ошибка чтения (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

// A reason with libarchive's own words on the fault after it, where it has some.
QString withDetail(const QString &reason, struct archive *a)
{
    const char *s = archive_error_string(a);
    return s && *s ? QStringLiteral("%1 (%2)").arg(reason, displayName(QByteArray(s))) : reason;
}

// A file opened for reading only, never as a terminal, never waiting on a pipe.
int openForReading(const QByteArray &path, int more = 0)
{
    return ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | more);
}

// Why a name just listed in its folder cannot be reached, from the error that stat() or
// open() gave for it. Empty where that is not worth telling: a dangling link by a name the
// walk takes no interest in (told: a results file or an archive).
QString unreachable(const QByteArray &path, int err, bool told)
{
    struct stat ls
    {
    };
    const bool exists = ::lstat(path.constData(), &ls) == 0;
    const bool link = exists && S_ISLNK(ls.st_mode);
    if (!exists && errno == ENOENT) {
        // Listed a moment ago and gone now: a folder taken away during the walk leaves its
        // files unread.
        return QStringLiteral("пропал во время сбора: не прочитан");
    }
    if (told || err == ELOOP || !link || err != ENOENT)
        return link && err == ENOENT ? QStringLiteral("ссылка ведет на файл, которого нет")
                                     : QStringLiteral("не открывается: %1").arg(ioReason(err));
    return {};
}

// A results file on disk opened and read whole into file.bytes, the size its fstat gives in one
// read (a file that grows meanwhile is caught by the second fstat); empty, or why it is not
// taken. One that the walk has only seen listed in its folder as a
// plain file is opened as one: a link put in its place since is followed, and marked as a
// link, as the walk marks the links it finds.
QString readOnDisk(const QByteArray &path, FoundFile &file, bool listedOnly)
{
    int fd = -1;
    if (listedOnly) {
        fd = openForReading(path, O_NOFOLLOW);
        if (fd < 0 && errno == ELOOP) {
            file.link = true;
            fd = openForReading(path);
        }
        if (fd < 0) {
            const int err = errno;
            return unreachable(path, err, true);
        }
    } else {
        fd = openForReading(path);
        if (fd < 0)
            return QStringLiteral("не открывается: %1").arg(ioReason(errno));
    }
    struct stat st
    {
    };
    QString fault;
    if (::fstat(fd, &st) != 0)
        fault = QStringLiteral("не читается: %1").arg(ioReason(errno));
    else if (!S_ISREG(st.st_mode))
        fault = QStringLiteral("не обычный файл (устройство, канал или сокет): не читается");
    else if (st.st_size > MaxResultsFileSize)
        fault = tooLarge(st.st_size);
    if (fault.isEmpty()) {
        file.bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < file.bytes.size()) {
            const ssize_t n = ::read(fd, file.bytes.data() + got, size_t(file.bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fault = QStringLiteral("не читается: %1").arg(ioReason(errno));
                break;
            }
            if (n == 0)
                break; // shorter now: told below
            got += n;
        }
        file.bytes.resize(got);
    }
    // A file being written meanwhile is not taken half-written: its size and time after
    // the read must be those before it.
    struct stat after
    {
    };
    if (fault.isEmpty()
        && (::fstat(fd, &after) != 0 || after.st_size != st.st_size || after.st_size != file.bytes.size()
            || after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec))
        fault = QStringLiteral("файл менялся, пока его читали (его еще записывают?): не собран, "
                               "соберите его еще раз позже");
    ::close(fd);
    if (!fault.isEmpty())
        file.bytes = QByteArray();
    return fault;
}

QByteArray joined(const std::vector<QByteArray> &parts)
{
    QByteArray out;
    for (const QByteArray &p : parts)
        out += '/' + p;
    return out.isEmpty() ? QByteArray("/") : out;
}

class Walker
{
public:
    enum Mode { Read, Count };

    Walker(Mode mode, const Sources::FileSink *onFile, const Sources::ProblemSink *onProblem,
           const std::function<bool()> *keepGoing, bool readLater = false)
        : m_mode(mode), m_onFile(onFile), m_onProblem(onProblem), m_keepGoing(keepGoing), m_readLater(readLater)
    { }

    bool stopped() const { return m_stopped; }
    qint64 counted() const { return m_counted; }

    void top(const QByteArray &given)
    {
        // Opened by the bytes given; shown, and kept in the store, by a path that still says
        // where once the folder it was collected from is forgotten.
        const QByteArray path = given.isEmpty() ? QByteArray(".") : given;
        const QString display = displayName(normalisedPath(given));
        struct stat st
        {
        };
        if (::stat(path.constData(), &st) != 0) {
            const int err = errno;
            problem(display, err == ENOENT ? QStringLiteral("нет такого файла или папки")
                                           : QStringLiteral("не открывается: %1").arg(ioReason(err)));
            return;
        }
        if (S_ISDIR(st.st_mode))
            folder(path, display, st);
        else if (S_ISREG(st.st_mode) && isArchiveName(path))
            archiveFile(path, display);
        else if (S_ISREG(st.st_mode)) // a file named on its own is read whatever its name
            resultsFile(path, display, displayName(baseName(path)), isLink(path), false);
        else
            problem(display, QStringLiteral("не файл и не папка: не читается"));
    }

private:
    bool goOn()
    {
        if (!m_stopped && m_keepGoing && *m_keepGoing && !(*m_keepGoing)())
            m_stopped = true;
        return !m_stopped;
    }

    void problem(const QString &source, const QString &reason, bool resultsFile = false)
    {
        if (m_mode == Count) {
            m_counted += resultsFile;
            return;
        }
        (*m_onProblem)(SourceProblem{source, reason, resultsFile});
    }

    void deliver(FoundFile &file)
    {
        if (!(*m_onFile)(file))
            m_stopped = true;
    }

    void folder(const QByteArray &path, const QString &display, const struct stat &st)
    {
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(m_ancestors.begin(), m_ancestors.end(), id) != m_ancestors.end()) {
            problem(display, QStringLiteral("ссылка ведет в папку, внутри которой сама лежит (петля): пропущена"));
            return;
        }
        // Reached before by another way (a link, a source given twice): its files are in.
        if (!m_visited.insert(id).second)
            return;

        DIR *dir = ::opendir(path.constData());
        if (!dir) {
            problem(display, QStringLiteral("папка не открывается: %1").arg(ioReason(errno)));
            return;
        }
        // Each name with its type as the folder tells it, where the file system tells it.
        std::vector<std::pair<QByteArray, unsigned char>> names;
        for (;;) {
            errno = 0;
            const dirent *e = ::readdir(dir);
            if (!e) {
                if (errno != 0)
                    problem(display, QStringLiteral("папка прочитана не до конца: %1").arg(ioReason(errno)));
                break;
            }
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(QByteArray(e->d_name), e->d_type);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

        m_ancestors.push_back(id);
        const QByteArray prefix = path.endsWith('/') ? path : path + '/';
        const QString displayPrefix = display.endsWith(QLatin1Char('/')) ? display : display + QLatin1Char('/');
        for (const auto &[name, type] : names) {
            if (!goOn())
                break;
            const QByteArray child = prefix + name;
            const QString shown = displayName(name);
            const QString childDisplay = displayPrefix + shown;
            const bool results = isResultsFileName(name);
            // A plain file by its folder's list (not a link): opened as one when it is read,
            // with no look at it before.
            if (results && type == DT_REG) {
                resultsFile(child, childDisplay, shown, false, true);
                continue;
            }
            struct stat cs
            {
            };
            if (::stat(child.constData(), &cs) != 0) {
                const int err = errno;
                const QString why = unreachable(child, err, results || isArchiveName(name));
                if (!why.isEmpty())
                    problem(childDisplay, why, results);
                continue;
            }
            if (S_ISDIR(cs.st_mode))
                folder(child, childDisplay, cs);
            else if (results && S_ISREG(cs.st_mode))
                resultsFile(child, childDisplay, shown, isLink(child), false);
            else if (results)
                problem(childDisplay, QStringLiteral("не обычный файл (устройство, канал или сокет): не читается"),
                        true);
            else if (S_ISREG(cs.st_mode) && isArchiveName(name))
                archiveFile(child, childDisplay);
        }
        m_ancestors.pop_back();
    }

    static bool isLink(const QByteArray &path)
    {
        struct stat ls
        {
        };
        return ::lstat(path.constData(), &ls) == 0 && S_ISLNK(ls.st_mode);
    }

    // A results file on disk, read here or handed over unread (m_readLater); listedOnly: as
    // for readOnDisk.
    void resultsFile(const QByteArray &path, const QString &display, const QString &fileName, bool link,
                     bool listedOnly)
    {
        if (m_mode == Count) {
            ++m_counted;
            return;
        }
        FoundFile file;
        file.fileName = fileName;
        file.source = display;
        file.link = link;
        if (m_readLater) {
            file.path = path;
            file.listedOnly = listedOnly;
            deliver(file);
            return;
        }
        const QString fault = readOnDisk(path, file, listedOnly);
        if (!fault.isEmpty()) {
            problem(display, fault, true);
            return;
        }
        deliver(file);
    }

    void archiveFile(const QByteArray &path, const QString &display)
    {
        const int fd = openForReading(path);
        if (fd < 0) {
            problem(display, QStringLiteral("архив не открывается: %1").arg(ioReason(errno)));
            return;
        }
        struct stat st
        {
        };
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            archive(fd, display, 1);
        else
            problem(display, QStringLiteral("архив не открывается: не обычный файл"));
        ::close(fd);
    }

    // The member's name as the archive holds it: bytes in the archive's own encoding
    // where it has one, else UTF-8.
    static QByteArray memberName(struct archive_entry *e)
    {
        if (const char *name = archive_entry_pathname(e))
            return QByteArray(name);
        if (const char *name = archive_entry_pathname_utf8(e))
            return QByteArray(name);
        if (const wchar_t *name = archive_entry_pathname_w(e))
            return QString::fromWCharArray(name).toUtf8();
        return {};
    }

    // Reads an archive from an open file, at depth 1 for one on disk.
    void archive(int fd, const QString &display, int depth)
    {
        if (m_mode == Read && !streamWhole(fd, display))
            return;
        const Utf8Names utf8;
        struct archive *a = archive_read_new();
        // The formats of archives that people mail and carry, and no others: never one that
        // refers to files on this machine.
        archive_read_support_format_zip(a);
        archive_read_support_format_7zip(a);
        archive_read_support_format_rar(a);
        archive_read_support_format_rar5(a);
        archive_read_support_format_tar(a);
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_bzip2(a);
        archive_read_support_filter_xz(a);
        // A zip without the UTF-8 mark on its names, as Windows Explorer and most Windows tools make
        // them, holds them in the OEM code page of the Windows that made it: CP866 for Russian.
        archive_read_set_format_option(a, "zip", "hdrcharset", "CP866");
        if (archive_read_open_fd(a, fd, size_t(ChunkBytes)) != ARCHIVE_OK) {
            problem(display, withDetail(QStringLiteral("архив не открывается: он поврежден или это не архив"), a));
            archive_read_free(a);
            return;
        }
        m_memberEnd = 0;
        while (goOn()) {
            struct archive_entry *entry = nullptr;
            const int r = archive_read_next_header(a, &entry);
            if (r == ARCHIVE_EOF) {
                // A tar that stops right after a member looks whole to libarchive: only its end
                // blocks tell that nothing was cut off.
                if (m_mode == Read && (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR
                    && archive_filter_bytes(a, 0) - m_memberEnd < TarEndBytes)
                    problem(display, QStringLiteral("архив обрезан: его конца нет, файлы после обрыва потеряны "
                                                    "(файлы до обрыва собраны)"));
                break;
            }
            if (r < ARCHIVE_WARN) {
                const bool encrypted = archive_read_has_encrypted_entries(a) > 0;
                problem(display, encrypted
                                     ? withDetail(QStringLiteral("архив зашифрован: без пароля дальше не читается"), a)
                                     : withDetail(QStringLiteral("архив поврежден: дальше не читается"), a));
                break;
            }
            if (archive_entry_filetype(entry) != AE_IFREG) {
                if (!skipped(a))
                    break;
                continue;
            }
            QByteArray name = memberName(entry);
            // "./school 5/…" of a tar made in the folder itself is "school 5/…".
            while (name.startsWith("./"))
                name.remove(0, 2);
            const QByteArray base = baseName(name);
            const auto memberDisplay = [&] {
                return display + QLatin1Char('!')
                       + (name.isEmpty() ? QStringLiteral("(без имени)") : displayName(name));
            };
            // A member whose name cannot be read may well be a results file: it is read, never
            // passed over.
            if (isResultsFileName(base) || name.isEmpty()) {
                if (m_mode == Count) {
                    ++m_counted;
                    continue;
                }
                if (!member(a, entry, memberDisplay(),
                            name.isEmpty() ? QStringLiteral("(без имени)") : displayName(base)))
                    break;
            } else if (isArchiveName(base) && m_mode == Read) {
                if (!nested(a, entry, memberDisplay(), depth))
                    break;
            } else if (!skipped(a)) {
                break;
            }
            m_memberEnd = archive_filter_bytes(a, 0);
        }
        archive_read_free(a);
    }

    // Passes over a member's data; false where the archive cannot go on.
    bool skipped(struct archive *a)
    {
        if (m_mode == Count)
            return true;
        if (archive_read_data_skip(a) == ARCHIVE_FATAL)
            return false;
        m_memberEnd = archive_filter_bytes(a, 0);
        return true;
    }

    // A compressed archive read whole before any of it is taken: the checksum at the end of
    // the stream covers all of it, and damage found there could be in any member.
    bool streamWhole(int fd, const QString &display)
    {
        const Stream kind = streamOf(fd);
        if (kind == Stream::Plain)
            return true;
        const QString fault = kind == Stream::Gzip ? gzipFault(fd, m_buffer) : streamFault(fd, m_buffer);
        if (::lseek(fd, 0, SEEK_SET) != 0 && fault.isEmpty()) {
            problem(display, QStringLiteral("архив не читается: %1").arg(ioReason(errno)));
            return false;
        }
        if (fault.isEmpty())
            return true;
        problem(display, QStringLiteral("архив поврежден (%1): повреждение может быть в любом файле, "
                                        "ни один файл из этого архива не собран")
                             .arg(fault));
        return false;
    }

    // Reads a results file out of the archive. False where the archive cannot go on.
    bool member(struct archive *a, struct archive_entry *entry, const QString &display, const QString &fileName)
    {
        if (archive_entry_is_encrypted(entry)) {
            problem(display, QStringLiteral("файл в архиве зашифрован: без пароля не читается"), true);
            return true;
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > MaxResultsFileSize) {
            problem(display, tooLarge(archive_entry_size(entry)), true);
            return true;
        }
        FoundFile file;
        file.fileName = fileName;
        file.source = display;
        if (archive_entry_size_is_set(entry))
            file.bytes.reserve(qsizetype(archive_entry_size(entry)));
        char *buffer = m_buffer.data();
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer, size_t(ChunkBytes));
            if (n < 0) {
                problem(display, withDetail(QStringLiteral("не распаковывается: архив поврежден"), a), true);
                return n != ARCHIVE_FATAL;
            }
            if (n == 0)
                break;
            file.bytes.append(buffer, qsizetype(n));
            if (file.bytes.size() > MaxResultsFileSize) {
                problem(display,
                        QStringLiteral("файл распаковывается больше чем в 4 МБ: таких файлов результатов не бывает, "
                                       "дальше не читается"),
                        true);
                return true;
            }
        }
        deliver(file);
        return true;
    }

    // An archive inside the archive: copied to a temporary file and read from there.
    bool nested(struct archive *a, struct archive_entry *entry, const QString &display, int depth)
    {
        if (depth >= MaxArchiveDepth) {
            problem(
                display,
                QStringLiteral("архив вложен слишком глубоко (архивы в архивах открываются до %1 уровней): не читается")
                    .arg(MaxArchiveDepth));
            return true;
        }
        if (archive_entry_is_encrypted(entry)) {
            problem(display, QStringLiteral("архив в архиве зашифрован: без пароля не читается"));
            return true;
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > MaxNestedArchiveSize) {
            problem(display, QStringLiteral("вложенный архив больше 1 ГБ: не читается"));
            return true;
        }
        const QString overBudget =
            QStringLiteral("вложенный архив не читается: временные копии архивов, вложенных друг в друга, "
                           "заняли бы больше 1 ГБ");
        if (archive_entry_size_is_set(entry) && m_temporaryBytes + archive_entry_size(entry) > g_temporaryBudget) {
            problem(display, overBudget);
            return true;
        }
        QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/vespra-collect-XXXXXX"));
        if (!copy.open()) {
            problem(display, QStringLiteral("вложенный архив не читается: не создается временный файл (%1)")
                                 .arg(copy.errorString()));
            return true;
        }
        // Nameless from now on: nothing is left behind, however the collection ends.
        ::unlink(QFile::encodeName(copy.fileName()).constData());
        qint64 total = 0;
        // The copy's bytes count while it is on disk: until this function returns.
        struct OnDisk
        {
            qint64 &bytes;
            const qint64 &copied;
            ~OnDisk() { bytes -= copied; }
        } onDisk{m_temporaryBytes, total};
        QCryptographicHash hash(QCryptographicHash::Sha256);
        char *buffer = m_buffer.data();
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer, size_t(ChunkBytes));
            if (n < 0) {
                problem(display, withDetail(QStringLiteral("не распаковывается: архив поврежден"), a));
                return n != ARCHIVE_FATAL;
            }
            if (n == 0)
                break;
            total += n;
            m_temporaryBytes += n;
            if (total > MaxNestedArchiveSize) {
                problem(display, QStringLiteral("вложенный архив распаковывается больше чем в 1 ГБ: не читается"));
                return true;
            }
            if (m_temporaryBytes > g_temporaryBudget) {
                problem(display, overBudget);
                return true;
            }
            hash.addData(QByteArrayView(buffer, n));
            if (copy.write(buffer, qint64(n)) != qint64(n)) {
                problem(display, QStringLiteral("вложенный архив не читается: временный файл не записывается (%1)")
                                     .arg(copy.errorString()));
                return true;
            }
        }
        if (!copy.flush() || ::lseek(copy.handle(), 0, SEEK_SET) != 0) {
            problem(display, QStringLiteral("вложенный архив не читается: временный файл не записывается (%1)")
                                 .arg(copy.errorString()));
            return true;
        }
        // An archive that holds itself opens the same bytes again at every level.
        const QByteArray sum = hash.result();
        if (std::find(m_chain.begin(), m_chain.end(), sum) != m_chain.end()) {
            problem(display,
                    QStringLiteral("архив вложен сам в себя (те же байты уже открыты уровнем выше): не читается"));
            return true;
        }
        m_chain.push_back(sum);
        archive(copy.handle(), display, depth + 1);
        m_chain.pop_back();
        return true;
    }

    const Mode m_mode;
    const Sources::FileSink *m_onFile;
    const Sources::ProblemSink *m_onProblem;
    const std::function<bool()> *m_keepGoing;
    const bool m_readLater;
    bool m_stopped = false;
    qint64 m_counted = 0;
    qint64 m_memberEnd = 0;          // where the last member of the archive being read ends
    qint64 m_temporaryBytes = 0;     // in the temporary copies on disk now
    std::vector<QByteArray> m_chain; // the SHA-256 of each nested archive being read, outermost first
    std::set<std::pair<dev_t, ino_t>> m_visited;
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
    // One buffer for every read: a member is copied out whole before a nested archive is
    // opened, so no two reads share it at once.
    QByteArray m_buffer = QByteArray(ChunkBytes, Qt::Uninitialized);
};

QString hexByte(unsigned char b)
{
    static const char digits[] = "0123456789ABCDEF";
    return QStringLiteral("\\x") + QLatin1Char(digits[b >> 4]) + QLatin1Char(digits[b & 15]);
}

// Characters shown as their bytes: controls, and the marks that reorder text on screen.
bool hidden(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E)
           || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0xFEFF;
}

} // namespace

QString displayName(const QByteArray &name)
{
    QString out;
    out.reserve(name.size());
    const auto *p = reinterpret_cast<const unsigned char *>(name.constData());
    const qsizetype n = name.size();
    qsizetype i = 0;
    while (i < n) {
        const int length = utf8::sequenceLength(p, i, n);
        if (length == 0) {
            out += hexByte(p[i]);
            ++i;
            continue;
        }
        const char32_t cp = utf8::codePoint(p, i, length);
        if (cp == U'\\') {
            // Doubled: a name that holds the text "\xE0" is not shown as the byte E0 is.
            out += QLatin1String("\\\\");
        } else if (hidden(cp)) {
            for (int k = 0; k < length; ++k)
                out += hexByte(p[i + k]);
        } else if (cp < 0x10000) {
            out += QChar(char16_t(cp));
        } else {
            const char32_t one[1] = {cp};
            out += QString::fromUcs4(one, 1);
        }
        i += length;
    }
    return out;
}

void setTemporaryBudgetForTests(qint64 bytes)
{
    g_temporaryBudget = bytes;
}

bool isResultsFileName(const QByteArray &name)
{
    return endsWithNoCase(name, ".dat");
}

bool isArchiveName(const QByteArray &name)
{
    for (const char *suffix : {".zip", ".7z", ".rar", ".tar.gz", ".tgz", ".tar"}) {
        if (endsWithNoCase(name, suffix))
            return true;
    }
    return false;
}

QByteArray normalisedPath(const QByteArray &path)
{
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        QByteArray cwd(4096, Qt::Uninitialized);
        while (!::getcwd(cwd.data(), size_t(cwd.size()))) {
            if (errno != ERANGE || cwd.size() > (1 << 20))
                return path;
            cwd.resize(cwd.size() * 2);
        }
        absolute = QByteArray(cwd.constData()) + '/' + absolute;
    }
    std::vector<QByteArray> parts;
    for (const QByteArray &part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part != "..") {
            parts.push_back(part);
            continue;
        }
        if (parts.empty())
            continue; // "/.." is "/"
        // ".." after a symbolic link leads to the parent of where the link points, as the
        // system takes it: there the link is resolved, and only there.
        const QByteArray sofar = joined(parts);
        struct stat st
        {
        };
        if (::lstat(sofar.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (char *real = ::realpath(sofar.constData(), nullptr)) {
                const QByteArray resolved(real);
                std::free(real);
                parts.clear();
                for (const QByteArray &r : resolved.split('/')) {
                    if (!r.isEmpty())
                        parts.push_back(r);
                }
            }
        }
        if (!parts.empty())
            parts.pop_back();
    }
    return joined(parts);
}

Sources::Sources(std::vector<QByteArray> paths) : m_paths(std::move(paths)) { }

bool FileReader::read(FoundFile &file, SourceProblem &problem)
{
    const QString fault = readOnDisk(file.path, file, file.listedOnly);
    file.path.clear();
    if (fault.isEmpty())
        return true;
    problem = SourceProblem{file.source, fault, true};
    return false;
}

bool Sources::walk(const FileSink &onFile, const ProblemSink &onProblem, const std::function<bool()> &keepGoing,
                   Reading reading) const
{
    Walker walker(Walker::Read, &onFile, &onProblem, &keepGoing, reading == Reading::Later);
    for (const QByteArray &path : m_paths) {
        if (walker.stopped())
            break;
        walker.top(path);
    }
    return !walker.stopped();
}

qint64 Sources::count(const std::function<bool()> &keepGoing) const
{
    Walker walker(Walker::Count, nullptr, nullptr, &keepGoing);
    for (const QByteArray &path : m_paths) {
        if (walker.stopped())
            break;
        walker.top(path);
    }
    return walker.counted();
}

} // namespace collect
