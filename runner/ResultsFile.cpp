#include "runner/ResultsFile.h"

#include "platform/DateFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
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

// Flushes the file's data to the disk itself, not just to the system's cache.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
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

// A temporary file is private to its owner; a results file gets the permissions of any
// other new file in the folder.
void giveOrdinaryPermissions(QFile &file)
{
#ifndef Q_OS_WIN
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file.handle(), 0666 & ~mask);
#else
    Q_UNUSED(file);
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

    QTemporaryFile tmp(dir.filePath(QStringLiteral("vespra-XXXXXX.tmp")));
    errno = 0;
    if (!tmp.open()) {
        result.error = reasonFor(errno ? errno : EACCES);
        return result;
    }
    errno = 0;
    if (tmp.write(bytes) != bytes.size() || !syncToDisk(tmp)) {
        result.error = reasonFor(errno ? errno : EIO);
        return result;
    }
    giveOrdinaryPermissions(tmp);

    QString candidate = name;
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        const QString target = dir.filePath(candidate);
        errno = 0;
        if (tmp.rename(target)) {
            tmp.setAutoRemove(false);
            syncFolder(dir.absolutePath());
            result.ok = true;
            result.fileName = candidate;
            return result;
        }
        const int err = errno;
        if (!QFileInfo::exists(target)) {
            result.error = reasonFor(err ? err : EIO);
            return result;
        }
        candidate = nextFileName(candidate);
    }
    result.error = QStringLiteral("в папке нет свободного имени для файла");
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
