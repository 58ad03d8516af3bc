#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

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
    // Failed, but the file stands under fileName and the system did not confirm it is on the
    // disk: the next try checks that file instead of writing a second one.
    bool landed = false;
    // The name under which a failed try of this respondent may have left a file, and every
    // content such a try gave it: the next try makes that file hold its own bytes (replacing
    // what an earlier try left there when the answers changed meanwhile) instead of writing
    // a second file for the same respondent.
    QString claimedName;
    QList<QByteArray> claimedBytes;
    // Files of this save that could not be removed, and why (with ok or not).
    QStringList leftovers;
    QString leftoverError;
    // Those of them that still hold the respondent's answers whole: a try whose file could
    // not get its name. While the respondent has not decided, such a file stands for the
    // answers (a program closed now finds it at its next start and makes it a results file);
    // the next try and leaving without saving remove it, or empty it where it cannot be
    // removed (dropLeftovers), so it never becomes a second file, nor a file of a respondent
    // who chose to leave.
    QStringList withAnswers;
    // Those that hold a part of the answers (a try cut short while writing, which could be
    // neither removed nor emptied): never made a results file.
    QStringList partial;
    // Those that are a second name of the results file itself (a hard link whose temporary
    // name could not be taken away).
    QStringList secondNames;
};

// Writes the bytes as a new file in the folder (the bytes the system names it by), under the
// given name or, where that name is taken, the next free one. An existing file is never
// replaced, and the file appears whole or not at all. A save that follows a failed one whose
// file landed (previous->claimedName) checks and syncs that file instead while it holds
// these bytes; where it holds what an earlier try wrote, it is removed and these bytes take
// its name; where it is gone, they are written anew. One respondent, one file.
SaveResult saveNew(const QByteArray &folder, const QString &name, const QByteArray &bytes,
                   const SaveResult *previous = nullptr);

// The same, for a folder named as Qt names files.
SaveResult saveNew(const QString &folder, const QString &name, const QByteArray &bytes);

// Removes, or empties where it cannot remove, every file of the respondent's earlier tries that
// still holds the answers (result.withAnswers): the respondent chose to leave, or a later try
// stands for the answers now. Returns what is left, as a SaveResult holding only leftovers:
// withAnswers names the files that still hold them (neither removed nor emptied).
SaveResult dropLeftovers(const QByteArray &folder, const SaveResult &result);

// The message box text for a failed save.
QString failureText(const SaveResult &result, const QByteArray &folder);

// The message box text for a save that succeeded but left a file of its own behind; empty
// when it left nothing.
QString leftoverText(const SaveResult &result, const QByteArray &folder);

// The message box text for files that still hold the answers of a respondent who left
// without saving (dropLeftovers could neither remove nor empty them); empty when none.
QString discardedLeftoverText(const SaveResult &dropped, const QByteArray &folder);

// The reason for a system error, in words for the respondent.
QString reasonFor(int err);

// Whether bytes are a whole results file (so that a leftover holding them is a respondent's).
using Check = std::function<bool(const QByteArray &bytes)>;

// The structure alone: four header lines (a date, three numbers), then "page,row,value" lines,
// every line ended by CR LF.
bool looksWhole(const QByteArray &bytes);

struct Recovery
{
    QStringList saved;   // leftovers given a results name
    QStringList removed; // leftovers that held no whole results file, or a copy
};

// The program's own temporary files left in the folder by a save that did not finish: one
// holding a whole results file is given its results name (from the moment it was written,
// never replacing), one that does not is removed. A file that another save holds is left.
Recovery recoverLeftovers(const QByteArray &folder, const Check &isWhole);

} // namespace results
