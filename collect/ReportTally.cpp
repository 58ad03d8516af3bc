/*
 * Turns the stored answers of surveys into counts and then into the figures, intervals and
 * comparison families of a report. A Layout maps pages and rows to columns. Every Tally keeps a
 * pointer to its Layout and sizes its vectors from it, so one column index serves them all.
 * countSurveys reads each survey and hands every respondent to count, which fills a region tally
 * and, on request, territory and group tallies. The tallies can then be added or subtracted, and
 * their sums feed the mean, theme and weighted figures. MarkBook needs two rounds: comparisons are
 * gathered first, decided together, then looked up.
 */
#include "collect/ReportTally.h"

#include "collect/ExportSupport.h"

#include "results/QuestionTable.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace collect::report {

using namespace exportsupport;

namespace {

// The first items of the answer scales whose first two answers are the favourable ones
// ("да", "скорее да, чем нет"; "высокий", "довольно высокий" …). The study-load scale
// starts at "too high" and is left out of the theme summary.
bool favourableFirst(const QString &firstItem)
{
    // Entries must be written in lower case, since the text looked up is trimmed and lowered
    // before an exact comparison.
    static const QStringList firsts{
        QStringLiteral("да"),
        QStringLiteral("высокий"),
        QStringLiteral("полностью согласен"),
        QStringLiteral("полностью согласны"),
        QStringLiteral("очень хорошие"),
        QStringLiteral("отличные"),
        QStringLiteral("отличное"),
        QStringLiteral("отличная"),
        QStringLiteral("полностью соответствует"),
        QStringLiteral("полностью соответствуют"),
    };
    return firsts.contains(firstItem.trimmed().toLower());
}

// A free text as it is grouped: case, «ё», spaces and the punctuation around it do not count.
QString textKey(const QString &text)
{
    // Example: "  Всё  хорошо! " becomes "все хорошо", so it groups with "все хорошо".
    QString key = text.simplified().toLower();
    key.replace(QChar(0x0451), QChar(0x0435));
    qsizetype from = 0, to = key.size();
    auto loose = [](QChar ch) { return ch.isSpace() || ch.isPunct() || ch.isSymbol(); };
    while (from < to && loose(key.at(from)))
        ++from;
    while (to > from && loose(key.at(to - 1)))
        --to;
    key = key.mid(from, to - from);
    // A text made only of signs, such as "!!!", would lose everything. It keeps its own form as
    // the key, so such answers don't all fall into one empty group.
    return key.isEmpty() ? text.simplified() : key;
}

// The spellings of one grouped free text, each with its count: the first one met kept apart,
// since most texts come in one spelling only and a table of spellings for each would cost

// Different texts kept per question; past it a text is counted but not listed.
constexpr qsizetype DistinctTextLimit = 20000;

void addScore(ThemeSums &s, double score)
{
    // Count, sum and sum of squares are enough to get a mean and a variance later, and they can be
    // added or subtracted between tallies without keeping the single scores.
    ++s.n;
    s.sum += score;
    s.sumSq += score * score;
}

// A respondent's answers to the questions of each theme: those answered and those favourable.
struct ThemeAnswers
{
    // The fixed size caps the themes that can be scored: countPage and count both check it, so a
    // theme with index 32 or above gets no scores.
    std::array<int, 32> favourable{}, answered{};
};

// Counts the page of an answer as answered (once, and not for a follow-up text alone) and, on a
// themed page with a favourable-first scale, the answer among the theme's.
void countPage(Tally &t, const results::Answer &a, int c, int &lastPage, int &themedPage, ThemeAnswers &themed)
{
    const Layout &lay = *t.layout;
    const PageLayout &pl = lay.pages[std::size_t(a.page)];
    // The page is remembered only past this test, so a follow-up text met first does not stop a
    // later tick from counting the page. On a page without options the texts are the answers, and
    // they do count. The answers of one page have to come next to each other, as only the last
    // page is remembered.
    if (a.page == lastPage || (lay.followUp[std::size_t(c)] && !pl.options.empty()))
        return;
    ++t.pageAnswered[std::size_t(a.page)];
    lastPage = a.page;
    // "Don't know" still counts the page as answered, but stays out of the theme's base, so it
    // does not lower the favourable share.
    if (pl.theme >= 0 && pl.favourable && a.page != themedPage && pl.theme < int(themed.answered.size())
        && c != pl.dontKnow) {
        themedPage = a.page;
        ++themed.answered[std::size_t(pl.theme)];
        // Options hold column numbers in row order, so the first two are the favourable end of the
        // scale that favourableFirst recognised.
        if (!pl.options.empty() && (c == pl.options[0] || (pl.options.size() > 1 && c == pl.options[1])))
            ++themed.favourable[std::size_t(pl.theme)];
    }
}

// Counts an answer's value in its column: a list's position, a free text by its grouped form.
void countValue(Tally &t, std::size_t i, const results::Answer &a)
{
    // Counted before the value is looked at, so a list position that can't be read still counts as
    // a mark, though it adds nothing to the items or sums.
    ++t.marked[i];
    const RowInfo &row = *t.layout->table.columns()[i].row;
    if (row.kind == results::RowShape::List) {
        bool ok = false;
        const int v = a.value.toInt(&ok);
        // Positions start at 1 and slot 0 stays unused. A scale of 5 items has 6 slots, so 1 to 5
        // pass. Columns that are not lists of answers have no slots and take nothing.
        if (ok && v >= 1 && std::size_t(v) < t.items[i].size()) {
            ++t.items[i][std::size_t(v)];
            t.sum[i] += v;
            // Widened before multiplying, so that the square is not computed in int.
            t.sumSq[i] += qint64(v) * v;
        }
    } else if (row.kind == results::RowShape::FreeText) {
        const QString text = a.value.simplified();
        if (text.isEmpty())
            return;
        ++t.textCount[i];
        const QString key = textKey(text);
        auto it = t.texts[i].find(key);
        // Past the limit only new keys are turned away; known ones go on growing. The groups'
        // counts can therefore add up to less than textCount.
        if (it == t.texts[i].end() && t.texts[i].size() < DistinctTextLimit)
            it = t.texts[i].insert(key, TextGroup{});
        if (it != t.texts[i].end())
            it->add(text, 1);
    }
}

// Wilson interval from a fraction instead of a count, for means of scores that need not be a whole
// number out of n. With no respondents it returns a default Interval.
Interval wilsonOf(double p, double n)
{
    if (n <= 0)
        return {};
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 * std::sqrt(std::max(0.0, p * (1 - p)) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

} // namespace

// Matches on the beginning, in either case, so an option that goes on after these words is
// recognised too.
bool isDontKnow(const QString &text)
{
    return text.trimmed().startsWith(QStringLiteral("затрудняюсь ответить"), Qt::CaseInsensitive);
}

// Keeps pointers into the survey description, which must therefore outlive the Layout. Pages are
// indexed by their number from 1, so the vector has one extra slot at the front.
Layout::Layout(const SurveyInfo &info) : info(&info), table(info), themes(themes::ofSurvey(info.code))
{
    followUp.assign(table.columns().size(), false);
    pages.resize(info.pages.size() + 1);
    for (const PageInfo &page : info.pages) {
        PageLayout &pl = pages[std::size_t(page.page)];
        pl.page = &page;
        // Has to be known for the whole page before any row is sorted, because a text row's role
        // depends on ticks that may stand below it.
        bool anyTick = false;
        for (const RowInfo &row : page.rows)
            anyTick = anyTick || row.kind != results::RowShape::FreeText;
        for (const RowInfo &row : page.rows) {
            const int c = table.columnOf(page.page, row.row);
            if (c < 0)
                continue;
            const bool text = row.kind == results::RowShape::FreeText;
            if (text)
                pl.texts.push_back(c);
            // A free-text row asking a question of its own ("Почему?") follows the answer
            // ticked above it; on a page of text rows only, the texts are the answers.
            if (text && (row.text.trimmed().endsWith(QLatin1Char('?')) || !anyTick)) {
                pl.followUps.push_back(c);
                followUp[std::size_t(c)] = true;
                continue;
            }
            // A text row that asks no question, on a page that also has ticks, lands here as an
            // option as well as in texts: its column is counted both ways.
            pl.options.push_back(c);
            if (!text && isDontKnow(row.text))
                pl.dontKnow = c;
        }
        if (page.kind == kind::SingleChoice && !pl.options.empty()) {
            const QString first = table.columns()[std::size_t(pl.options.front())].row->text;
            pl.favourable = favourableFirst(first);
            // Having a "don't know" option is enough to treat a single-choice page as ordered,
            // even when its first answer is not in the favourable list.
            pl.ordered = pl.favourable || pl.dontKnow >= 0;
        }
    }
    // If two themes name the same page, the later one takes it, since a page holds one theme
    // index. Page numbers outside the survey are ignored.
    for (std::size_t t = 0; t < themes.size(); ++t)
        for (const int p : themes[t].pages)
            if (p >= 1 && std::size_t(p) < pages.size())
                pages[std::size_t(p)].theme = int(t);
}

// Takes n at once so that combine can merge whole groups. The first spelling claims the fast slot
// and only different ones reach the table. Adding "Нет" twice and "нет" three times gives count 5,
// firstCount 2 and others["нет"] 3.
void TextGroup::add(const QString &spelling, qint64 n)
{
    count += n;
    if (firstCount == 0 || spelling == first) {
        first = spelling;
        firstCount += n;
    } else {
        others[spelling] += n;
    }
}

// Picks the commonest spelling. Equal counts go to the one that sorts first, so the result does
// not depend on the order in which answers were read or tallies merged.
QString TextGroup::shown() const
{
    QString best = first;
    qint64 most = firstCount;
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        if (it.value() > most || (it.value() == most && it.key() < best)) {
            best = it.key();
            most = it.value();
        }
    return best;
}

// The Layout is held by pointer and must outlive the tally. Everything is sized here, so the
// counting code can index by column or page without growing a vector.
Tally::Tally(const Layout &layout) : layout(&layout)
{
    const std::size_t n = layout.table.columns().size();
    marked.assign(n, 0);
    sum.assign(n, 0);
    sumSq.assign(n, 0);
    items.resize(n);
    texts.resize(n);
    textCount.assign(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        const Column &col = layout.table.columns()[c];
        // One slot more than the scale has items, so that a stored position can be used directly
        // as the index.
        if (col.kind == Column::Answer && col.row->kind == results::RowShape::List)
            items[c].assign(std::size_t(col.page->scaleItems.size()) + 1, 0);
    }
    pageAnswered.assign(layout.pages.size(), 0);
    themes.resize(layout.themes.size());
}

// Adds one respondent to the tally. If territoryThemes is given, it must already have an entry for
// each theme, because the scores are written by index.
void count(Tally &t, const StoredRespondent &r, const std::vector<results::Answer> &answers,
           std::vector<ThemeSums> *territoryThemes)
{
    ++t.respondents;
    ++t.byTerritory[r.territory];
    ++t.byAge[r.ageCode];
    if (r.startDate.isValid()) {
        if (!t.first.isValid() || r.startDate < t.first)
            t.first = r.startDate;
        if (!t.last.isValid() || r.startDate > t.last)
            t.last = r.startDate;
    }
    ThemeAnswers themed;
    int lastPage = 0;
    int themedPage = 0;
    for (const results::Answer &a : answers) {
        const int c = t.layout->table.columnOf(a.page, a.row);
        // An answer to a row that has no column in the layout is passed over.
        if (c < 0)
            continue;
        countPage(t, a, c, lastPage, themedPage, themed);
        countValue(t, std::size_t(c), a);
    }
    for (std::size_t k = 0; k < t.themes.size() && k < themed.answered.size(); ++k) {
        // Someone who answered nothing in a theme is left out of it, not scored 0, which would
        // pull the mean down.
        if (themed.answered[k] == 0)
            continue;
        // Each respondent gives one score per theme, whatever the number of questions answered: 3
        // favourable out of 4 gives 0.75, with the same weight as 1 out of 1.
        const double score = double(themed.favourable[k]) / double(themed.answered[k]);
        addScore(t.themes[k], score);
        if (territoryThemes)
            addScore((*territoryThemes)[k], score);
    }
}

// Adds from to the tally with sign 1, or takes it out with sign -1. Subtracting makes sense only
// when every respondent of from is also counted in to. Both should share one layout, as columns
// are matched by index.
void combine(Tally &to, const Tally &from, int sign, bool texts)
{
    to.respondents += sign * from.respondents;
    auto vec = [sign](std::vector<qint64> &a, const std::vector<qint64> &b) {
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            a[i] += sign * b[i];
    };
    vec(to.pageAnswered, from.pageAnswered);
    vec(to.marked, from.marked);
    vec(to.sum, from.sum);
    vec(to.sumSq, from.sumSq);
    vec(to.textCount, from.textCount);
    for (std::size_t i = 0; i < to.items.size() && i < from.items.size(); ++i)
        vec(to.items[i], from.items[i]);
    for (std::size_t k = 0; k < to.themes.size() && k < from.themes.size(); ++k) {
        ThemeSums &a = to.themes[k];
        const ThemeSums &b = from.themes[k];
        a.n += sign * b.n;
        a.sum += sign * b.sum;
        a.sumSq += sign * b.sumSq;
    }
    // Only done when adding. An earliest or latest date can't be worked back once merged, so after
    // a subtraction the dates, territories, ages and texts stay as they were.
    if (sign > 0) {
        for (const auto &[k, n] : from.byTerritory)
            to.byTerritory[k] += n;
        for (const auto &[k, n] : from.byAge)
            to.byAge[k] += n;
        for (std::size_t i = 0; texts && i < to.texts.size() && i < from.texts.size(); ++i)
            for (auto it = from.texts[i].cbegin(); it != from.texts[i].cend(); ++it) {
                TextGroup &g = to.texts[i][it.key()];
                // Merges spelling by spelling, so the commonest one is chosen from the joint
                // counts. The limit on different texts is not applied here, so a merged table can
                // grow past it.
                g.add(it->first, it->firstCount);
                for (auto sp = it->others.cbegin(); sp != it->others.cend(); ++sp)
                    g.add(sp.key(), sp.value());
            }
        if (from.first.isValid() && (!to.first.isValid() || from.first < to.first))
            to.first = from.first;
        if (from.last.isValid() && (!to.last.isValid() || from.last > to.last))
            to.last = from.last;
    }
}

// The region without the group: 100 respondents less a group of 30 leaves 70. The dates,
// territories and ages in the result are still those of the whole region.
Tally restOf(const Tally &region, const Tally &group)
{
    // The rest only sets the marks: its counts, not its texts.
    Tally rest(*region.layout);
    combine(rest, region, 1, false);
    combine(rest, group, -1, false);
    return rest;
}

// Widens the span passed in, so calling it for several tallies in turn gives their joint span.
// Start with invalid dates; a tally without dates changes nothing.
void spanOf(const Tally &t, QDate &first, QDate &last)
{
    if (t.first.isValid() && (!first.isValid() || t.first < first))
        first = t.first;
    if (t.last.isValid() && (!last.isValid() || t.last > last))
        last = t.last;
}

// Makes one pass per survey and fills all its tallies from it. On an error or a cancel it returns
// false, and out keeps the surveys finished before that.
bool countSurveys(Store &store, const std::vector<int> &codes, const Selection &selection, const GroupKey &key,
                  int onlyGroup, Progress &progress, std::vector<std::unique_ptr<SurveyCounts>> &out, QString *error,
                  bool withTerritories)
{
    for (const int code : codes) {
        // Held on the heap, so the layout that the tallies point to stays in place when out grows.
        auto counts = std::make_unique<SurveyCounts>(*survey(code));
        SurveyCounts &sc = *counts;
        if (!store.forEachRespondent(
                oneSurvey(selection, code),
                [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                    std::vector<ThemeSums> &themesOf = sc.territoryThemes[r.territory];
                    // count writes into this vector by index, so it must have its full size first;
                    // for a territory already seen this changes nothing.
                    themesOf.resize(sc.layout->themes.size());
                    count(sc.region, r, answers, &themesOf);
                    if (withTerritories) {
                        auto t = sc.territories.find(r.territory);
                        if (t == sc.territories.end())
                            t = sc.territories.emplace(r.territory, Tally(*sc.layout)).first;
                        count(t->second, r, answers);
                    }
                    if (key) {
                        const int g = key(r);
                        // A key of 0 or less means no group: the respondent stays in the region
                        // tally only. An onlyGroup of 0 lets every group through.
                        if (g > 0 && (onlyGroup == 0 || g == onlyGroup)) {
                            auto it = sc.groups.find(g);
                            if (it == sc.groups.end())
                                it = sc.groups.emplace(g, Tally(*sc.layout)).first;
                            count(it->second, r, answers);
                        }
                    }
                    return progress.step();
                },
                error))
            return false;
        // Checked apart from the store's own result, so that a survey read only in part is never
        // added to out.
        if (progress.cancelled()) {
            if (error)
                *error = cancelledText();
            return false;
        }
        out.push_back(std::move(counts));
    }
    return true;
}

// Mean, variance and interval of the respondents' scores. Scores 1, 0.5 and 0 give sum 1.5 and
// sumSq 1.25, so the mean is 0.5 and the variance (1.25 - 0.75) / 2 = 0.25.
ThemeFigure themeFigure(const ThemeSums &s)
{
    ThemeFigure f;
    f.respondents = s.n;
    if (s.n <= 0)
        return f;
    const double n = double(s.n);
    // Sums of fractions, above all after a subtraction in combine, can end a rounding step outside
    // 0 to 1. The same goes for a variance just below 0.
    f.value = std::clamp(s.sum / n, 0.0, 1.0);
    if (s.n > 1)
        f.variance = std::max(0.0, (s.sumSq - s.sum * s.sum / n) / (n - 1));
    // When all scores are equal, or there is only one, the Student interval would have no width or
    // no degrees of freedom, so the Wilson form takes over. The small threshold treats rounding
    // noise as zero variance.
    if (s.n > 1 && f.variance > 1e-12) {
        const double half = stats::studentQuantile(0.975, n - 1) * std::sqrt(f.variance / n);
        f.interval = {std::max(0.0, f.value - half), std::min(1.0, f.value + half)};
    } else {
        f.interval = wilsonOf(f.value, n);
    }
    return f;
}

// A family with a single comparison, so its own p is also that of its only option. A positive
// difference means f has the higher favourable share.
stats::Family themeFamily(const ThemeFigure &f, const ThemeFigure &r)
{
    stats::Family family;
    family.p = stats::welch(double(f.respondents), f.value, f.variance, double(r.respondents), r.value, r.variance).p;
    family.optionP = {family.p};
    family.difference = {f.value - r.value};
    return family;
}

// Works from whole-number sums of list positions. Values 1, 2 and 3 give n 3, sum 6 and sumSq 14:
// the mean is 2 and the sample variance (14 - 12) / 2 = 1.
MeanFigure meanFigure(qint64 n, qint64 sum, qint64 sumSq)
{
    MeanFigure f;
    f.n = n;
    if (n <= 0)
        return f;
    f.mean = double(sum) / double(n);
    if (n > 1) {
        const double s2 = std::max(0.0, (double(sumSq) - double(sum) * double(sum) / double(n)) / double(n - 1));
        // This is the variance of the mean, already divided by n, unlike the one in ThemeFigure,
        // which is the variance of single scores.
        f.variance = s2 / double(n);
    }
    const double half = Z95 * std::sqrt(f.variance);
    f.interval = {f.mean - half, f.mean + half};
    return f;
}

stats::Family meanRankFamily(const MeanFigure &m, const MeanFigure &r)
{
    stats::Family f;
    // The test is given the variance of single values, as in themeFamily, so the division by n
    // made in meanFigure is undone here.
    f.p = stats::welch(double(m.n), m.mean, m.variance * double(m.n), double(r.n), r.mean, r.variance * double(r.n)).p;
    f.optionP = {f.p};
    // Turned round compared with themeFamily: a lower mean position gives a positive difference. A
    // mean of 2.1 against 2.8 gives 0.7.
    f.difference = {r.mean - m.mean};
    f.minimum = 0.5;
    return f;
}

WeightedShare weightedShare(const std::map<int, Tally> &territories, const std::map<int, double> &weights, int page,
                            int c, const std::vector<int> *base)
{
    WeightedShare s;
    for (const auto &[territory, t] : territories) {
        const auto w = weights.find(territory);
        // A territory without a weight is left out of both part and whole, so it does not shift
        // the share.
        if (w == weights.end())
            continue;
        // The same base as the unweighted share beside it: the answers of a scale (its valid
        // answers), or everyone who answered the page.
        qint64 answered = 0;
        if (base) {
            for (const int b : *base)
                answered += t.marked[std::size_t(b)];
        } else {
            answered = t.pageAnswered[std::size_t(page)];
        }
        s.part += w->second * double(t.marked[std::size_t(c)]);
        s.whole += w->second * double(answered);
        s.squares += w->second * w->second * double(answered);
    }
    return s;
}

// The same Wilson steps as in wilsonOf, but with the effective size in place of the number of
// respondents, because weighting changes how much the answers tell.
Interval weightedInterval(const WeightedShare &s)
{
    const double n = s.effective();
    const double p = s.value();
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return Interval{std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// Ends the gathering round. All comparisons must have passed through marks by now; a key first
// seen later gets no marks.
void MarkBook::decide()
{
    decided = stats::decideMarks(families, 0.05);
    gathering = false;
}

// Called in both rounds with the same keys. While gathering it stores the comparison and returns
// nothing; after decide it returns the marks found for it. make runs once per key, and never in
// the second round.
std::vector<int> MarkBook::marks(const MarkKey &key, const std::function<stats::Family()> &make)
{
    if (gathering) {
        if (!index.count(key)) {
            // The size is read before the push, so it is the position the new family is about to
            // take, and later its position in decided.marks.
            index.emplace(key, families.size());
            families.push_back(make());
        }
        return {};
    }
    const auto it = index.find(key);
    return it == index.end() ? std::vector<int>{} : decided.marks[it->second];
}

} // namespace collect::report

namespace collect {

// Wilson interval of a share given as counts; part must lie between 0 and whole. Unlike a plain
// normal interval it keeps a width at the ends: 0 out of 20 still has an upper bound above 0.
Interval wilsonInterval(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return {};
    const double n = double(whole);
    const double p = double(part) / n;
    const double z2 = report::Z95 * report::Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = report::Z95 * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

} // namespace collect
