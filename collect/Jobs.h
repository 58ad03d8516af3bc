#pragma once

#include "collect/Collection.h"
#include "collect/Export.h"
#include "collect/Report.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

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
// The bad files of a collection as CSV (UTF-8 with a byte-order mark, RFC 4180): the file, the
// line, the reason, the window's table as a spreadsheet opens it.
QByteArray problemsCsv(const CollectionSummary &summary);

// The store that an export or a report reads: nullptr and the message where there is none
// (reading never makes a new empty database where the path is mistyped; howToFill says how the
// front end fills one) or it does not open. upgrading as for Store::open.
std::unique_ptr<Store> openStoreToRead(const QString &location, QString &error, const UpgradeNotice &upgrading,
                                       const QString &howToFill);

enum class TableFormat { Xlsx, Sav, Csv };

// The options as the format can take them (for CSV, a delimiter that a reader can split on and
// that the encoding has); false and the message. exportTables checks them too.
bool checkExportOptions(TableFormat format, const ExportOptions &options, QString *error);

// The tables of one format into options.folder.
ExportResult exportTables(Store &store, TableFormat format, const ExportOptions &options);

// The files an export of format would write into options.folder, each survey's with its
// companion (the CSV's dictionary, the SPSS syntax): what an earlier export may have left
// there. false and the message where the store cannot say which surveys it has.
bool exportFiles(Store &store, TableFormat format, const ExportOptions &options, QStringList &paths, QString *error);

// The report: one file at target (its folder made where missing), or with options.by the
// files into the folder target. The result's open: the file to show first.
ExportResult writeReportFiles(Store &store, const ReportOptions &options, const QString &target);

// The kinds of report the window offers, in its order (the numbers are what its settings keep).
enum class ReportKind {
    Region = 0,      // the region's file
    ByTerritory = 1, // a folder: a file per territory and the region's
    ByAge = 2,       // a folder: a file per age group and the region's
    ByCategory = 3,  // a folder: the categories of each questionnaire side by side
    Pair = 4,        // the two surveys of reportPair() side by side
    BySchool = 5,    // a folder: a file per school and the region's
    Waves = 6,       // the two waves of the selection side by side
};
inline constexpr ReportKind ReportKinds[] = {ReportKind::Region,     ReportKind::ByTerritory, ReportKind::ByAge,
                                             ReportKind::ByCategory, ReportKind::Pair,        ReportKind::BySchool,
                                             ReportKind::Waves};

// The two surveys of ReportKind::Pair: the parents' and the pupils' of the 11th grade, which ask
// the same questions.
std::pair<int, int> reportPair();
// What the kind shows, as the window lists it.
QString reportKindText(ReportKind kind);
// Where a report of the kind goes in folder: its file, or for the kinds by group the folder of
// its files.
QString reportTarget(const QString &folder, ReportKind kind);
// The report options of the kind over the selection, the weights and the title; false and the
// message where the selection lacks what the kind needs (two waves to compare).
bool reportOptions(ReportKind kind, const Selection &selection, const TerritorySizes &sizes, const QString &title,
                   ReportOptions &options, QString *error);

// An export or a report as the window asks for it.
struct OutputRequest
{
    QString location;    // the store
    QString folder;      // where the files go
    bool report = false; // a report of reportKind, else the tables of format
    TableFormat format = TableFormat::Xlsx;
    ReportKind reportKind = ReportKind::Region;
    QString reportTitle;
    ExportOptions options; // the selection, the weights, the tables' values and CSV's form
    bool replace = false;  // files of an earlier output in the folder are replaced unasked
};

struct OutputOutcome
{
    bool ok = false;
    QString text;         // the summary (summaryText), or why nothing was written
    QString open;         // a report's file to show first
    QStringList existing; // files of an earlier output that this one would replace: nothing written
};

// What can be told wrong before the store is opened: no folder, a kind that lacks what it needs,
// options the format cannot take. false and the message.
bool checkOutput(const OutputRequest &request, QString *error);

// Opens the store, and unless request.replace stops at the files that an earlier output left in
// the folder and this one would replace (the outcome's existing); else writes the tables or the
// report. progress and cancel as in ExportOptions. Runs on any thread.
OutputOutcome runOutput(const OutputRequest &request, const std::function<void(qint64, qint64)> &progress,
                        const std::atomic<bool> *cancel, const UpgradeNotice &upgrading);

// What an export or a report did: the files written (the folder and their names), what the
// researcher should know about them, or why nothing more was written.
QString summaryText(const ExportResult &result);

} // namespace collect
