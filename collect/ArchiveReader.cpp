#include "collect/ArchiveReader.h"

#include "collect/SourceFaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <locale.h>
#include <unistd.h>

namespace collect {

using sources::baseName;
using sources::ChunkBytes;
using sources::ioReason;
using sources::tooLarge;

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

// A reason with libarchive's own words on the fault after it, where it has some.
QString withDetail(const QString &reason, struct archive *a)
{
    const char *s = archive_error_string(a);
    return s && *s ? QStringLiteral("%1 (%2)").arg(reason, displayName(QByteArray(s))) : reason;
}

} // namespace

void setTemporaryBudgetForTests(qint64 bytes)
{
    g_temporaryBudget = bytes;
}

ArchiveReader::ArchiveReader(ArchiveSink &sink, bool counting)
    : m_sink(sink), m_counting(counting), m_buffer(ChunkBytes, Qt::Uninitialized)
{ }

ArchiveReader::~ArchiveReader() = default;

void ArchiveReader::read(int fd, const QString &display)
{
    archive(fd, display, 1);
}

// The member's name as the archive holds it: bytes in the archive's own encoding
// where it has one, else UTF-8.
QByteArray ArchiveReader::memberName(struct archive_entry *e)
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
void ArchiveReader::archive(int fd, const QString &display, int depth)
{
    if (!m_counting && !streamWhole(fd, display))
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
        m_sink.problem(display, withDetail(QStringLiteral("архив не открывается: он поврежден или это не архив"), a));
        archive_read_free(a);
        return;
    }
    m_memberEnd = 0;
    while (m_sink.goOn()) {
        struct archive_entry *entry = nullptr;
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) {
            // A tar that stops right after a member looks whole to libarchive: only its end
            // blocks tell that nothing was cut off.
            if (!m_counting && (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR
                && archive_filter_bytes(a, 0) - m_memberEnd < TarEndBytes)
                m_sink.problem(display, QStringLiteral("архив обрезан: его конца нет, файлы после обрыва потеряны "
                                                       "(файлы до обрыва собраны)"));
            break;
        }
        if (r < ARCHIVE_WARN) {
            const bool encrypted = archive_read_has_encrypted_entries(a) > 0;
            m_sink.problem(display,
                           encrypted ? withDetail(QStringLiteral("архив зашифрован: без пароля дальше не читается"), a)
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
            return display + QLatin1Char('!') + (name.isEmpty() ? QStringLiteral("(без имени)") : displayName(name));
        };
        // A member whose name cannot be read may well be a results file: it is read, never
        // passed over.
        if (isResultsFileName(base) || name.isEmpty()) {
            if (m_counting) {
                m_sink.countMember();
                continue;
            }
            if (!member(a, entry, memberDisplay(), name.isEmpty() ? QStringLiteral("(без имени)") : displayName(base)))
                break;
        } else if (isArchiveName(base) && !m_counting) {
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
bool ArchiveReader::skipped(struct archive *a)
{
    if (m_counting)
        return true;
    if (archive_read_data_skip(a) == ARCHIVE_FATAL)
        return false;
    m_memberEnd = archive_filter_bytes(a, 0);
    return true;
}

// A compressed archive read whole before any of it is taken: the checksum at the end of
// the stream covers all of it, and damage found there could be in any member.
bool ArchiveReader::streamWhole(int fd, const QString &display)
{
    const Stream kind = streamOf(fd);
    if (kind == Stream::Plain)
        return true;
    const QString fault = kind == Stream::Gzip ? gzipFault(fd, m_buffer) : streamFault(fd, m_buffer);
    if (::lseek(fd, 0, SEEK_SET) != 0 && fault.isEmpty()) {
        m_sink.problem(display, QStringLiteral("архив не читается: %1").arg(ioReason(errno)));
        return false;
    }
    if (fault.isEmpty())
        return true;
    m_sink.problem(display, QStringLiteral("архив поврежден (%1): повреждение может быть в любом файле, "
                                           "ни один файл из этого архива не собран")
                                .arg(fault));
    return false;
}

// Reads a results file out of the archive. False where the archive cannot go on.
bool ArchiveReader::member(struct archive *a, struct archive_entry *entry, const QString &display,
                           const QString &fileName)
{
    if (archive_entry_is_encrypted(entry)) {
        m_sink.problem(display, QStringLiteral("файл в архиве зашифрован: без пароля не читается"), true);
        return true;
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > MaxResultsFileSize) {
        m_sink.problem(display, tooLarge(archive_entry_size(entry)), true);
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
            m_sink.problem(display, withDetail(QStringLiteral("не распаковывается: архив поврежден"), a), true);
            return n != ARCHIVE_FATAL;
        }
        if (n == 0)
            break;
        file.bytes.append(buffer, qsizetype(n));
        if (file.bytes.size() > MaxResultsFileSize) {
            m_sink.problem(display,
                           QStringLiteral("файл распаковывается больше чем в 4 МБ: таких файлов результатов не бывает, "
                                          "дальше не читается"),
                           true);
            return true;
        }
    }
    m_sink.deliver(file);
    return true;
}

// An archive inside the archive: copied to a temporary file and read from there.
bool ArchiveReader::nested(struct archive *a, struct archive_entry *entry, const QString &display, int depth)
{
    if (depth >= MaxArchiveDepth) {
        m_sink.problem(
            display,
            QStringLiteral("архив вложен слишком глубоко (архивы в архивах открываются до %1 уровней): не читается")
                .arg(MaxArchiveDepth));
        return true;
    }
    if (archive_entry_is_encrypted(entry)) {
        m_sink.problem(display, QStringLiteral("архив в архиве зашифрован: без пароля не читается"));
        return true;
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > MaxNestedArchiveSize) {
        m_sink.problem(display, QStringLiteral("вложенный архив больше 1 ГБ: не читается"));
        return true;
    }
    const QString overBudget =
        QStringLiteral("вложенный архив не читается: временные копии архивов, вложенных друг в друга, "
                       "заняли бы больше 1 ГБ");
    if (archive_entry_size_is_set(entry) && m_temporaryBytes + archive_entry_size(entry) > g_temporaryBudget) {
        m_sink.problem(display, overBudget);
        return true;
    }
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/vespra-collect-XXXXXX"));
    if (!copy.open()) {
        m_sink.problem(
            display,
            QStringLiteral("вложенный архив не читается: не создается временный файл (%1)").arg(copy.errorString()));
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
            m_sink.problem(display, withDetail(QStringLiteral("не распаковывается: архив поврежден"), a));
            return n != ARCHIVE_FATAL;
        }
        if (n == 0)
            break;
        total += n;
        m_temporaryBytes += n;
        if (total > MaxNestedArchiveSize) {
            m_sink.problem(display, QStringLiteral("вложенный архив распаковывается больше чем в 1 ГБ: не читается"));
            return true;
        }
        if (m_temporaryBytes > g_temporaryBudget) {
            m_sink.problem(display, overBudget);
            return true;
        }
        hash.addData(QByteArrayView(buffer, n));
        if (copy.write(buffer, qint64(n)) != qint64(n)) {
            m_sink.problem(display, QStringLiteral("вложенный архив не читается: временный файл не записывается (%1)")
                                        .arg(copy.errorString()));
            return true;
        }
    }
    if (!copy.flush() || ::lseek(copy.handle(), 0, SEEK_SET) != 0) {
        m_sink.problem(
            display,
            QStringLiteral("вложенный архив не читается: временный файл не записывается (%1)").arg(copy.errorString()));
        return true;
    }
    // An archive that holds itself opens the same bytes again at every level.
    const QByteArray sum = hash.result();
    if (std::find(m_chain.begin(), m_chain.end(), sum) != m_chain.end()) {
        m_sink.problem(display,
                       QStringLiteral("архив вложен сам в себя (те же байты уже открыты уровнем выше): не читается"));
        return true;
    }
    m_chain.push_back(sum);
    archive(copy.handle(), display, depth + 1);
    m_chain.pop_back();
    return true;
}

} // namespace collect
