/*
 * Saves bytes under a new name by writing them to a randomly named file in the target folder,
 * flushing it and then moving it onto the final name. stage() or adopt() sets the temporary name,
 * publish() needs it and may be called again with another name after Taken, and discard() deletes
 * a staged file that was not published. No handle outlives a call, so the steps share only names
 * and flags. A locked map of volume serials lets stage() and adopt() refuse a folder whose path
 * now leads to another volume.
 */
#include "platform/NewFile.h"
#include "platform/NewFileParts.h"

#include <cerrno>
#include <cstring>
#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <string>
#include <windows.h>

namespace newfile {

// newfile on Windows (wide names, which the rest of the program holds as UTF-8).
// A move that is not told to replace fails where the name is taken, and write-through makes
// the move itself reach the disk before it returns; the folder needs no sync of its own.

namespace {

// With an empty name the result is the folder alone, as volumeSerial() needs it. Otherwise
// "C:/out" and "a.txt" give "C:\out\a.txt".
std::wstring wide(const QByteArray &folder, const QByteArray &name = {})
{
    QString path = QString::fromUtf8(folder);
    if (!name.isEmpty())
        path += QLatin1Char('\\') + QString::fromUtf8(name);
    return QDir::toNativeSeparators(path).toStdWString();
}

// The callers branch on EEXIST: stage() then tries another name and publish() reports Taken. A
// code not listed becomes EIO, so a failure never turns into 0, which means success.
int errnoOf(DWORD err)
{
    switch (err) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        return ENODEV;
    default:
        return EIO;
    }
}

} // namespace

QByteArray currentFolder()
{
    return QDir::currentPath().toUtf8();
}

// Nothing to close: stage() closes its handle before it returns, and the other steps work by path.
void Writer::closeAll() { }

namespace {

// The serial number of the volume the folder is on (that of a FAT stick is written when it is
// formatted); 0 where it cannot be read.
DWORD volumeSerial(const QByteArray &folder)
{
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(wide(folder).c_str(), root, MAX_PATH))
        return 0;
    DWORD serial = 0;
    if (!GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return 0;
    return serial;
}

// Qt's mutex: MinGW's compilers of the win32 thread model have no std::mutex.
QMutex g_pinsLock;
std::map<QByteArray, DWORD> g_pins;

} // namespace

// A serial of 0 pins nothing, and openFolder() then accepts the folder on whatever volume it
// finds. An earlier pin for the same path stays.
QByteArray pinFolder(const QByteArray &folder)
{
    if (const DWORD serial = volumeSerial(folder)) {
        const QMutexLocker lock(&g_pinsLock);
        g_pins[folder] = serial;
    }
    return folder;
}

int Writer::openFolder()
{
    if (!QFileInfo(QString::fromUtf8(m_folder)).isDir())
        return ENOENT;
    const QMutexLocker lock(&g_pinsLock);
    const auto it = g_pins.find(m_folder);
    // A pinned folder whose serial cannot be read now gives 0, which differs from any pinned
    // value, so it is refused with EXDEV too.
    return it == g_pins.end() || it->second == volumeSerial(m_folder) ? 0 : EXDEV;
}

int Writer::stage(const QByteArray &bytes)
{
    if (int err = openFolder())
        return err;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 0; h == INVALID_HANDLE_VALUE; ++tries) {
        m_tmpName = detail::randomTemporaryName();
        // CREATE_NEW fails where the name exists, so no other file is overwritten. Share mode 0
        // keeps others from opening the file while it is being written.
        h = CreateFileW(wide(m_folder, m_tmpName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const int err = errnoOf(GetLastError());
            if (err != EEXIST || tries >= detail::TmpNameTries) {
                m_tmpName.clear();
                return err;
            }
        }
    }
    DWORD written = 0;
    int err = 0;
    if (!WriteFile(h, bytes.constData(), DWORD(bytes.size()), &written, nullptr) || written != DWORD(bytes.size()))
        err = errnoOf(GetLastError());
    if (!err && !FlushFileBuffers(h))
        err = errnoOf(GetLastError());
    // The handle must be closed before discard() or publish(), since its share mode would block
    // the delete or the move. An earlier error is kept over one from closing.
    if (!CloseHandle(h) && !err)
        err = errnoOf(GetLastError());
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
    m_tmpName = temporaryName;
    // Makes discard() leave the file alone, as this Writer did not create it. If the file is
    // missing, publish() reports ENOENT.
    m_adopted = true;
    return 0;
}

Outcome Writer::publish(const QByteArray &name)
{
    Outcome out;
    if (m_published || m_tmpName.isEmpty()) {
        out.error = EBADF;
        return out;
    }
    if (MoveFileExW(wide(m_folder, m_tmpName).c_str(), wide(m_folder, name).c_str(), MOVEFILE_WRITE_THROUGH)) {
        m_published = true;
        out.status = Outcome::Saved;
        return out;
    }
    const int err = errnoOf(GetLastError());
    if (err == EEXIST)
        out.status = Outcome::Taken;
    else
        out.error = err;
    return out;
}

Outcome Writer::landed(const QByteArray &, int)
{
    Outcome out;
    out.status = Outcome::Saved;
    return out;
}

int Writer::discard()
{
    if (m_published || m_adopted || m_tmpName.isEmpty())
        return 0;
    const QByteArray name = m_tmpName;
    // Cleared first, so a second discard() does nothing and publish() answers EBADF.
    m_tmpName.clear();
    if (DeleteFileW(wide(m_folder, name).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND)
        return 0;
    m_leftoverError = errnoOf(GetLastError());
    m_leftovers.push_back(name);
    return m_leftoverError;
}

Outcome Writer::confirm(const QByteArray &name, const QByteArray &bytes)
{
    Outcome out;
    QByteArray held;
    // A file that cannot be read and one that differs in any byte or in length give the same
    // ENOENT.
    if (!readFile(m_folder, name, held) || held != bytes) {
        out.error = ENOENT;
        return out;
    }
    m_published = true;
    out.status = Outcome::Saved;
    return out;
}

std::vector<Leftover> leftovers(const QByteArray &folder)
{
    std::vector<Leftover> out;
    const QDir dir(QString::fromUtf8(folder));
    for (const QFileInfo &fi :
         dir.entryInfoList({QStringLiteral("vespra-*.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray name = fi.fileName().toUtf8();
        // The pattern above only narrows the listing; isTemporaryName() decides.
        if (!isTemporaryName(name) || fi.isSymLink())
            continue;
        out.push_back(Leftover{name, fi.lastModified(), false});
    }
    return out;
}

bool readFile(const QByteArray &folder, const QByteArray &name, QByteArray &bytes)
{
    QFile f(QString::fromUtf8(folder) + QLatin1Char('/') + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bytes = f.readAll();
    // After a read error, bytes may hold just the part read so far, so the contents count only
    // when this returns true.
    return f.error() == QFile::NoError;
}

int removeFile(const QByteArray &folder, const QByteArray &name)
{
    return DeleteFileW(wide(folder, name).c_str()) ? 0 : errnoOf(GetLastError());
}

int emptyFile(const QByteArray &folder, const QByteArray &name)
{
    // TRUNCATE_EXISTING cuts the file to zero length as it opens it and creates none where the
    // name is missing. The flush then puts the new length on disk.
    HANDLE h = CreateFileW(wide(folder, name).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return errnoOf(GetLastError());
    int err = FlushFileBuffers(h) ? 0 : errnoOf(GetLastError());
    if (!CloseHandle(h) && !err)
        err = errnoOf(GetLastError());
    return err;
}

} // namespace newfile
