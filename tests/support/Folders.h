#pragma once

// Folders named by the bytes the program's save takes (newfile): on Linux the system's own
// bytes, so that a name that is not UTF-8 can be made; on Windows UTF-8 of the wide names.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QFileInfo>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace folders {

inline QByteArray bytesOf(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

inline QString nameOf(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(path);
#else
    return QFile::decodeName(path);
#endif
}

// True when the folder was made (its parent must stand).
inline bool make(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return QDir().mkdir(nameOf(path));
#else
    return ::mkdir(path.constData(), 0777) == 0;
#endif
}

// True when the empty folder was removed.
inline bool remove(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return QDir().rmdir(nameOf(path));
#else
    return ::rmdir(path.constData()) == 0;
#endif
}

inline bool enter(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return QDir::setCurrent(nameOf(path));
#else
    return ::chdir(path.constData()) == 0;
#endif
}

// The names in the folder (not "." and ".."), as the system gives them.
inline QStringList entries(const QByteArray &path)
{
    QStringList out;
#ifdef Q_OS_WIN
    out = QDir(nameOf(path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
#else
    if (DIR *d = ::opendir(path.constData())) {
        while (const dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                out << QFile::decodeName(e->d_name);
        ::closedir(d);
    }
#endif
    return out;
}

// Removes the files of a folder and then the folder (the temporary folder's own clean-up reads
// names as UTF-8 and would miss one that is not).
inline void removeWithFiles(const QByteArray &path)
{
#ifdef Q_OS_WIN
    QDir(nameOf(path)).removeRecursively();
#else
    if (DIR *d = ::opendir(path.constData())) {
        while (const dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                ::unlink((path + '/' + e->d_name).constData());
        ::closedir(d);
    }
    ::rmdir(path.constData());
#endif
}

} // namespace folders
