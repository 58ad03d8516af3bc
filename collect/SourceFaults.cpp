/*
 * Opens files for the walk and the archive reader, and turns sizes and errno values into the
 * Russian reasons they report.
 */
#include "collect/SourceFaults.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace collect::sources {

int openForReading(const QByteArray &path, int more)
{
    // On failure returns -1 with errno set, which callers pass to ioReason; the caller closes the
    // descriptor. A caller adds O_NOFOLLOW through more to have a link refused with ELOOP.
    return ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | more);
}

QByteArray baseName(const QByteArray &path)
{
    qsizetype end = path.size();
    // Stops at one character, so "/" gives an empty name; "a/b/" has end 3 and slash 1, giving
    // "b".
    while (end > 1 && path.at(end - 1) == '/')
        --end;
    const qsizetype slash = path.lastIndexOf('/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

namespace {

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

QString tooLarge(qint64 size)
{
    // The 4 here is plain text: change it together with MaxResultsFileSize.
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

} // namespace collect::sources
