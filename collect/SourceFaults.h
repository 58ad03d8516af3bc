#pragma once

#include <QByteArray>
#include <QString>

// What the walk of the sources and the archive reader share: how they open a file, name a
// path's last part, and tell a fault in the researcher's words.
namespace collect::sources {

// One read from a file or an archive.
constexpr qsizetype ChunkBytes = 64 * 1024;

// A file opened for reading only, never as a terminal, never waiting on a pipe.
int openForReading(const QByteArray &path, int more = 0);

// The last part of a path ("a/b/14050934.dat" → "14050934.dat"), slashes at the end aside.
QByteArray baseName(const QByteArray &path);

// Why a file of this size is not taken for a results file.
QString tooLarge(qint64 size);

// A system error (errno) as the reason a file is not read.
QString ioReason(int err);

} // namespace collect::sources
