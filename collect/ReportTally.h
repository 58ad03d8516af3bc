#pragma once

#include "collect/Report.h"
#include "collect/Statistics.h"
#include "collect/SurveyInfo.h"
#include "collect/WideTable.h"

#include "content/Themes.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace collect::exportsupport {
class Progress;
}

// What the report counts of a survey while its respondents stream past, the figures drawn from
// the counts (shares, theme scores, mean ranks with their intervals), and the marks of a file
// decided over its tests (collect/Statistics.h). No HTML here: the page reads these.
namespace collect::report {

inline constexpr double Z95 = 1.959963984540054;

// Whether an answer is «затрудняюсь ответить», which the shares leave out of their base.
bool isDontKnow(const QString &text);

// ---------------------------------------------------------------------------------------
// What the report knows of a survey's pages beyond SurveyInfo.

struct PageLayout
{
    const PageInfo *page = nullptr;
    std::vector<int> options;   // columns drawn as answers
    std::vector<int> followUps; // free-text columns shown as texts only ("Почему?")
    std::vector<int> texts;     // every free-text column, in row order
    int dontKnow = -1;          // the option column of «затрудняюсь ответить», or -1
    bool ordered = false;       // an answer scale: drawn in its order with graded colours
    bool favourable = false;    // its first two answers are the favourable ones
    int theme = -1;             // index into Layout::themes
};

struct Layout
{
    explicit Layout(const SurveyInfo &info);

    const SurveyInfo *info;
    WideTable table;
    std::vector<themes::Theme> themes;
    std::vector<PageLayout> pages; // by page number
    std::vector<bool> followUp;    // per column
};

// ---------------------------------------------------------------------------------------
// What is counted while the respondents stream past. Counts of a group and of the region
// subtract to the rest of the region.

// A theme's figure over respondents: each respondent's score is the share of favourable
// answers among the theme's questions the respondent answered; n respondents, the sum of
// their scores and of the scores' squares.
struct ThemeSums
{
    qint64 n = 0;
    double sum = 0, sumSq = 0;
};

// The spellings of one grouped free text, each with its count: the first one met kept apart,
// since most texts come in one spelling only and a table of spellings for each would cost
// more than the texts themselves.
struct TextGroup
{
    qint64 count = 0;
    QString first;
    qint64 firstCount = 0;
    QHash<QString, qint64> others; // the other spellings

    void add(const QString &spelling, qint64 n);
    // The most common spelling, the first in sort order among equals.
    QString shown() const;
};

struct Tally
{
    explicit Tally(const Layout &layout);

    const Layout *layout;
    qint64 respondents = 0;
    QDate first, last;
    std::map<int, qint64> byTerritory;
    std::map<int, qint64> byAge;
    std::vector<qint64> pageAnswered;             // respondents with an answer (not a follow-up text) on the page
    std::vector<qint64> marked;                   // per column: respondents with a value
    std::vector<qint64> sum;                      // list columns: sum of positions
    std::vector<qint64> sumSq;                    // list columns: sum of squared positions
    std::vector<std::vector<qint64>> items;       // list columns: respondents per position
    std::vector<QHash<QString, TextGroup>> texts; // free-text columns: each text by its grouped form
    std::vector<qint64> textCount;
    std::vector<ThemeSums> themes;
};

// Counts one respondent. territoryThemes: where given, the respondent's theme scores are added
// to it as well.
void count(Tally &t, const StoredRespondent &r, const std::vector<results::Answer> &answers,
           std::vector<ThemeSums> *territoryThemes = nullptr);

// to += sign × from, for the counts (texts only added).
// texts: whether the free texts are added as well (a rest that only sets marks needs none).
void combine(Tally &to, const Tally &from, int sign, bool texts = true);

// The region without the group: the counts that set the group's marks, without its texts.
Tally restOf(const Tally &region, const Tally &group);

// Widens first..last to the start dates the tally has seen.
void spanOf(const Tally &t, QDate &first, QDate &last);

// A survey counted in one pass over the store: the region, its groups, and where asked each
// territory on its own.
struct SurveyCounts
{
    explicit SurveyCounts(const SurveyInfo &info) : layout(std::make_unique<Layout>(info)), region(*layout) { }
    std::unique_ptr<Layout> layout;
    Tally region;
    std::map<int, Tally> groups;
    std::map<int, std::vector<ThemeSums>> territoryThemes; // every territory's theme scores
    std::map<int, Tally> territories;                      // by school: each school's page sets its territory beside it
};

using GroupKey = std::function<int(const StoredRespondent &)>; // 0: no group

// Counts each survey of codes under selection, a group by key (only onlyGroup where it is not
// 0), every territory apart where withTerritories. false and the reason on a store's failure or
// when cancelled.
bool countSurveys(Store &store, const std::vector<int> &codes, const Selection &selection, const GroupKey &key,
                  int onlyGroup, exportsupport::Progress &progress, std::vector<std::unique_ptr<SurveyCounts>> &out,
                  QString *error, bool withTerritories = false);

// ---------------------------------------------------------------------------------------
// Figures.

struct Share
{
    qint64 part = 0;
    qint64 whole = 0;
    double value() const { return whole > 0 ? double(part) / double(whole) : 0.0; }
};

// A theme's figure: the mean of the respondents' scores, with Student's t interval over
// respondents (each respondent one observation, however many answers). Where the scores do
// not vary (a handful of respondents who all answered alike) the t interval has no width, and
// the Wilson interval of the mean as a share of the respondents stands in for it.
struct ThemeFigure
{
    qint64 respondents = 0;
    double value = 0;
    double variance = 0; // of the scores
    Interval interval;
};

ThemeFigure themeFigure(const ThemeSums &s);

// A theme's figure set against the rest's: Welch's t of the respondents' scores.
stats::Family themeFamily(const ThemeFigure &f, const ThemeFigure &rest);

struct MeanFigure
{
    qint64 n = 0;
    double mean = 0;
    double variance = 0; // of the mean
    Interval interval;
};

MeanFigure meanFigure(qint64 n, qint64 sum, qint64 sumSq);

// Two mean ranks set against each other: Welch's t; a smaller rank is the more important, and
// half a rank is the least difference marked.
stats::Family meanRankFamily(const MeanFigure &m, const MeanFigure &rest);

// The region's share of an answer weighted by territory: the weighted respondents who gave it
// of the weighted respondents of its base (the answers of a scale, base; else all who answered
// the page), with the 95 % Wilson interval over the effective number of respondents (Kish: the
// squared sum of the weights over the sum of their squares).
struct WeightedShare
{
    double part = 0, whole = 0, squares = 0;
    double value() const { return whole > 0 ? part / whole : 0; }
    double effective() const { return squares > 0 ? whole * whole / squares : 0; }
};

WeightedShare weightedShare(const std::map<int, Tally> &territories, const std::map<int, double> &weights, int page,
                            int c, const std::vector<int> *base);

// The 95 % Wilson interval of a weighted share over its effective number of respondents.
Interval weightedInterval(const WeightedShare &s);

// ---------------------------------------------------------------------------------------
// Marks.

// What a question's marks are kept under on a page: the column, the survey, the page and the
// item on it (an answer's column, a grid line, a theme).
using MarkKey = std::tuple<QString, int, int, int>;

// The marks of one report file. The file is made twice: the first time every test of the page
// is gathered (a family per question), then the marks are decided over all of them together,
// and the second time they are drawn.
struct MarkBook
{
    bool gathering = true;
    std::map<MarkKey, std::size_t> index;
    std::vector<stats::Family> families;
    stats::PageMarks decided;

    void decide();
    // The marks of a family (+1, −1, 0 per answer); make() gives the family when it is first met.
    std::vector<int> marks(const MarkKey &key, const std::function<stats::Family()> &make);
};

} // namespace collect::report
