#include "runner/ResultsFile.h"

#include "platform/DateFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace results {
namespace {

// Failed tries at other names before the save gives up: a folder holding this many
// results files of neighbouring numbers is not an ordinary one.
constexpr int kMaxNameTries = 100000;

QString reasonFor(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права на запись в эту папку");
#ifdef EROFS
    case EROFS:
        return QStringLiteral("папка доступна только для чтения");
#endif
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("на диске не хватает места");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка не найдена");
    default:
        return QStringLiteral("ошибка записи на диск (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
    }
}

// Writes the bytes to a new temporary file in the folder (a name not ending in ".dat"),
// flushed to the disk itself, not just to the system's cache, with the permissions of any
// other new file. Its path, or an empty one and the error.
QString writeTemporary(const QDir &dir, const QByteArray &bytes, int &err)
{
#ifdef Q_OS_WIN
    QTemporaryFile tmp(dir.filePath(QStringLiteral("vespra-XXXXXX.tmp")));
    if (!tmp.open()) {
        err = QFileInfo(dir.path()).isDir() ? EACCES : ENOENT;
        return {};
    }
    if (tmp.write(bytes) != bytes.size() || !tmp.flush() || _commit(tmp.handle()) != 0) {
        err = ENOSPC;
        return {};
    }
    tmp.close();
    tmp.setAutoRemove(false);
    return tmp.fileName();
#else
    QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("vespra-XXXXXX.tmp")));
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) {
        err = errno;
        return {};
    }
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    // A temporary file is private to its owner; a results file is an ordinary one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (ok && ::fchmod(fd, 0666 & ~mask) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && ::fsync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(path.constData());
        return {};
    }
    return QFile::decodeName(path);
#endif
}

void syncFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

// Gives the file its final name unless that name is taken by anything (a file, a folder, a
// link, dangling or not); never replaces and never follows a link. 0, or the error.
int renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                    reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                    MOVEFILE_WRITE_THROUGH))
        return 0;
    const DWORD err = GetLastError();
    return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? EEXIST
        : err == ERROR_ACCESS_DENIED ? EACCES : err == ERROR_DISK_FULL ? ENOSPC : EIO;
#else
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // A hard link is made only where nothing stands; the temporary name then goes.
    if (::link(f.constData(), t.constData()) != 0)
        return errno;
    ::unlink(f.constData());
    return 0;
#endif
}

} // namespace

QString fileName(const QDateTime &finished)
{
    const QString t = dateformat::format(finished, QStringLiteral("ddhhnnsszz"));
    return t.mid(1, 1) + t.mid(3, 1) + t.mid(4, 6) + QStringLiteral(".dat");
}

QString nextFileName(const QString &name)
{
    const quint32 number = QStringView(name).left(8).toUInt();
    return QStringLiteral("%1.dat").arg((number + 1) % 100000000u, 8, 10, QLatin1Char('0'));
}

SaveResult saveNew(const QString &folder, const QString &name, const QByteArray &bytes)
{
    SaveResult result;
    result.fileName = name;
    const QDir dir(folder);

    int err = 0;
    const QString tmpPath = writeTemporary(dir, bytes, err);
    if (tmpPath.isEmpty()) {
        result.error = reasonFor(err ? err : EIO);
        return result;
    }

    QString candidate = name;
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        err = renameNoReplace(tmpPath, dir.filePath(candidate));
        if (err == 0) {
            syncFolder(dir.path());
            result.ok = true;
            result.fileName = candidate;
            return result;
        }
        if (err != EEXIST)
            break;
        candidate = nextFileName(candidate);
    }
    QFile::remove(tmpPath);
    result.error = err == EEXIST ? QStringLiteral("в папке нет свободного имени для файла") : reasonFor(err);
    return result;
}

QString failureText(const SaveResult &result, const QString &folder)
{
    return QStringLiteral("Ответы не сохранены: не удалось записать файл %1 в папку %2.\n"
                          "Причина: %3.\n\n"
                          "Ваши ответы не потеряны. Сообщите об этом организатору анкетирования "
                          "и нажмите кнопку \"Закончить\" ещё раз.")
        .arg(result.fileName, QDir::toNativeSeparators(folder), result.error);
}

} // namespace results
