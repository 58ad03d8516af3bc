#pragma once

#include "collect/ReportTally.h"

#include <QString>

#include <utility>
#include <vector>

// The report's charts: inline SVG, sized in pixels, nothing interactive, each drawn from the
// figures it is given.
namespace collect::report {

constexpr int BarsWidth = 220; // the bars beside a table's figures

// The colour of answer i of n: an answer scale runs from blue (its first answer) through
// pale yellow to red (its last); answers without an order get distinct colours.
QString segmentColour(std::size_t i, std::size_t n, bool ordered);

extern const char *const DontKnowColour;
extern const char *const FewColour; // a group under the threshold

// The colour of a cell by its difference from the region: blue above, red below, paler the
// nearer; full at 15 percentage points.
QString differenceColour(double difference);

// One stacked 100 % bar: the answers in their order over the answers without «затрудняюсь
// ответить» (whole), then, where the question has it, that answer apart after a gap, as its share
// of all answers (dontKnow of all) on a scale of its own, so that a question most could not
// answer still fits the page.
QString stackedBar(const std::vector<qint64> &counts, qint64 whole, bool hasDontKnow, qint64 dontKnow, qint64 all,
                   bool ordered);

// The key of the stacked bars' colours, the last label «затрудняюсь ответить» where hasDontKnow.
QString legend(const std::vector<QString> &labels, bool hasDontKnow, bool ordered);

// Bars of one answer, one per column, scaled to the largest share shown beside them, each
// with its 95 % interval as a thin whisker.
QString shareBars(const std::vector<std::pair<Share, const char *>> &bars, double scaleMax);

// Mean ranks on an axis from 1 (the most important, on the left) to n: a dot per column and
// its 95 % interval.
QString rankDots(const std::vector<std::pair<MeanFigure, const char *>> &dots, int n);

// A theme's figures, a bar per column from 0 to 100 % with its interval.
QString themeBars(const std::vector<ThemeFigure> &figures, const std::vector<const char *> &colours);

// A group's bar in the table of groups, scaled to the largest group; greyed where few.
QString groupBar(qint64 n, qint64 largest, bool few);

} // namespace collect::report
