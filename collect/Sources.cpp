#include "collect/Sources.h"

#include "collect/ArchiveReader.h"
#include "collect/SourceFaults.h"

#include "platform/Utf8.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace collect {

using sources::baseName;
using sources::ioReason;
using sources::openForReading;
using sources::tooLarge;

namespace {

bool endsWithNoCase(const QByteArray &name, const char *suffix)
{
    const qsizetype n = qsizetype(std::strlen(suffix));
    return name.size() >= n && qstrnicmp(name.constData() + name.size() - n, suffix, uint(n)) == 0;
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

class Walker final : private ArchiveSink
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
    bool goOn() override
    {
        if (!m_stopped && m_keepGoing && *m_keepGoing && !(*m_keepGoing)())
            m_stopped = true;
        return !m_stopped;
    }

    void problem(const QString &source, const QString &reason, bool resultsFile = false) override
    {
        if (m_mode == Count) {
            m_counted += resultsFile;
            return;
        }
        (*m_onProblem)(SourceProblem{source, reason, resultsFile});
    }

    void deliver(FoundFile &file) override
    {
        if (!(*m_onFile)(file))
            m_stopped = true;
    }

    void countMember() override { ++m_counted; }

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
            m_archives.read(fd, display);
        else
            problem(display, QStringLiteral("архив не открывается: не обычный файл"));
        ::close(fd);
    }

    const Mode m_mode;
    const Sources::FileSink *m_onFile;
    const Sources::ProblemSink *m_onProblem;
    const std::function<bool()> *m_keepGoing;
    const bool m_readLater;
    bool m_stopped = false;
    qint64 m_counted = 0;
    std::set<std::pair<dev_t, ino_t>> m_visited;
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
    ArchiveReader m_archives{*this, m_mode == Count};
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
    // The path is shared with the walk's thread. Released here, in our own code, rather than
    // in QByteArray::clear(), which is compiled inside Qt, so that the ThreadSanitizer build
    // sees the reference count that orders the two threads.
    file.path = QByteArray();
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
