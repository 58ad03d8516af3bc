#pragma once

#include "collect/Store.h"

#include <QString>
#include <QStringList>

#include <functional>

// The report for reading and printing: one self-contained HTML file (no script, nothing
// fetched), a section per survey with its respondents by territory and age group and the
// distribution of every question's answers as bars.
namespace collect {

struct ReportOptions
{
    Selection selection;     // no surveys: every survey with respondents
    int freeTextLimit = 200; // free-text answers listed under a question, the rest counted
    std::function<void(qint64 done, qint64 total)> progress;
};

// Writes the report to path (under a temporary name first). false and the reason naming
// the file on failure.
bool writeReport(Store &store, const ReportOptions &options, const QString &path, QString *error);

// Text made safe inside HTML elements and attribute values.
QString htmlEscaped(const QString &text);

// "12,5 %" for 0.125: Russian decimal comma, one decimal.
QString percentText(qint64 part, qint64 whole);

} // namespace collect

namespace collect {

// vespra-collect report [--db …] [--survey CODE] [--territory N] --out report.html
// The arguments after the program's name; a leading "report" is skipped. Returns the exit
// status: 0 done, 1 the report could not be written, 2 wrong arguments, 3 the store failed.
int reportCommand(const QStringList &args);

QString reportUsage();

} // namespace collect
