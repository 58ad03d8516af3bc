#pragma once

#include "collect/Schools.h"
#include "collect/Store.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

// One collection: every results file of the sources read, checked and put into the store,
// each respondent once. Files stream through one at a time and go into the store in
// batches of one transaction each, so a collection stopped at any moment (cancelled,
// killed, the power gone) leaves only whole files behind, and running it again takes up
// the rest.
namespace collect {

struct CollectionProblem
{
    QString source; // the file, archive or folder
    int line = 0;   // the line of a results file at fault, from 1; 0 where none
    QString reason; // in Russian
};

constexpr qsizetype MaxListedProblems = 1000;
constexpr qsizetype MaxProblemText = 500;

// A name or reason no longer than MaxProblemText: its start and end kept (the end names the
// file), "…" between.
QString cutProblemText(const QString &text);

struct CollectionSummary
{
    qint64 read = 0;  // results files found: new + alreadyCollected + bad
    qint64 added = 0; // new respondents, in the store now
    qint64 alreadyCollected = 0;
    qint64 bad = 0; // results files left out: not read, or not as the program writes them
    // Good files in another form than the program's own (Windows-1251, CR LF), read all the
    // same and counted by their content: how many, and of them with LF line ends (all or
    // some) and in UTF-8.
    qint64 otherForm = 0;
    qint64 otherLineEnds = 0;
    qint64 utf8 = 0;
    // Bad files and sources that could not be read: the first MaxListedProblems whole (their
    // names cut to MaxProblemText characters), the rest only counted in moreProblems, so a
    // flood of bad members takes no more memory than a thousand.
    std::vector<CollectionProblem> problems;
    qint64 moreProblems = 0;
    bool cancelled = false;
    QString storeError; // not empty where the store failed; the collection stopped there
};

struct CollectionProgress
{
    qint64 done = 0;  // results files dealt with
    qint64 total = 0; // expected, from a count before the collection (it grows where
                      // archives turn up inside archives)
    double rate = 0;  // files per second so far
};

struct CollectionOptions
{
    // A batch (one transaction) is committed once it has been open for commitSeconds (where
    // that is above 0) or holds batchSize files, whichever comes first. Commits a second or
    // two apart cost the store far less than many small ones (each rewrites the index pages
    // it touched), and a stop loses no more than that. Unset (0 files, seconds below 0): the
    // store's own (Store::batchLimits).
    int batchSize = 0;
    double commitSeconds = -1;
    // Called after every file (and once the count is known); cheap work only.
    std::function<void(const CollectionProgress &)> progress;
    // Set from anywhere to stop after the current file; what was read is kept.
    const std::atomic<bool> *cancel = nullptr;
    // Count the files first, for the progress total.
    bool count = true;
    // The school of each file (collect/Schools.h): unset, the folder or archive one level below
    // its source.
    const SchoolRule *schools = nullptr;
    // The wave every file of the collection belongs to ("2026/27"); empty: the school year of
    // each file's start date.
    QString wave;
};

// Sources are paths as the system names them.
CollectionSummary collectFiles(Store &store, const std::vector<QByteArray> &sources,
                               const CollectionOptions &options = {});

// Opens the store of a collection, on the collection's own thread; nullptr where it cannot
// (the opener keeps the reason).
using StoreOpener = std::function<Store *()>;

// The same into the store that open gives, which it opens while the first files are read
// (the walk, the reading and the checking run meanwhile); where it gives none, nothing is
// collected. Where the count is wanted, the store is opened before it.
CollectionSummary collectFiles(const StoreOpener &open, const std::vector<QByteArray> &sources,
                               const CollectionOptions &options = {});

} // namespace collect
