#pragma once

#include "collect/Collection.h"
#include "collect/Export.h"
#include "collect/Report.h"

#include <QString>

// The work that vespra-collect and the window both start on a store: a collection, an export
// of tables, a report. Each runs on the thread that calls it (the window's on one of its
// own), tells its progress through its options, stops soon after its options' cancel is set,
// and ends in one summary text, which the command prints and the window shows.
namespace collect {

// The collection: collectFiles (collect/Collection.h) with CollectionOptions' progress and
// cancel. Its summary: the counts, and that it was stopped; the bad files are listed apart
// (problemsText), the window has a table of them.
QString summaryText(const CollectionSummary &summary);
// The bad files of a collection, a line each, and how many more were left unlisted.
QString problemsText(const CollectionSummary &summary);

enum class TableFormat { Xlsx, Sav, Csv };

// The tables of one format into options.folder.
ExportResult exportTables(Store &store, TableFormat format, const ExportOptions &options);

// The files an export of format would write into options.folder, each survey's with its
// companion (the CSV's dictionary, the SPSS syntax): what an earlier export may have left
// there. false and the message where the store cannot say which surveys it has.
bool exportFiles(Store &store, TableFormat format, const ExportOptions &options, QStringList &paths, QString *error);

// The report: one file at target (its folder made where missing), or with options.by the
// files into the folder target. The result's open: the file to show first.
ExportResult writeReportFiles(Store &store, const ReportOptions &options, const QString &target);

// What an export or a report did: the files written (the folder and their names), what the
// researcher should know about them, or why nothing more was written.
QString summaryText(const ExportResult &result);

} // namespace collect
