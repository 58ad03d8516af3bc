#pragma once

#include "collect/Export.h"
#include "collect/Variables.h"
#include "collect/WideTable.h"

#include <QString>

#include <vector>

// One export, whatever its format: the driver finds the surveys and their respondents, makes the
// folder, works out what the tables number beyond a survey (schools, waves, weights), streams
// each survey's respondents as rows of cells to a writer, tells the progress and stops on the
// cancel. A writer (a TableSink) turns the rows into its files; each format is one sink
// (ExportCsv.cpp, ExportXlsx.cpp, ExportSav.cpp).
namespace collect {

class TableSink
{
public:
    virtual ~TableSink() = default;

    // How many times the writer reads each survey's respondents (SPSS: twice, the widths of the
    // texts first). The progress shows one pass's worth of respondents however many it takes.
    virtual int passes() const { return 1; }

    // Before the first survey, with every survey to be written (none: begin is not called).
    // false: result.error says why.
    virtual bool begin(const std::vector<const SurveyInfo *> &surveys, const TableContext &context,
                       ExportResult &result)
    {
        (void)surveys;
        (void)context;
        (void)result;
        return true;
    }

    // A pass over a survey's respondents begins. false: result.error says why, and the writer
    // has let go of what it began.
    virtual bool beginPass(const VariableTable &table, int pass, ExportResult &result) = 0;

    // Whether the respondent belongs to this pass at all; false ends the pass before it.
    virtual bool takes(const StoredRespondent &respondent, int pass)
    {
        (void)respondent;
        (void)pass;
        return true;
    }

    // A respondent's row (the cells of the table's variables). false ends the pass after it (a
    // sheet full, a failed write: endPass says why).
    virtual bool row(const StoredRespondent &respondent, const std::vector<Cell> &cells, int pass) = 0;

    // The pass read every respondent it took, and was not cancelled. doubled: the respondent's
    // single-choice questions with several answers (counted on the first pass). false:
    // result.error says why, and the writer has let go of what it began.
    virtual bool endPass(const VariableTable &table, int pass, qint64 doubled, ExportResult &result) = 0;

    // The pass was cancelled or the store failed: what the writer began goes.
    virtual void abandon() = 0;

    // The file being written, for the message of a pass that stopped; empty where none is open.
    virtual QString path() const = 0;

    // After the last survey. false: result.error says why.
    virtual bool finish(ExportResult &result)
    {
        (void)result;
        return true;
    }
};

// The export of options into the sink's files. result.ok once every file is written;
// result.cancelled where the options' cancel stopped it.
ExportResult exportThrough(Store &store, const ExportOptions &options, TableSink &sink);

} // namespace collect
