#pragma once

#include "collect/ReportTally.h"

#include <QDate>
#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

// The report's HTML text: a view (the columns of figures a survey's pages show side by side),
// the section of each question (collect/ReportQuestions.cpp), and the pieces of a file around
// them: a survey's section with its theme summary, the groups and territories, the contents,
// the notes, the style.
namespace collect::report {

// Text made safe inside HTML.
QString esc(const QString &text);
// A number with a Russian decimal comma.
QString decimal(double value, int digits);
// "8. Кемерово г." for a territory's number: the name keeps its own full stop.
QString territoryLabel(int number);
// A territory's name as the heading of its column of figures.
QString territoryColumn(int number);
// A sentence ends with one full stop, even after a name that ends with one ("Кемерово г.").
QString sentence(const QString &text);
// "с 02.03.2026 по 13.03.2026", one date, or "—".
QString periodText(const QDate &first, const QDate &last);
// "64,6 %" for 0.64552: a figure rounded once, to its printed digit.
QString shareText(double value);
// "46,8–91,1" for an interval.
QString intervalText(const Interval &i);

// ---------------------------------------------------------------------------------------
// A view: the columns of figures a page shows side by side. Each column has its counts and,
// where it is compared with what surrounds it, the counts of the rest (the region without
// the group, or the other surveys).

struct ViewColumn
{
    QString label; // "Территория", "Регион", "34 Родитель"
    const Tally *t = nullptr;
    const Tally *rest = nullptr; // marks are set against it; nullptr: no marks
    const char *colour = "#3b6ea5";
    bool showTexts = true;
    const Layout *layout = nullptr; // the column's own survey (texts of a compared survey)
    int mirror = -1;                // two columns compared with each other: this one's marks are the other's, turned
};

struct View
{
    std::vector<ViewColumn> columns;
    int few = 10;
    int textLimit = 200;
    MarkBook *book = nullptr;
    // Territory sizes given: each territory's counts and its respondents' weight, for the
    // region's weighted shares beside the others.
    const std::map<int, Tally> *territories = nullptr;
    std::map<int, double> weights;
    bool weighted() const { return territories && !weights.empty(); }
    bool isFew(const ViewColumn &c, qint64 n) const { return n < few && c.rest != nullptr; }
    // The first making of a file, which only gathers its tests: charts, cells and texts are not drawn.
    bool drafting() const { return book && book->gathering; }
    // A group of 10 to 29: its figures are shown with a caution.
    bool isSmall(const ViewColumn &c, qint64 n) const { return c.rest != nullptr && n >= few && n < 30; }
};

// The marks of column k for a family of tests: none where the column is not compared or either
// side is under the threshold. A mirrored column reads the other's marks, turned.
std::vector<int> marksOf(const View &view, std::size_t k, int survey, int page, int item, qint64 n, qint64 restN,
                         const std::function<stats::Family()> &make);
int markAt(const std::vector<int> &marks, std::size_t i);
// "▲" or "▼" for a decided mark, else empty.
QString markHtml(int direction, const char *up = "выше, чем у остальных", const char *down = "ниже, чем у остальных");

// The head row of a table of figures: first, a column's label each, and the weighted region's
// where withWeighted and the view is weighted.
QString columnHeads(const View &view, const QString &first, bool withWeighted = false);

// The section of one question: its heading, its base, its chart and table of figures by the
// kind of page, its free texts (collect/ReportQuestions.cpp).
QString pageSection(const View &view, const PageLayout &pl);

// ---------------------------------------------------------------------------------------
// The pieces of a file.

// The section of one survey (or of compared surveys) in a view: its counts and period, the
// groups given (groupsHtml), the theme summary, a section per page.
QString surveySection(const View &view, const QString &heading, const QString &groupsHtml);

// The table of contents of a file with several surveys: a link to each one's section.
QString contents(const std::vector<std::pair<int, QString>> &sections);

// The respondents by territory and by age group (and by school where groupsLinked says so);
// link gives the file of a group where there is one (territories, age codes or schools, as
// groupsLinked says).
QString groupsHtml(const Tally &t, const SurveyInfo &info, int few, ReportGroups groupsLinked,
                   const std::function<QString(int)> &link, const std::map<int, Tally> *groups = nullptr,
                   const std::function<QString(int)> &groupName = {});

// The region's territories against its themes: a row per territory, a column per theme, each
// territory's figure marked against the rest of the region under the page's rules.
QString territoryOverview(const SurveyCounts &sc, MarkBook &book, int few, ReportGroups groupsLinked,
                          const std::function<QString(int)> &link);

// The notes on reading the file. against: what a marked share is set against ("в остальной части
// региона"); empty: no marks. book: the marks of the file, with the number of its tests.
QString notes(const View &view, const QString &against, const MarkBook *book);

// The start of a file up to its heading: the title, the style.
QString documentStart(const QString &title);

} // namespace collect::report
