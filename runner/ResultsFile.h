#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace results {

// The name of a results file finished at the given local time: from "ddhhnnsszz", the last
// digit of the day, the last digit of the hour, minutes, seconds and the first two
// characters of the millisecond field, then ".dat" (e.g. the 21st at 14:05:09.347 gives
// "14050934.dat").
QString fileName(const QDateTime &finished);

// The name after the given one: the eight-digit number plus one, 99999999 wrapping to
// 00000000.
QString nextFileName(const QString &name);

struct SaveResult
{
    bool ok = false;
    QString fileName; // the name the file was saved under, or the one it was meant for
    QString error;    // why it failed, in words for the respondent
};

// Writes the bytes as a new file in the folder, under the given name or, where that name
// is taken, the next free one. An existing file is never replaced, and the file appears
// whole or not at all: it is written under a temporary name, synced to disk, and then
// given its name by a rename that fails rather than replace.
SaveResult saveNew(const QString &folder, const QString &name, const QByteArray &bytes);

// The message box text for a failed save.
QString failureText(const SaveResult &result, const QString &folder);

} // namespace results
