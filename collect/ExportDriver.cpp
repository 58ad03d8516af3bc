/*
 * Runs an export from selection to finished files. exportThrough does the checks and lookups
 * first, then hands each survey to runPass as often as the sink asks, finishing all passes of one
 * survey before the next. Rows go from the store through fillRow into one reused cell buffer and
 * on to the sink. The first failure or cancel ends the whole export with result.ok unset.
 */
#include "collect/ExportDriver.h"

#include "collect/ExportSupport.h"
#include "collect/SurveyInfo.h"

namespace collect {

using namespace exportsupport;

namespace {

// Respondents done of the total, for a writer that reads each survey `passes` times: the
// caller sees one pass's worth.
std::function<void(qint64, qint64)> passProgress(const ExportOptions &options, int passes)
{
    // An empty callback is returned as it is: wrapped, it would look callable and throw when
    // called. With 2 passes over 50 respondents the count runs to 100, and step 75 is reported as
    // 37 of 50.
    if (!options.progress || passes == 1)
        return options.progress;
    return [report = options.progress, passes](qint64 done, qint64 all) { report(done / passes, all / passes); };
}

// One pass over a survey's respondents into the sink; false and result's error where it stopped.
bool runPass(Store &store, const Selection &selection, const VariableTable &table, int pass, TableSink &sink,
             Progress &progress, ExportResult &result)
{
    if (!sink.beginPass(table, pass, result))
        return false;
    std::vector<Cell> cells;
    qint64 doubled = 0;
    QString why;
    const bool read = store.forEachRespondent(
        selection,
        [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
            if (!sink.takes(r, pass))
                return false;
            const int twice = table.fillRow(r, answers, cells);
            // Later passes meet the same respondents again, so adding there would count them
            // twice.
            if (pass == 0)
                doubled += twice;
            // step() stands first in the return so that the row that ends the pass is still
            // counted.
            const bool more = sink.row(r, cells, pass);
            return progress.step() && more;
        },
        &why);
    if (!read || progress.cancelled()) {
        // Asked before abandon(), after which the sink may have no file to name.
        const QString path = sink.path();
        sink.abandon();
        result.cancelled = read;
        result.error = !read ? why : path.isEmpty() ? cancelledText() : fileError(path, cancelledText());
        return false;
    }
    return sink.endPass(table, pass, doubled, result);
}

} // namespace

ExportResult exportThrough(Store &store, const ExportOptions &options, TableSink &sink)
{
    ExportResult result;
    std::vector<int> codes;
    qint64 total = 0;
    // The folder comes last, so a bad selection or a failed count creates nothing on the disk.
    if (!exportedSurveys(store, options.selection, codes, &result.error)
        || !countRespondents(store, codes, options.selection, total, &result.error)
        || !prepareFolder(options.folder, &result.error))
        return result;
    TableContext context;
    if (!tableContext(store, options, codes, context, &result.error))
        return result;
    if (codes.empty()) {
        result.ok = true; // nothing to write
        return result;
    }
    std::vector<const SurveyInfo *> surveys;
    for (const int code : codes)
        surveys.push_back(survey(code));
    if (!sink.begin(surveys, context, result))
        return result;

    const int passes = sink.passes();
    Progress progress(passProgress(options, passes), passes * total, options.cancel);
    progress.start();
    for (const SurveyInfo *info : surveys) {
        const VariableTable table(*info, context);
        const Selection selection = oneSurvey(options.selection, info->code);
        for (int pass = 0; pass < passes; ++pass) {
            if (!runPass(store, selection, table, pass, sink, progress, result))
                return result;
        }
    }
    if (!sink.finish(result))
        return result;
    result.ok = true;
    return result;
}

} // namespace collect
