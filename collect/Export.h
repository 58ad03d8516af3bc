#pragma once

#include "collect/Store.h"
#include "collect/Weights.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The tables a researcher takes away: an Excel workbook, an SPSS file per survey, a CSV file
// per survey. Every export reads the store alone, streaming its respondents, and writes
// each file under a temporary name first, so a failed export leaves no half file behind
// (and an earlier export of the same name stays as it was).
namespace collect {

struct SurveyInfo;

struct ExportOptions
{
    QString folder;      // where the files go (created where missing)
    Selection selection; // no surveys: every survey the store has respondents for
    // CSV only
    bool cp1251 = false; // Windows-1251 instead of UTF-8 with a byte-order mark
    QChar delimiter = QLatin1Char(',');
    // CSV and Excel: the value labels in place of the codes ("да" for 1)
    bool labels = false;
    // Where given, a weight variable (collect/Weights.h), per survey over its selected respondents.
    TerritorySizes sizes;
    // Called now and then with respondents written and the total to write.
    std::function<void(qint64 done, qint64 total)> progress;
    // Set from anywhere to stop soon; the file being written is discarded.
    const std::atomic<bool> *cancel = nullptr;
};

struct ExportResult
{
    bool ok = false;
    bool cancelled = false; // stopped by the options' cancel (the files written before stay)
    bool report = false;    // the files are a report's, not tables
    QStringList files;      // the paths written
    QStringList notes;      // what the researcher should know about a file that was written
    QString error;          // why it failed: the file and the reason
    QString open;           // a report's file to show first
};

// The workbook's file name in the folder.
inline const QString WorkbookName = QStringLiteral("Результаты анкет.xlsx");

ExportResult exportXlsx(Store &store, const ExportOptions &options);
ExportResult exportSav(Store &store, const ExportOptions &options);
ExportResult exportCsv(Store &store, const ExportOptions &options);

// CSV's delimiter and encoding: false and the message for a delimiter that no reader could split
// on (a quote, a line break) or one that Windows-1251 lacks where the file is in it.
bool checkCsvOptions(const ExportOptions &options, QString *error);

// A survey's file of the tables in the folder: "34 Социальный опыт 11кл Родители" and the
// extension (".csv", ".sav").
QString tableFileName(const SurveyInfo &info, const QString &extension);

// The dictionary file written beside a survey's CSV table ("34 … (словарь).csv").
QString csvDictionaryName(const QString &tableName);
// The syntax file written beside a survey's SPSS file ("34 ….sps").
QString spssSyntaxName(const QString &savName);

// The surveys to export: those selected, or every survey with respondents. Codes without a
// survey are refused with a message.
bool exportedSurveys(Store &store, const Selection &selection, std::vector<int> &codes, QString *error);

} // namespace collect
