#include "collect/Report.h"

#include "collect/ExportSupport.h"
#include "collect/Statistics.h"
#include "collect/SurveyInfo.h"
#include "collect/WideTable.h"

#include "content/Themes.h"
#include "results/QuestionTable.h"
#include "results/ResultCodes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <tuple>

namespace collect {
namespace {

using namespace exportsupport;

constexpr double Z95 = 1.959963984540054;

QString esc(const QString &text)
{
    return htmlEscaped(text);
}

QString decimal(double value, int digits)
{
    return QString::number(value, 'f', digits).replace(QLatin1Char('.'), QLatin1Char(','));
}

// "8. Кемерово г." for a territory's number: the name keeps its own full stop.
QString territoryLabel(int number)
{
    const QString name = codes::territoryName(number);
    return name.isEmpty() ? QString::number(number) : QStringLiteral("%1. %2").arg(number).arg(name);
}

// A territory's name as the heading of its column of figures.
QString territoryColumn(int number)
{
    const QString name = codes::territoryName(number);
    return name.isEmpty() ? QStringLiteral("Территория %1").arg(number) : name;
}

// A sentence ends with one full stop, even after a name that ends with one ("Кемерово г.").
QString sentence(const QString &text)
{
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

QString dateText(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

bool isDontKnow(const QString &text)
{
    return text.trimmed().startsWith(QStringLiteral("затрудняюсь ответить"), Qt::CaseInsensitive);
}

// The first items of the answer scales whose first two answers are the favourable ones
// ("да", "скорее да, чем нет"; "высокий", "довольно высокий" …). The study-load scale
// starts at "too high" and is left out of the theme summary.
bool favourableFirst(const QString &firstItem)
{
    static const QStringList firsts{
        QStringLiteral("да"),          QStringLiteral("высокий"),
        QStringLiteral("полностью согласен"), QStringLiteral("полностью согласны"),
        QStringLiteral("очень хорошие"),      QStringLiteral("отличные"),
        QStringLiteral("отличное"),           QStringLiteral("отличная"),
        QStringLiteral("полностью соответствует"), QStringLiteral("полностью соответствуют"),
    };
    return firsts.contains(firstItem.trimmed().toLower());
}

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
    explicit Layout(const SurveyInfo &info) : info(&info), table(info), themes(themes::ofSurvey(info.code))
    {
        followUp.assign(table.columns().size(), false);
        pages.resize(info.pages.size() + 1);
        for (const PageInfo &page : info.pages) {
            PageLayout &pl = pages[std::size_t(page.page)];
            pl.page = &page;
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
                pl.options.push_back(c);
                if (!text && isDontKnow(row.text))
                    pl.dontKnow = c;
            }
            if (page.kind == kind::SingleChoice && !pl.options.empty()) {
                const QString first = table.columns()[std::size_t(pl.options.front())].row->text;
                pl.favourable = favourableFirst(first);
                pl.ordered = pl.favourable || pl.dontKnow >= 0;
            }
        }
        for (std::size_t t = 0; t < themes.size(); ++t)
            for (const int p : themes[t].pages)
                if (p >= 1 && std::size_t(p) < pages.size())
                    pages[std::size_t(p)].theme = int(t);
    }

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

// A free text as it is grouped: case, «ё», spaces and the punctuation around it do not count.
QString textKey(const QString &text)
{
    QString key = text.simplified().toLower();
    key.replace(QChar(0x0451), QChar(0x0435));
    qsizetype from = 0, to = key.size();
    auto loose = [](QChar ch) { return ch.isSpace() || ch.isPunct() || ch.isSymbol(); };
    while (from < to && loose(key.at(from)))
        ++from;
    while (to > from && loose(key.at(to - 1)))
        --to;
    key = key.mid(from, to - from);
    return key.isEmpty() ? text.simplified() : key;
}

// The spellings of one grouped free text, each with its count: the first one met kept apart,
// since most texts come in one spelling only and a table of spellings for each would cost
// more than the texts themselves.
struct TextGroup
{
    qint64 count = 0;
    QString first;
    qint64 firstCount = 0;
    QHash<QString, qint64> others; // the other spellings

    void add(const QString &spelling, qint64 n)
    {
        count += n;
        if (firstCount == 0 || spelling == first) {
            first = spelling;
            firstCount += n;
        } else {
            others[spelling] += n;
        }
    }
    // The most common spelling, the first in sort order among equals.
    QString shown() const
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
};

struct Tally
{
    explicit Tally(const Layout &layout) : layout(&layout)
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
            if (col.kind == Column::Answer && col.row->kind == results::RowShape::List)
                items[c].assign(std::size_t(col.page->scaleItems.size()) + 1, 0);
        }
        pageAnswered.assign(layout.pages.size(), 0);
        themes.resize(layout.themes.size());
    }

    const Layout *layout;
    qint64 respondents = 0;
    QDate first, last;
    std::map<int, qint64> byTerritory;
    std::map<int, qint64> byAge;
    std::vector<qint64> pageAnswered; // respondents with an answer (not a follow-up text) on the page
    std::vector<qint64> marked;       // per column: respondents with a value
    std::vector<qint64> sum;          // list columns: sum of positions
    std::vector<qint64> sumSq;        // list columns: sum of squared positions
    std::vector<std::vector<qint64>> items; // list columns: respondents per position
    std::vector<QHash<QString, TextGroup>> texts; // free-text columns: each text by its grouped form
    std::vector<qint64> textCount;
    std::vector<ThemeSums> themes;
};

// Different texts kept per question; past it a text is counted but not listed.
constexpr qsizetype DistinctTextLimit = 20000;

void addScore(ThemeSums &s, double score)
{
    ++s.n;
    s.sum += score;
    s.sumSq += score * score;
}

// territoryThemes: where given, the respondent's theme scores are added to it as well.
void count(Tally &t, const StoredRespondent &r, const std::vector<results::Answer> &answers,
           std::vector<ThemeSums> *territoryThemes = nullptr)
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
    const Layout &lay = *t.layout;
    std::array<int, 32> themeP{}, themeA{};
    int lastPage = 0;
    int themedPage = 0;
    for (const results::Answer &a : answers) {
        const int c = lay.table.columnOf(a.page, a.row);
        if (c < 0)
            continue;
        const std::size_t i = std::size_t(c);
        const PageLayout &pl = lay.pages[std::size_t(a.page)];
        if (a.page != lastPage && (!lay.followUp[i] || pl.options.empty())) {
            ++t.pageAnswered[std::size_t(a.page)];
            lastPage = a.page;
            if (pl.theme >= 0 && pl.favourable && a.page != themedPage && pl.theme < int(themeP.size())
                && c != pl.dontKnow) {
                themedPage = a.page;
                ++themeA[std::size_t(pl.theme)];
                if (!pl.options.empty() && (c == pl.options[0] || (pl.options.size() > 1 && c == pl.options[1])))
                    ++themeP[std::size_t(pl.theme)];
            }
        }
        ++t.marked[i];
        const RowInfo &row = *lay.table.columns()[i].row;
        if (row.kind == results::RowShape::List) {
            bool ok = false;
            const int v = a.value.toInt(&ok);
            if (ok && v >= 1 && std::size_t(v) < t.items[i].size()) {
                ++t.items[i][std::size_t(v)];
                t.sum[i] += v;
                t.sumSq[i] += qint64(v) * v;
            }
        } else if (row.kind == results::RowShape::FreeText) {
            const QString text = a.value.simplified();
            if (text.isEmpty())
                continue;
            ++t.textCount[i];
            const QString key = textKey(text);
            auto it = t.texts[i].find(key);
            if (it == t.texts[i].end() && t.texts[i].size() < DistinctTextLimit)
                it = t.texts[i].insert(key, TextGroup{});
            if (it != t.texts[i].end())
                it->add(text, 1);
        }
    }
    for (std::size_t k = 0; k < t.themes.size() && k < themeA.size(); ++k) {
        if (themeA[k] == 0)
            continue;
        const double score = double(themeP[k]) / double(themeA[k]);
        addScore(t.themes[k], score);
        if (territoryThemes)
            addScore((*territoryThemes)[k], score);
    }
}

// to += sign × from, for the counts (texts only added).
// texts: whether the free texts are added as well (a rest that only sets marks needs none).
void combine(Tally &to, const Tally &from, int sign, bool texts = true)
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
    if (sign > 0) {
        for (const auto &[k, n] : from.byTerritory)
            to.byTerritory[k] += n;
        for (const auto &[k, n] : from.byAge)
            to.byAge[k] += n;
        for (std::size_t i = 0; texts && i < to.texts.size() && i < from.texts.size(); ++i)
            for (auto it = from.texts[i].cbegin(); it != from.texts[i].cend(); ++it) {
                TextGroup &g = to.texts[i][it.key()];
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

Interval wilsonOf(double p, double n)
{
    if (n <= 0)
        return {};
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 * std::sqrt(std::max(0.0, p * (1 - p)) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

ThemeFigure themeFigure(const ThemeSums &s)
{
    ThemeFigure f;
    f.respondents = s.n;
    if (s.n <= 0)
        return f;
    const double n = double(s.n);
    f.value = std::clamp(s.sum / n, 0.0, 1.0);
    if (s.n > 1)
        f.variance = std::max(0.0, (s.sumSq - s.sum * s.sum / n) / (n - 1));
    if (s.n > 1 && f.variance > 1e-12) {
        const double half = stats::studentQuantile(0.975, n - 1) * std::sqrt(f.variance / n);
        f.interval = {std::max(0.0, f.value - half), std::min(1.0, f.value + half)};
    } else {
        f.interval = wilsonOf(f.value, n);
    }
    return f;
}

struct MeanFigure
{
    qint64 n = 0;
    double mean = 0;
    double variance = 0; // of the mean
    Interval interval;
};

MeanFigure meanFigure(qint64 n, qint64 sum, qint64 sumSq)
{
    MeanFigure f;
    f.n = n;
    if (n <= 0)
        return f;
    f.mean = double(sum) / double(n);
    if (n > 1) {
        const double s2 = std::max(0.0, (double(sumSq) - double(sum) * double(sum) / double(n)) / double(n - 1));
        f.variance = s2 / double(n);
    }
    const double half = Z95 * std::sqrt(f.variance);
    f.interval = {f.mean - half, f.mean + half};
    return f;
}

// ---------------------------------------------------------------------------------------
// A view: the columns of figures a page shows side by side. Each column has its counts and,
// where it is compared with what surrounds it, the counts of the rest (the region without
// the group, or the other surveys).

struct ViewColumn
{
    QString label;       // "Территория", "Регион", "34 Родитель"
    const Tally *t = nullptr;
    const Tally *rest = nullptr; // marks are set against it; nullptr: no marks
    const char *colour = "#3b6ea5";
    bool showTexts = true;
    const Layout *layout = nullptr; // the column's own survey (texts of a compared survey)
    int mirror = -1; // two columns compared with each other: this one's marks are the other's, turned
};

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

    void decide()
    {
        decided = stats::decideMarks(families, 0.05);
        gathering = false;
    }
    // The marks of a family (+1, −1, 0 per answer); make() gives the family when it is first met.
    std::vector<int> marks(const MarkKey &key, const std::function<stats::Family()> &make)
    {
        if (gathering) {
            if (!index.count(key)) {
                index.emplace(key, families.size());
                families.push_back(make());
            }
            return {};
        }
        const auto it = index.find(key);
        return it == index.end() ? std::vector<int>{} : decided.marks[it->second];
    }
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
                         const std::function<stats::Family()> &make)
{
    const ViewColumn &col = view.columns[k];
    if (!view.book || !col.rest || n < view.few || restN < view.few)
        return {};
    if (col.mirror >= 0) {
        // The other column's family, gathered there; this column adds none of its own.
        if (view.book->gathering)
            return {};
        std::vector<int> m =
            view.book->marks(MarkKey{view.columns[std::size_t(col.mirror)].label, survey, page, item}, make);
        for (int &d : m)
            d = -d;
        return m;
    }
    return view.book->marks(MarkKey{col.label, survey, page, item}, make);
}

int markAt(const std::vector<int> &marks, std::size_t i)
{
    return i < marks.size() ? marks[i] : 0;
}

// "▲" or "▼" for a decided mark, else empty.
QString markHtml(int direction, const char *up = "выше, чем у остальных", const char *down = "ниже, чем у остальных")
{
    if (direction == 0)
        return {};
    return direction > 0 ? QStringLiteral(" <span class=\"diff up\" title=\"%1\">▲</span>").arg(QString::fromUtf8(up))
                         : QStringLiteral(" <span class=\"diff down\" title=\"%1\">▼</span>").arg(QString::fromUtf8(down));
}

QString intervalText(const Interval &i)
{
    return QStringLiteral("%1–%2").arg(decimal(100 * i.low, 1), decimal(100 * i.high, 1));
}

// A cell of a share: the percentage, its mark, the interval and the count. compact: the
// interval under the percentage and no count (a grid's cells, whose line gives its n).
QString shareCell(const View &view, const ViewColumn &col, const Share &s, int direction, bool compact = false)
{
    if (view.drafting())
        return {};
    if (s.whole <= 0)
        return QStringLiteral("<td class=\"share none\">—</td>");
    const Interval i = wilsonInterval(s.part, s.whole);
    const QString few = view.isFew(col, s.whole) ? QStringLiteral(" few") : QString();
    if (compact)
        return QStringLiteral("<td class=\"share compact%1\"><span class=\"pct\">%2</span>%3<br><span class=\"ci\">%4</span></td>")
            .arg(few, percentText(s.part, s.whole), markHtml(direction), intervalText(i));
    return QStringLiteral("<td class=\"share%1\"><span class=\"pct\">%2</span>%3 <span class=\"ci\">%4</span> "
                          "<span class=\"n\">%5</span></td>")
        .arg(few, percentText(s.part, s.whole), markHtml(direction), intervalText(i))
        .arg(s.part);
}

// ---------------------------------------------------------------------------------------
// Charts: inline SVG, sized in pixels, nothing interactive.

constexpr int StackWidth = 460;
constexpr int StackGap = 10;
constexpr int StackHeight = 18;
constexpr int DontKnowWidth = 120; // the bar of «затрудняюсь ответить» at 100 %
constexpr int BarsWidth = 220;

struct Rgb
{
    int r, g, b;
};

QString hex(const Rgb &c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c.r, 2, 16, QLatin1Char('0'))
        .arg(c.g, 2, 16, QLatin1Char('0'))
        .arg(c.b, 2, 16, QLatin1Char('0'));
}

// The colour of answer i of n: an answer scale runs from blue (its first answer) through
// pale yellow to red (its last); answers without an order get distinct colours.
QString segmentColour(std::size_t i, std::size_t n, bool ordered)
{
    if (!ordered) {
        static const char *const palette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2", "#edc948",
                                              "#b07aa1", "#ff9da7", "#9c755f", "#86bcb6", "#8cd17d", "#d37295",
                                              "#a0cbe8", "#ffbe7d"};
        return QString::fromLatin1(palette[i % std::size(palette)]);
    }
    const Rgb stops[5] = {{0x21, 0x66, 0xac}, {0x92, 0xc5, 0xde}, {0xee, 0xdf, 0x9c}, {0xf4, 0xa5, 0x82}, {0xb2, 0x18, 0x2b}};
    const double x = n > 1 ? double(i) / double(n - 1) * 4 : 0.0;
    const int k = std::min(3, int(x));
    const double f = x - k;
    const Rgb &a = stops[k];
    const Rgb &b = stops[k + 1];
    return hex(Rgb{int(a.r + (b.r - a.r) * f + 0.5), int(a.g + (b.g - a.g) * f + 0.5),
                   int(a.b + (b.b - a.b) * f + 0.5)});
}

const char *const DontKnowColour = "#a9a9a9";
const char *const FewColour = "#c5cad1"; // a group under the threshold

bool darkColour(const QString &hexColour)
{
    const int r = hexColour.mid(1, 2).toInt(nullptr, 16);
    const int g = hexColour.mid(3, 2).toInt(nullptr, 16);
    const int b = hexColour.mid(5, 2).toInt(nullptr, 16);
    return 0.299 * r + 0.587 * g + 0.114 * b < 140;
}

// One stacked 100 % bar: the answers in their order over the answers without «затрудняюсь
// ответить» (whole), then, where the question has it, that answer apart after a gap, as its share
// of all answers (dontKnow of all) on a scale of its own (DontKnowWidth for all of them), so that
// a question most could not answer still fits the page.
QString stackedBar(const std::vector<qint64> &counts, qint64 whole, bool hasDontKnow, qint64 dontKnow, qint64 all,
                   bool ordered)
{
    const double dkWidth = hasDontKnow && all > 0 ? double(dontKnow) / double(all) * DontKnowWidth : 0.0;
    const int width = StackWidth + (hasDontKnow ? StackGap + int(std::ceil(dkWidth)) : 0);
    QString out = QStringLiteral("<svg class=\"stack\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">")
                      .arg(width)
                      .arg(StackHeight);
    auto segment = [&](double x, double w, const QString &colour, qint64 part, qint64 of) {
        QString r = QStringLiteral("<rect x=\"%1\" y=\"0\" width=\"%2\" height=\"%3\" fill=\"%4\"/>")
                        .arg(x, 0, 'f', 1)
                        .arg(w, 0, 'f', 1)
                        .arg(StackHeight)
                        .arg(colour);
        if (w >= 26)
            r += QStringLiteral("<text x=\"%1\" y=\"13\" text-anchor=\"middle\" fill=\"%2\">%3</text>")
                     .arg(x + w / 2, 0, 'f', 1)
                     .arg(darkColour(colour) ? QStringLiteral("#fff") : QStringLiteral("#222"))
                     .arg(qRound(100.0 * double(part) / double(of)));
        return r;
    };
    if (whole <= 0) {
        out += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#eceff3\"/>").arg(StackWidth).arg(StackHeight);
    } else {
        double x = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const double w = double(counts[i]) / double(whole) * StackWidth;
            if (w > 0)
                out += segment(x, w, segmentColour(i, counts.size(), ordered), counts[i], whole);
            x += w;
        }
    }
    if (dkWidth > 0)
        out += segment(StackWidth + StackGap, dkWidth, QString::fromLatin1(DontKnowColour), dontKnow, all);
    out += QStringLiteral("</svg>");
    return out;
}

QString legend(const std::vector<QString> &labels, bool hasDontKnow, bool ordered)
{
    QString out = QStringLiteral("<p class=\"legend\">");
    const std::size_t scale = hasDontKnow ? labels.size() - 1 : labels.size();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const bool dk = hasDontKnow && i + 1 == labels.size();
        out += QStringLiteral("<span class=\"key\"><svg width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
                              "<rect width=\"10\" height=\"10\" fill=\"%1\"/></svg> %2</span> ")
                   .arg(dk ? QString::fromLatin1(DontKnowColour) : segmentColour(i, scale, ordered), esc(labels[i]));
    }
    return out + QStringLiteral("</p>");
}

// Bars of one answer, one per column, scaled to the largest share shown beside them, each
// with its 95 % interval as a thin whisker.
QString shareBars(const std::vector<std::pair<Share, const char *>> &bars, double scaleMax)
{
    const int h = 9, gap = 3;
    const int height = int(bars.size()) * (h + gap) + gap;
    QString out = QStringLiteral("<svg class=\"bars\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">"
                                 "<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#f3f5f8\"/>")
                      .arg(BarsWidth)
                      .arg(height);
    const double k = scaleMax > 0 ? (BarsWidth - 4) / scaleMax : 0;
    int y = gap;
    for (const auto &[s, colour] : bars) {
        if (s.whole > 0) {
            const Interval i = wilsonInterval(s.part, s.whole);
            out += QStringLiteral("<rect x=\"0\" y=\"%1\" width=\"%2\" height=\"%3\" fill=\"%4\"/>")
                       .arg(y)
                       .arg(s.value() * k, 0, 'f', 1)
                       .arg(h)
                       .arg(QLatin1String(colour));
            const double y0 = y + h / 2.0;
            out += QStringLiteral("<path d=\"M%1 %2H%3M%1 %4V%5M%3 %4V%5\" stroke=\"#222\" stroke-width=\"1\" fill=\"none\"/>")
                       .arg(i.low * k, 0, 'f', 1)
                       .arg(y0, 0, 'f', 1)
                       .arg(i.high * k, 0, 'f', 1)
                       .arg(y0 - 3, 0, 'f', 1)
                       .arg(y0 + 3, 0, 'f', 1);
        }
        y += h + gap;
    }
    return out + QStringLiteral("</svg>");
}

// Mean ranks on an axis from 1 (the most important, on the left) to n: a dot per column and
// its 95 % interval.
QString rankDots(const std::vector<std::pair<MeanFigure, const char *>> &dots, int n)
{
    const int h = 10, gap = 3, pad = 8;
    const int height = int(dots.size()) * (h + gap) + gap;
    QString out = QStringLiteral("<svg class=\"bars\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">")
                      .arg(BarsWidth)
                      .arg(height);
    const double span = std::max(1, n - 1);
    auto xOf = [&](double rank) { return pad + (std::clamp(rank, 1.0, double(std::max(n, 1))) - 1) / span * (BarsWidth - 2 * pad); };
    for (int r = 1; r <= n; ++r)
        out += QStringLiteral("<line x1=\"%1\" y1=\"0\" x2=\"%1\" y2=\"%2\" stroke=\"#dde2e8\"/>")
                   .arg(xOf(r), 0, 'f', 1)
                   .arg(height);
    int y = gap;
    for (const auto &[m, colour] : dots) {
        if (m.n > 0) {
            const double y0 = y + h / 2.0;
            out += QStringLiteral("<path d=\"M%1 %2H%3\" stroke=\"#222\" stroke-width=\"1\"/>"
                                  "<circle cx=\"%4\" cy=\"%2\" r=\"4\" fill=\"%5\"/>")
                       .arg(xOf(m.interval.low), 0, 'f', 1)
                       .arg(y0, 0, 'f', 1)
                       .arg(xOf(m.interval.high), 0, 'f', 1)
                       .arg(xOf(m.mean), 0, 'f', 1)
                       .arg(QLatin1String(colour));
        }
        y += h + gap;
    }
    return out + QStringLiteral("</svg>");
}

// A table of respondents by group, bars scaled to the largest group; groups under the
// threshold greyed. links: the file of each group, where there is one.
QString groupTable(const std::vector<std::tuple<QString, qint64, QString>> &rows, qint64 whole, int few)
{
    qint64 largest = 0;
    for (const auto &row : rows)
        largest = std::max(largest, std::get<1>(row));
    QString out = QStringLiteral("<table class=\"groups\"><tr><th>Группа</th><th></th><th>Респондентов</th><th>Доля</th></tr>");
    for (const auto &[label, n, link] : rows) {
        const QString name = link.isEmpty() ? esc(label)
                                            : QStringLiteral("<a href=\"%1\">%2</a>")
                                                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(link)), esc(label));
        const bool isFew = n < few;
        const int w = largest > 0 ? int(double(n) / double(largest) * BarsWidth + 0.5) : 0;
        // The name goes in last: a link's percent signs are no place markers.
        out += QStringLiteral("<tr%1><td class=\"label\">").arg(isFew ? QStringLiteral(" class=\"few\"") : QString()) + name
               + QStringLiteral("%1</td><td class=\"chart\"><svg class=\"bars\" width=\"%2\" "
                                "height=\"12\" viewBox=\"0 0 %2 12\"><rect width=\"%3\" height=\"12\" fill=\"%4\"/></svg>"
                                "</td><td class=\"num\">%5</td><td class=\"num\">%6</td></tr>")
                     .arg(isFew ? QStringLiteral(" <span class=\"fewnote\">мало ответов</span>") : QString())
                     .arg(BarsWidth)
                     .arg(std::max(w, n > 0 ? 1 : 0))
                     .arg(isFew ? QStringLiteral("#b9bec6") : QStringLiteral("#3b6ea5"))
                     .arg(n)
                     .arg(percentText(n, whole));
    }
    out += QStringLiteral("</table><p class=\"basis\">Полосы — в масштабе самой большой группы; доли — от всех респондентов (%1).</p>")
               .arg(whole);
    return out;
}

// ---------------------------------------------------------------------------------------
// Sections.

QString questionHeading(const PageInfo &page, const std::vector<const PageInfo *> &others,
                        const std::vector<QString> &labels)
{
    const QString h = page.label.isEmpty() ? QStringLiteral("Страница %1").arg(page.page)
                                           : QStringLiteral("Вопрос %1").arg(page.label);
    QString out = QStringLiteral("<h3>%1</h3>").arg(esc(h));
    bool differ = false;
    for (const PageInfo *o : others)
        differ = differ || o->text != page.text;
    if (!differ) {
        out += QStringLiteral("<p class=\"question\">%1</p>").arg(esc(page.text));
    } else {
        out += QStringLiteral("<p class=\"question\"><span class=\"who\">%1:</span> %2</p>").arg(esc(labels[0]), esc(page.text));
        for (std::size_t i = 0; i < others.size(); ++i)
            out += QStringLiteral("<p class=\"question\"><span class=\"who\">%1:</span> %2</p>")
                       .arg(esc(labels[i + 1]), esc(others[i]->text));
    }
    if (!page.comment.isEmpty())
        out += QStringLiteral("<p class=\"comment\">%1</p>").arg(esc(page.comment));
    return out;
}

QString basisLine(const View &view, const PageLayout &pl)
{
    const int page = pl.page->page;
    QStringList parts;
    for (const ViewColumn &c : view.columns) {
        const qint64 answered = c.t->pageAnswered[std::size_t(page)];
        QString part = QStringLiteral("%1%2 из %3")
                           .arg(view.columns.size() > 1 ? c.label + QStringLiteral(": ") : QString(),
                                QString::number(answered), QString::number(c.t->respondents));
        if (view.isFew(c, answered))
            part += QStringLiteral(" <span class=\"fewnote\">мало ответов</span>");
        else if (view.isSmall(c, answered))
            part += QStringLiteral(" <span class=\"fewnote\">меньше 30 ответов</span>");
        parts << part;
    }
    return QStringLiteral("<p class=\"basis\">Ответили на вопрос: %1. %2</p>")
        .arg(parts.join(QStringLiteral("; ")),
             pl.dontKnow >= 0 && pl.page->kind == kind::SingleChoice
                 ? QStringLiteral("Проценты — от ответивших без «затрудняюсь ответить»; доля «затрудняюсь ответить» — "
                                  "от всех ответивших.")
                 : QStringLiteral("Проценты — от ответивших."));
}

QString columnHeads(const View &view, const QString &first, bool withWeighted = false)
{
    QString out = QStringLiteral("<tr><th>%1</th>").arg(esc(first));
    for (const ViewColumn &c : view.columns)
        out += QStringLiteral("<th>%1</th>").arg(esc(c.label));
    if (withWeighted && view.weighted())
        out += QStringLiteral("<th>Регион, взвешено</th>");
    return out + QStringLiteral("</tr>");
}

// The region's share of an answer weighted by territory: the weighted respondents who gave it
// of the weighted respondents of its base (the answers of a scale, base; else all who answered
// the page), with the 95 % Wilson interval over the
// effective number of respondents (Kish: the squared sum of the weights over the sum of their
// squares).
struct WeightedShare
{
    double part = 0, whole = 0, squares = 0;
    double value() const { return whole > 0 ? part / whole : 0; }
    double effective() const { return squares > 0 ? whole * whole / squares : 0; }
};

WeightedShare weightedShare(const View &view, int page, int c, const std::vector<int> *base)
{
    WeightedShare s;
    for (const auto &[territory, t] : *view.territories) {
        const auto w = view.weights.find(territory);
        if (w == view.weights.end())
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

QString weightedCell(const View &view, int page, int c, const std::vector<int> *base)
{
    const WeightedShare s = weightedShare(view, page, c, base);
    if (s.whole <= 0)
        return QStringLiteral("<td class=\"share weighted none\">—</td>");
    const double n = s.effective();
    const double p = s.value();
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return QStringLiteral("<td class=\"share weighted\"><span class=\"pct\">%1 %</span> <span class=\"ci\">%2</span></td>")
        .arg(decimal(100 * p, 1), intervalText(Interval{std::max(0.0, centre - half), std::min(1.0, centre + half)}));
}

// The texts of a free-text column: each different text once with its count, the most
// frequent first.
QString textList(const View &view, const ViewColumn &col, std::size_t c, const QString &rowText)
{
    const qint64 total = col.t->textCount[c];
    if (total == 0)
        return {};
    std::vector<std::pair<QString, qint64>> texts;
    texts.reserve(std::size_t(col.t->texts[c].size()));
    qint64 listed = 0;
    for (auto it = col.t->texts[c].cbegin(); it != col.t->texts[c].cend(); ++it) {
        texts.emplace_back(it->shown(), it->count);
        listed += it->count;
    }
    std::sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QString label = rowText.trimmed();
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    QString out = QStringLiteral("<div class=\"texts\"><p class=\"texts-head\">%1%2 (ответов: %3, разных: %4):</p><ul>")
                      .arg(view.columns.size() > 1 ? esc(sentence(col.label)) + QLatin1Char(' ') : QString(), esc(label))
                      .arg(total)
                      .arg(texts.size() + (total > listed ? 1 : 0));
    qint64 shownCount = 0;
    std::size_t shown = 0;
    for (; shown < texts.size() && int(shown) < view.textLimit; ++shown) {
        out += QStringLiteral("<li>%1%2</li>")
                   .arg(esc(texts[shown].first),
                        texts[shown].second > 1 ? QStringLiteral(" <span class=\"count\">(%1)</span>").arg(texts[shown].second)
                                                : QString());
        shownCount += texts[shown].second;
    }
    out += QStringLiteral("</ul>");
    if (total > shownCount)
        out += QStringLiteral("<p class=\"more\">и еще %1 (разных: %2)</p>")
                   .arg(total - shownCount)
                   .arg(texts.size() - shown + (total > listed ? 1 : 0));
    return out + QStringLiteral("</div>");
}

Share optionShare(const Tally &t, int page, int c)
{
    return Share{t.marked[std::size_t(c)], t.pageAnswered[std::size_t(page)]};
}

Share restShare(const ViewColumn &col, int page, int c)
{
    return col.rest ? optionShare(*col.rest, page, c) : Share{};
}

QString rowLabel(const Layout &lay, int c)
{
    return lay.table.columns()[std::size_t(c)].row->text;
}

// A question's answers as counted for column k: its count of each answer in order (without
// «затрудняюсь ответить»), and the rest's.
std::vector<qint64> countsOf(const Tally &t, const std::vector<int> &columns)
{
    std::vector<qint64> out;
    for (const int c : columns)
        out.push_back(t.marked[std::size_t(c)]);
    return out;
}

qint64 total(const std::vector<qint64> &counts)
{
    return std::accumulate(counts.begin(), counts.end(), qint64(0));
}

QString singleChoice(const View &view, const PageLayout &pl, const Layout &lay)
{
    const int page = pl.page->page;
    // The answers in the scale's order; «затрудняюсь ответить» last and apart, its share of all
    // answers, every other share of the answers without it.
    std::vector<int> order;
    for (const int c : pl.options)
        if (c != pl.dontKnow)
            order.push_back(c);
    const bool dk = pl.dontKnow >= 0;
    QString out = QStringLiteral("<table class=\"stacks\">");
    std::vector<std::vector<int>> marks(view.columns.size());
    for (std::size_t k = 0; k < view.columns.size(); ++k) {
        const ViewColumn &col = view.columns[k];
        const std::vector<qint64> counts = countsOf(*col.t, order);
        const qint64 answered = col.t->pageAnswered[std::size_t(page)];
        const qint64 dkCount = dk ? col.t->marked[std::size_t(pl.dontKnow)] : 0;
        if (col.rest) {
            const std::vector<qint64> rest = countsOf(*col.rest, order);
            marks[k] = marksOf(view, k, lay.info->code, page, 0, total(counts), total(rest),
                               [&] { return stats::questionFamily(counts, rest); });
        }
        out += QStringLiteral("<tr%1><td class=\"who\">%2</td><td>%3</td><td class=\"num\">n = %4</td></tr>")
                   .arg(view.isFew(col, answered) ? QStringLiteral(" class=\"few\"") : QString(),
                        esc(view.columns.size() > 1 ? col.label : QStringLiteral("Все")),
                        view.drafting() ? QString() : stackedBar(counts, total(counts), dk, dkCount, answered, pl.ordered))
                   .arg(answered);
    }
    out += QStringLiteral("</table>");
    std::vector<QString> labels;
    for (const int c : order)
        labels.push_back(rowLabel(lay, c));
    if (dk)
        labels.push_back(rowLabel(lay, pl.dontKnow));
    out += legend(labels, dk, pl.ordered);
    out += QStringLiteral("<table class=\"shares\">") + columnHeads(view, QStringLiteral("Ответ"), true);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int c = order[i];
        out += QStringLiteral("<tr><td class=\"label\">%1</td>").arg(esc(rowLabel(lay, c)));
        for (std::size_t k = 0; k < view.columns.size(); ++k) {
            const ViewColumn &col = view.columns[k];
            const qint64 valid = total(countsOf(*col.t, order));
            out += shareCell(view, col, Share{col.t->marked[std::size_t(c)], valid}, markAt(marks[k], i));
        }
        if (view.weighted())
            out += weightedCell(view, page, c, &order);
        out += QStringLiteral("</tr>");
    }
    if (dk) {
        out += QStringLiteral("<tr class=\"dk\"><td class=\"label\">%1 <span class=\"basis\">(от всех ответивших)</span></td>")
                   .arg(esc(rowLabel(lay, pl.dontKnow)));
        for (const ViewColumn &col : view.columns)
            out += shareCell(view, col, optionShare(*col.t, page, pl.dontKnow), 0);
        if (view.weighted())
            out += weightedCell(view, page, pl.dontKnow, nullptr);
        out += QStringLiteral("</tr>");
    }
    return out + QStringLiteral("</table>");
}

QString multipleChoice(const View &view, const PageLayout &pl, const Layout &lay)
{
    const int page = pl.page->page;
    // The bars' scale: the largest share with its interval, so that its whisker fits.
    double largest = 0.05;
    Share largestShare;
    for (const int c : pl.options)
        for (const ViewColumn &col : view.columns) {
            const Share s = optionShare(*col.t, page, c);
            if (s.whole > 0) {
                largest = std::max(largest, wilsonInterval(s.part, s.whole).high);
                if (s.value() > largestShare.value())
                    largestShare = s;
            }
        }
    QString out = QStringLiteral("<table class=\"shares\">") + columnHeads(view, QStringLiteral("Ответ"), true);
    out.replace(QStringLiteral("<th>Ответ</th>"), QStringLiteral("<th>Ответ</th><th></th>"));
    for (const int c : pl.options) {
        std::vector<std::pair<Share, const char *>> bars;
        for (const ViewColumn &col : view.columns)
            bars.emplace_back(optionShare(*col.t, page, c),
                              view.isFew(col, col.t->pageAnswered[std::size_t(page)]) ? FewColour : col.colour);
        out += QStringLiteral("<tr><td class=\"label\">%1</td><td class=\"chart\">%2</td>")
                   .arg(esc(rowLabel(lay, c)), view.drafting() ? QString() : shareBars(bars, largest));
        for (std::size_t k = 0; k < view.columns.size(); ++k) {
            const ViewColumn &col = view.columns[k];
            const Share s = optionShare(*col.t, page, c);
            const Share r = restShare(col, page, c);
            const std::vector<int> m = marksOf(view, k, lay.info->code, page, c, s.whole, r.whole,
                                               [&] { return stats::shareFamily(s.part, s.whole, r.part, r.whole); });
            out += shareCell(view, col, s, markAt(m, 0));
        }
        if (view.weighted())
            out += weightedCell(view, page, c, nullptr);
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</table><p class=\"basis\">Полосы — в масштабе наибольшей доли на этой странице (%1) "
                          "с ее интервалом; тонкая черта — 95-процентный интервал.</p>")
               .arg(percentText(largestShare.part, largestShare.whole));
    if (pl.options.size() > 1)
        out += QStringLiteral(
            "<p class=\"basis\">Можно было отметить несколько ответов: сумма процентов может быть больше 100.</p>");
    return out;
}

QString ranking(const View &view, const PageLayout &pl, const Layout &lay)
{
    const int n = int(pl.page->scaleItems.size());
    std::vector<int> order;
    for (const int c : pl.options)
        if (lay.table.columns()[std::size_t(c)].row->kind == results::RowShape::List)
            order.push_back(c);
    const Tally &lead = *view.columns.front().t;
    auto mean = [&](int c) {
        const qint64 m = lead.marked[std::size_t(c)];
        return m > 0 ? double(lead.sum[std::size_t(c)]) / double(m) : 1e9;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return mean(a) < mean(b); });
    QString out = QStringLiteral("<p class=\"basis\">Пункты — по среднему рангу%1, первым самое значимое. "
                                 "1 — наиболее значимое, %2 — наименее значимое. Точка — средний ранг, черта — "
                                 "его 95-процентный интервал; левее — значимее.</p>")
                      .arg(view.columns.size() > 1 ? QStringLiteral(" (") + esc(view.columns.front().label) + QLatin1Char(')')
                                                   : QString())
                      .arg(n);
    out += QStringLiteral("<table class=\"shares\">") + columnHeads(view, QStringLiteral("Пункт"));
    out.replace(QStringLiteral("<th>Пункт</th>"), QStringLiteral("<th>Пункт</th><th></th>"));
    for (const int c : order) {
        std::vector<std::pair<MeanFigure, const char *>> dots;
        for (const ViewColumn &col : view.columns) {
            const std::size_t i = std::size_t(c);
            MeanFigure m = meanFigure(col.t->marked[i], col.t->sum[i], col.t->sumSq[i]);
            // A mean rank lies between 1 and the number of items, and so does its interval.
            m.interval = {std::clamp(m.interval.low, 1.0, double(std::max(n, 1))),
                          std::clamp(m.interval.high, 1.0, double(std::max(n, 1)))};
            dots.emplace_back(m, view.isFew(col, m.n) ? FewColour : col.colour);
        }
        out += QStringLiteral("<tr><td class=\"label\">%1</td><td class=\"chart\">%2</td>")
                   .arg(esc(rowLabel(lay, c)), view.drafting() ? QString() : rankDots(dots, n));
        for (std::size_t k = 0; k < view.columns.size(); ++k) {
            const ViewColumn &col = view.columns[k];
            const MeanFigure &m = dots[k].first;
            if (m.n == 0) {
                out += QStringLiteral("<td class=\"share none\">—</td>");
                continue;
            }
            QString diff;
            if (col.rest) {
                const std::size_t i = std::size_t(c);
                const MeanFigure r = meanFigure(col.rest->marked[i], col.rest->sum[i], col.rest->sumSq[i]);
                // Welch's t of two mean ranks; a smaller rank is the more important, and half a
                // rank is the least difference marked.
                const std::vector<int> mk = marksOf(view, k, lay.info->code, pl.page->page, c, m.n, r.n, [&] {
                    stats::Family f;
                    f.p = stats::welch(double(m.n), m.mean, m.variance * double(m.n), double(r.n), r.mean,
                                       r.variance * double(r.n))
                              .p;
                    f.optionP = {f.p};
                    f.difference = {r.mean - m.mean};
                    f.minimum = 0.5;
                    return f;
                });
                diff = markHtml(markAt(mk, 0), "значимее, чем у остальных", "менее значимо, чем у остальных");
            }
            out += QStringLiteral("<td class=\"share%1\"><span class=\"pct\">%2</span>%3 <span class=\"ci\">%4–%5</span> "
                                  "<span class=\"n\">%6</span></td>")
                       .arg(view.isFew(col, m.n) ? QStringLiteral(" few") : QString(), decimal(m.mean, 2), diff,
                            decimal(m.interval.low, 2), decimal(m.interval.high, 2))
                       .arg(m.n);
        }
        out += QStringLiteral("</tr>");
    }
    return out + QStringLiteral("</table>");
}

QString grid(const View &view, const PageLayout &pl, const Layout &lay)
{
    const QStringList &items = pl.page->scaleItems;
    const int dkItem = [&] {
        for (qsizetype i = 0; i < items.size(); ++i)
            if (isDontKnow(items.at(i)))
                return int(i);
        return -1;
    }();
    std::vector<int> order; // the items without «затрудняюсь ответить»
    for (qsizetype i = 0; i < items.size(); ++i)
        if (int(i) != dkItem)
            order.push_back(int(i));
    const bool dk = dkItem >= 0;
    std::vector<QString> labels;
    for (const int i : order)
        labels.push_back(items.at(i));
    if (dk)
        labels.push_back(items.at(dkItem));
    QString out = legend(labels, dk, true);
    out += QStringLiteral("<table class=\"stacks grid\">");
    QString shares = QStringLiteral("<table class=\"shares grid\"><tr><th>Строка</th>%1").arg(view.columns.size() > 1 ? QStringLiteral("<th></th>") : QString());
    for (const QString &l : labels)
        shares += QStringLiteral("<th>%1</th>").arg(esc(l));
    shares += QStringLiteral("</tr>");
    for (const int c : pl.options) {
        const std::size_t ci = std::size_t(c);
        if (lay.table.columns()[ci].row->kind != results::RowShape::List)
            continue;
        out += QStringLiteral("<tr><td class=\"label\" rowspan=\"%1\">%2</td>").arg(view.columns.size()).arg(esc(rowLabel(lay, c)));
        bool firstCol = true;
        auto countsIn = [&](const Tally &t) {
            std::vector<qint64> counts;
            for (const int i : order)
                counts.push_back(t.items[ci][std::size_t(i + 1)]);
            return counts;
        };
        for (std::size_t k = 0; k < view.columns.size(); ++k) {
            const ViewColumn &col = view.columns[k];
            const std::vector<qint64> counts = countsIn(*col.t);
            const qint64 rated = col.t->marked[ci];
            const qint64 valid = total(counts);
            const qint64 dkCount = dk ? col.t->items[ci][std::size_t(dkItem + 1)] : 0;
            std::vector<int> marks;
            if (col.rest) {
                const std::vector<qint64> rest = countsIn(*col.rest);
                marks = marksOf(view, k, lay.info->code, pl.page->page, c, valid, total(rest),
                                [&] { return stats::questionFamily(counts, rest); });
            }
            if (!firstCol)
                out += QStringLiteral("<tr>");
            out += QStringLiteral("%1<td>%2</td><td class=\"num%3\">n = %4</td></tr>")
                       .arg(view.columns.size() > 1 ? QStringLiteral("<td class=\"who\">%1</td>").arg(esc(col.label)) : QString(),
                            view.drafting() ? QString() : stackedBar(counts, valid, dk, dkCount, rated, true),
                            view.isFew(col, rated) ? QStringLiteral(" few") : QString())
                       .arg(rated);
            shares += QStringLiteral("<tr>%1%2")
                          .arg(firstCol ? QStringLiteral("<td class=\"label\" rowspan=\"%1\">%2</td>").arg(view.columns.size()).arg(esc(rowLabel(lay, c)))
                                        : QString(),
                               view.columns.size() > 1 ? QStringLiteral("<td class=\"who\">%1</td>").arg(esc(col.label)) : QString());
            for (std::size_t i = 0; i < order.size(); ++i)
                shares += shareCell(view, col, Share{counts[i], valid}, markAt(marks, i), true);
            if (dk)
                shares += shareCell(view, col, Share{dkCount, rated}, 0, true);
            shares += QStringLiteral("</tr>");
            firstCol = false;
        }
    }
    out += QStringLiteral("</table><p class=\"basis\">Одна полоса на строку; проценты — от оценивших строку (n)%1, "
                          "под ними — 95-процентный интервал.</p>")
               .arg(dk ? QStringLiteral(" без «затрудняюсь ответить», а «затрудняюсь ответить» — от всех оценивших")
                       : QString());
    return out + shares + QStringLiteral("</table>");
}

QString pageSection(const View &view, const PageLayout &pl)
{
    const Layout &lay = *view.columns.front().t->layout;
    const PageInfo &page = *pl.page;
    std::vector<const PageInfo *> others;
    std::vector<QString> labels{view.columns.front().label};
    for (std::size_t k = 1; k < view.columns.size(); ++k) {
        if (view.columns[k].layout && view.columns[k].layout != &lay) {
            others.push_back(view.columns[k].layout->pages[std::size_t(page.page)].page);
            labels.push_back(view.columns[k].label);
        }
    }
    QString out = QStringLiteral("<div class=\"page\">") + questionHeading(page, others, labels);
    out += basisLine(view, pl);
    qint64 answered = 0;
    for (const ViewColumn &col : view.columns)
        answered += col.t->pageAnswered[std::size_t(page.page)];
    if (answered == 0)
        return out + QStringLiteral("<p class=\"basis\">Ответов нет.</p></div>\n");
    if (!pl.options.empty()) {
        if (page.kind == kind::Ranking)
            out += ranking(view, pl, lay);
        else if (page.kind == kind::ScaleRows)
            out += grid(view, pl, lay);
        else if (page.kind == kind::SingleChoice)
            out += singleChoice(view, pl, lay);
        else
            out += multipleChoice(view, pl, lay);
    }
    for (const int c : pl.texts) {
        for (const ViewColumn &col : view.columns) {
            if (!col.showTexts)
                continue;
            const Layout &own = col.layout ? *col.layout : lay;
            if (!view.drafting())
                out += textList(view, col, std::size_t(c), rowLabel(own, c));
        }
    }
    return out + QStringLiteral("</div>\n");
}

// "64,6 %" for 0.64552: a figure rounded once, to its printed digit.
QString shareText(double value)
{
    return decimal(100 * value, 1) + QChar(0x00A0) + QLatin1Char('%');
}

// A theme's marks for column k: Welch's t of the respondents' scores against the rest's, at least
// 5 percentage points apart.
std::vector<int> themeMarks(const View &view, std::size_t k, const Layout &lay, int theme, const ThemeFigure &f,
                            const ThemeFigure &r)
{
    return marksOf(view, k, lay.info->code, -1, theme, f.respondents, r.respondents, [&] {
        stats::Family family;
        family.p = stats::welch(double(f.respondents), f.value, f.variance, double(r.respondents), r.value, r.variance).p;
        family.optionP = {family.p};
        family.difference = {f.value - r.value};
        return family;
    });
}

QString themeSummary(const View &view, const Layout &lay)
{
    bool any = false;
    for (const PageLayout &pl : lay.pages)
        any = any || (pl.theme >= 0 && pl.favourable);
    if (lay.themes.empty() || !any)
        return {};
    std::vector<std::vector<ThemeFigure>> figures(lay.themes.size());
    for (std::size_t k = 0; k < lay.themes.size(); ++k)
        for (const ViewColumn &col : view.columns)
            figures[k].push_back(themeFigure(col.t->themes[k]));
    QString out = QStringLiteral("<div class=\"themes\"><h3>Темы</h3><p class=\"basis\">Доля благоприятных ответов "
                                 "(два первых ответа шкалы: «да» и «скорее да, чем нет», «высокий» и «довольно высокий» …): "
                                 "у каждого респондента — среди его ответов на вопросы темы со шкалой («затрудняюсь ответить» "
                                 "не в счет), затем среднее по респондентам; n — ответивших. Полосы — от 0 до 100 %, "
                                 "тонкая черта — 95-процентный интервал по респондентам.</p>");
    out += QStringLiteral("<table class=\"shares\">") + columnHeads(view, QStringLiteral("Тема"));
    out.replace(QStringLiteral("<th>Тема</th>"), QStringLiteral("<th>Тема</th><th></th>"));
    for (std::size_t k = 0; k < lay.themes.size(); ++k) {
        const themes::Theme &theme = lay.themes[k];
        QString statements;
        // The questions the share is over: those of the theme with a favourable-first scale.
        for (const int p : theme.pages) {
            if (p < 1 || std::size_t(p) >= lay.pages.size() || !lay.pages[std::size_t(p)].page
                || !lay.pages[std::size_t(p)].favourable)
                continue;
            const PageInfo &page = *lay.pages[std::size_t(p)].page;
            statements += QStringLiteral("<li>%1%2</li>")
                              .arg(page.label.isEmpty() ? QString() : esc(page.label) + QStringLiteral(". "), esc(page.text));
        }
        if (statements.isEmpty())
            continue;
        // A theme's figure is a ratio over respondents, drawn with its own interval.
        QString chart = QStringLiteral("<svg class=\"bars\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">"
                                       "<rect width=\"%1\" height=\"%2\" fill=\"#f3f5f8\"/>")
                            .arg(BarsWidth)
                            .arg(int(view.columns.size()) * 12 + 3);
        // A theme's share is read against the whole: its bars run from 0 to 100 %.
        const double scale = BarsWidth - 4;
        for (std::size_t i = 0; i < view.columns.size(); ++i) {
            const ThemeFigure &f = figures[k][i];
            if (f.respondents == 0)
                continue;
            const double y = 3 + 12.0 * double(i);
            chart += QStringLiteral("<rect x=\"0\" y=\"%1\" width=\"%2\" height=\"9\" fill=\"%3\"/>"
                                    "<path d=\"M%4 %5H%6M%4 %7V%8M%6 %7V%8\" stroke=\"#222\" fill=\"none\"/>")
                         .arg(y)
                         .arg(f.value * scale, 0, 'f', 1)
                         .arg(QLatin1String(view.columns[i].colour))
                         .arg(f.interval.low * scale, 0, 'f', 1)
                         .arg(y + 4.5, 0, 'f', 1)
                         .arg(f.interval.high * scale, 0, 'f', 1)
                         .arg(y + 1.5, 0, 'f', 1)
                         .arg(y + 7.5, 0, 'f', 1);
        }
        chart += QStringLiteral("</svg>");
        out += QStringLiteral("<tbody class=\"theme-block\"><tr><td class=\"label\"><span class=\"theme\">%1</span></td>"
                              "<td class=\"chart\">%2</td>")
                   .arg(esc(theme.title), chart);
        for (std::size_t i = 0; i < view.columns.size(); ++i) {
            const ViewColumn &col = view.columns[i];
            const ThemeFigure &f = figures[k][i];
            if (f.respondents == 0) {
                out += QStringLiteral("<td class=\"share none\">—</td>");
                continue;
            }
            QString diff;
            if (col.rest)
                diff = markHtml(markAt(themeMarks(view, i, lay, int(k), f, themeFigure(col.rest->themes[k])), 0));
            out += QStringLiteral("<td class=\"share%1\"><span class=\"pct\">%2</span>%3 <span class=\"ci\">%4</span> "
                                  "<span class=\"n\">n = %5</span></td>")
                       .arg(view.isFew(col, f.respondents) ? QStringLiteral(" few") : QString(),
                            shareText(f.value), diff, intervalText(f.interval))
                       .arg(f.respondents);
        }
        out += QStringLiteral("</tr><tr><td colspan=\"%1\"><ol class=\"statements\">%2</ol></td></tr></tbody>")
                   .arg(view.columns.size() + 2)
                   .arg(statements);
    }
    return out + QStringLiteral("</table></div>\n");
}

// The anchor of a survey's section, for the table of contents.
QString surveyAnchor(int code)
{
    return QStringLiteral("survey-%1").arg(code);
}

// The table of contents of a file with several surveys: a link to each one's section.
QString contents(const std::vector<std::pair<int, QString>> &sections)
{
    if (sections.size() < 2)
        return {};
    QString out = QStringLiteral("<nav class=\"toc\"><h2>Содержание</h2><ol>");
    for (const auto &[code, heading] : sections)
        out += QStringLiteral("<li><a href=\"#%1\">%2</a></li>").arg(surveyAnchor(code), esc(heading));
    return out + QStringLiteral("</ol></nav>\n");
}

QString periodText(const QDate &first, const QDate &last)
{
    if (!first.isValid())
        return QStringLiteral("—");
    if (first == last)
        return dateText(first);
    return QStringLiteral("с %1 по %2").arg(dateText(first), dateText(last));
}

// The section of one survey (or of compared surveys) in a view.
QString surveySection(const View &view, const QString &heading, const QString &groupsHtml)
{
    const ViewColumn &lead = view.columns.front();
    const Layout &lay = *lead.t->layout;
    QString out = QStringLiteral("<section class=\"survey\" id=\"%1\"><h2>%2</h2>")
                      .arg(surveyAnchor(lay.info->code), esc(heading));
    QStringList counts;
    QDate first, last;
    for (const ViewColumn &c : view.columns) {
        QString part = (view.columns.size() > 1 ? c.label + QStringLiteral(" — ") : QString())
                       + QString::number(c.t->respondents);
        if (c.t->respondents > 0 && view.isFew(c, c.t->respondents))
            part += QStringLiteral(" <span class=\"fewnote\">мало ответов</span>");
        else if (view.isSmall(c, c.t->respondents))
            part += QStringLiteral(" <span class=\"fewnote\">меньше 30 ответов</span>");
        counts << part;
        // The period of the figures this section is about (a group's, not the region's beside it).
        if (!c.showTexts)
            continue;
        if (c.t->first.isValid() && (!first.isValid() || c.t->first < first))
            first = c.t->first;
        if (c.t->last.isValid() && (!last.isValid() || c.t->last > last))
            last = c.t->last;
    }
    out += QStringLiteral("<p class=\"total\">Респондентов: %1. Период: %2.</p>").arg(counts.join(QStringLiteral("; ")), periodText(first, last));
    qint64 anyone = 0;
    for (const ViewColumn &c : view.columns)
        anyone += c.t->respondents;
    if (anyone == 0)
        return out + QStringLiteral("<p>По этой анкете ответов нет.</p></section>\n");
    out += groupsHtml;
    out += themeSummary(view, lay);
    out += QStringLiteral("<h3 class=\"answers\">Ответы</h3>\n");
    for (const PageInfo &page : lay.info->pages)
        out += pageSection(view, lay.pages[std::size_t(page.page)]);
    return out + QStringLiteral("</section>\n");
}

const char *const Style = R"(
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 11pt; color: #222; margin: 2em auto; max-width: 64em; padding: 0 1em; }
h1 { font-size: 18pt; margin-bottom: 0.2em; }
h2 { font-size: 15pt; border-bottom: 2px solid #3b6ea5; padding-bottom: 0.2em; margin-top: 2em; }
h3 { font-size: 12pt; margin: 1.2em 0 0.3em; }
p { margin: 0.3em 0; }
a { color: #2a5a8f; }
.meta, .basis, .comment, .more, .legend, .notes { color: #555; font-size: 9.5pt; }
.question { font-weight: bold; }
.who { color: #444; white-space: nowrap; font-size: 9.5pt; }
table { border-collapse: collapse; margin: 0.3em 0 0.6em; }
table.shares, table.groups { width: 100%; }
table td, table th { padding: 2px 6px; vertical-align: middle; }
th { font-weight: normal; color: #555; font-size: 9pt; text-align: left; border-bottom: 1px solid #ccd; }
td.label { overflow-wrap: break-word; min-width: 12em; }
td.num, td.share { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
td.share .ci, td.share .n { color: #666; font-size: 8.5pt; }
td.share .n::before { content: "n\00a0"; }
table.shares td.share .n::before { content: ""; }
td.share .n { display: inline-block; min-width: 3em; }
td.share.compact { text-align: center; font-size: 9.5pt; }
table.grid th { font-size: 8pt; }
.diff { font-weight: bold; }
.diff { color: #111; }
tr.few, td.few, .few { color: #9aa0a8; }
tr.few svg { opacity: 0.45; }
.fewnote { color: #9aa0a8; font-size: 8.5pt; font-style: italic; }
svg { display: block; }
svg.stack text { font-size: 10px; font-family: inherit; }
.legend .key { white-space: nowrap; margin-right: 0.8em; }
.legend .key svg { display: inline-block; vertical-align: middle; }
.texts ul { margin: 0.2em 0 0.6em; padding-left: 1.4em; }
.texts li { margin: 0.1em 0; white-space: pre-wrap; overflow-wrap: anywhere; }
.texts .count { color: #555; }
.theme { font-weight: bold; }
ol.statements { margin: 0 0 0.4em; padding-left: 1.2em; font-size: 8.5pt; color: #555; list-style: none; columns: 2; column-gap: 2em; }
ol.statements li { break-inside: avoid; }
.page { margin-bottom: 1em; }
tr.dk td { color: #666; }
table.overview { font-size: 8.5pt; }
table.overview th { font-size: 7.5pt; vertical-align: bottom; }
table.overview td { padding: 1px 4px; }
table.overview tr.region td { font-weight: bold; border-bottom: 1px solid #ccd; }
@page { size: A4; margin: 15mm 12mm; }
nav.toc ol { columns: 2; column-gap: 2em; padding-left: 1.4em; }
nav.toc h2 { margin-top: 1em; }
@media print {
  body { margin: 0; max-width: none; font-size: 10pt; }
  a { color: inherit; text-decoration: none; }
  section.survey { break-before: page; page-break-before: always; }
  section.survey:first-of-type { break-before: auto; page-break-before: auto; }
  h2, h3, .question { break-after: avoid; page-break-after: avoid; }
  .page { break-inside: avoid; page-break-inside: avoid; }
  tr, svg, tbody.theme-block, div.overview { break-inside: avoid; page-break-inside: avoid; }
  table.overview { font-size: 7pt; }
  svg rect, svg circle, .legend svg { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
}
)";

// against: what a marked share is set against ("в сравнении с остальной частью региона"); empty:
// no marks. book: the marks of the file, with the number of its tests.
QString notes(const View &view, const QString &against, const MarkBook *book)
{
    QString out = QStringLiteral("<section class=\"notes\"><h2>Как читать отчет</h2><ul class=\"notes\">");
    out += QStringLiteral("<li>Рядом с каждой долей — 95-процентный интервал Уилсона (в таблице и тонкой чертой на "
                          "полосе) и число ответивших.</li>");
    out += QStringLiteral("<li>«Затрудняюсь ответить» показано отдельно, как доля всех ответивших на вопрос; остальные доли "
                          "и все сравнения — от ответивших без «затрудняюсь ответить» (как в файле SPSS, где этот ответ "
                          "объявлен пропущенным значением: там это «Valid Percent»).</li>");
    if (!against.isEmpty()) {
        const int tests = book ? book->decided.tests : 0;
        const int selected = book ? book->decided.selected : 0;
        out += QStringLiteral(
            "<li>▲ и ▼ — доля выше или ниже, чем %1, и разница не объясняется случайностью. Сначала проверяется вопрос "
            "целиком: критерий хи-квадрат по всем его ответам, а где ожидаемое число ответов меньше 5 — точный критерий "
            "Фишера — Фримена — Холтона; ответы вопроса с несколькими ответами, строки таблицы и пункты ранжирования "
            "проверяются каждый отдельно, темы и средние ранги — t-критерием Уэлча. Поправка на множественные сравнения — "
            "процедура Бенджамини — Хохберга: доля ложных отметок среди всех отметок этой страницы — не больше 5 %; "
            "проверок на странице: %2, различия найдены в %3. Затем в вопросах, где различие найдено, проверяется каждый "
            "ответ той же процедурой на уровне 5 % × %3 / %2. Отмечается только разница не меньше 5 процентных пунктов (для среднего ранга — "
            "не меньше 0,5).</li>")
                   .arg(against)
                   .arg(tests)
                   .arg(selected);
        out += QStringLiteral("<li>Группы, где респондентов меньше %1, показаны серым с пометкой «мало ответов» и не "
                              "сравниваются. Группы, где их от %1 до 29, помечены «меньше 30 ответов»: их доли "
                              "неточны, интервалы широки, и отмечаются только большие различия.</li>")
                   .arg(view.few);
    }
    out += QStringLiteral("<li>Вопрос с одним ответом — одна полоса из частей, вместе 100 %, в порядке шкалы; "
                          "«затрудняюсь ответить» — отдельно, серым, после промежутка, в своем масштабе: доля всех ответивших. "
                          "Числа на полосе — проценты.</li>");
    out += QStringLiteral("<li>Период — первая и последняя даты, когда респонденты начали заполнять анкету.</li>");
    return out + QStringLiteral("</ul></section>\n");
}

QString documentStart(const QString &title)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1</title><style>%2</style></head><body>\n<h1>%1</h1>")
        .arg(esc(title), QString::fromUtf8(Style));
}

// ---------------------------------------------------------------------------------------
// Counting a survey, its region and its groups, in one pass over the store.

struct SurveyCounts
{
    explicit SurveyCounts(const SurveyInfo &info) : layout(std::make_unique<Layout>(info)), region(*layout) { }
    std::unique_ptr<Layout> layout;
    Tally region;
    std::map<int, Tally> groups;
    std::map<int, std::vector<ThemeSums>> territoryThemes; // every territory's theme scores
    std::map<int, Tally> territories; // by school: each school's page sets its territory beside it
};

using GroupKey = std::function<int(const StoredRespondent &)>; // 0: no group

bool countSurveys(Store &store, const std::vector<int> &codes, const Selection &selection, const GroupKey &key,
                  int onlyGroup, Progress &progress, std::vector<std::unique_ptr<SurveyCounts>> &out, QString *error,
                  bool withTerritories = false)
{
    for (const int code : codes) {
        auto counts = std::make_unique<SurveyCounts>(*survey(code));
        SurveyCounts &sc = *counts;
        if (!store.forEachRespondent(
                oneSurvey(selection, code),
                [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                    std::vector<ThemeSums> &themesOf = sc.territoryThemes[r.territory];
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
        if (progress.cancelled()) {
            if (error)
                *error = cancelledText();
            return false;
        }
        out.push_back(std::move(counts));
    }
    return true;
}

Tally restOf(const Tally &region, const Tally &group)
{
    // The rest only sets the marks: its counts, not its texts.
    Tally rest(*region.layout);
    combine(rest, region, 1, false);
    combine(rest, group, -1, false);
    return rest;
}

// The respondents by territory and by age group; link gives the file of a group where there is
// one (territories or age codes, as groupsLinked says).
QString groupsHtml(const Tally &t, const SurveyInfo &info, int few, ReportGroups groupsLinked,
                   const std::function<QString(int)> &link, const std::map<int, Tally> *groups = nullptr,
                   const std::function<QString(int)> &groupName = {})
{
    std::vector<std::tuple<QString, qint64, QString>> rows;
    for (const auto &[number, n] : t.byTerritory)
        rows.emplace_back(territoryLabel(number), n,
                          link && groupsLinked == ReportGroups::Territory ? link(number) : QString());
    QString out = QStringLiteral("<h3>По территориям</h3>") + groupTable(rows, t.respondents, few);
    if (info.ageGroups.size() > 1) {
        rows.clear();
        for (const auto &[code, n] : t.byAge) {
            const QString label = ageLabel(info, code);
            rows.emplace_back(label.isEmpty() ? QStringLiteral("код %1").arg(code) : label, n,
                              link && groupsLinked == ReportGroups::Age ? link(code) : QString());
        }
        out += QStringLiteral("<h3>По возрастным группам</h3>") + groupTable(rows, t.respondents, few);
    }
    if (groupsLinked == ReportGroups::School && groups && groupName) {
        rows.clear();
        for (const auto &[number, g] : *groups)
            rows.emplace_back(groupName(number), g.respondents, link ? link(number) : QString());
        if (!rows.empty())
            out += QStringLiteral("<h3>По школам</h3>") + groupTable(rows, t.respondents, few);
    }
    return out;
}

// A report's file, written whole or not at all.
class ReportFile
{
public:
    explicit ReportFile(const QString &path) : m_file(path) { }
    bool open(QString *error) { return m_file.open(error); }
    void write(const QString &text) { m_file.write(text.toUtf8()); }
    bool finish(QString *error)
    {
        m_file.write("</body></html>\n");
        return m_file.commit(error);
    }

private:
    OutputFile m_file;
};

QString reportTitle(const ReportOptions &options)
{
    return options.title.trimmed().isEmpty() ? QStringLiteral("Результаты анкетирования") : options.title.trimmed();
}

QString metaLines(Store &store, const ReportOptions &options, const QDate &first, const QDate &last)
{
    QString out = QStringLiteral("<p class=\"meta\">База данных: %1. Отчет составлен %2.</p><p class=\"meta\">Период "
                                 "ответов: %3 (даты, когда респонденты начали заполнять анкету).</p>")
                      .arg(esc(store.displayLocation()),
                           QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")),
                           periodText(first, last));
    // The filters; a territory is the report's group, said by its own heading.
    Selection filters = options.selection;
    filters.surveys.clear();
    filters.territory = 0;
    const QString chosen = filters.description();
    if (!chosen.isEmpty())
        out += QStringLiteral("<p class=\"meta filters\">Отбор: %1. Все доли и сравнения — среди отобранных "
                              "респондентов.</p>")
                   .arg(esc(chosen));
    return out;
}

void spanOf(const Tally &t, QDate &first, QDate &last)
{
    if (t.first.isValid() && (!first.isValid() || t.first < first))
        first = t.first;
    if (t.last.isValid() && (!last.isValid() || t.last > last))
        last = t.last;
}

View regionView(const SurveyCounts &sc, const ReportOptions &options)
{
    View v;
    v.few = options.fewAnswers;
    v.textLimit = options.freeTextLimit;
    v.columns.push_back(ViewColumn{QStringLiteral("Регион"), &sc.region, nullptr, "#3b6ea5", true, sc.layout.get()});
    return v;
}

View groupView(const SurveyCounts &sc, const Tally &group, const Tally &rest, const QString &label,
               const ReportOptions &options, const Tally *territory = nullptr, const QString &territoryLabel = {})
{
    View v;
    v.few = options.fewAnswers;
    v.textLimit = options.freeTextLimit;
    v.columns.push_back(ViewColumn{label, &group, &rest, "#3b6ea5", true, sc.layout.get()});
    if (territory)
        v.columns.push_back(ViewColumn{territoryLabel, territory, nullptr, "#7f9cc0", false, sc.layout.get()});
    v.columns.push_back(ViewColumn{QStringLiteral("Регион"), &sc.region, nullptr, "#9aa3ad", false, sc.layout.get()});
    return v;
}

// A file's body made twice: once to gather its tests (what it makes is dropped), once to draw
// the marks decided over all of them, each part written as it is made.
using Emit = std::function<void(const QString &)>;
void withMarks(MarkBook &book, const std::function<void(const Emit &)> &body, const Emit &write)
{
    body([](const QString &) {});
    book.decide();
    body(write);
}

// The file of one group: each survey the group answered, the group beside the region.
bool writeGroupFile(Store &store, const ReportOptions &options,
                    const std::vector<std::unique_ptr<SurveyCounts>> &all, int group, const QString &groupLabel,
                    const QString &shortLabel, const QString &path, QString *error)
{
    ReportFile file(path);
    if (!file.open(error))
        return false;
    QDate first, last;
    qint64 n = 0, regionN = 0;
    for (const auto &sc : all) {
        auto it = sc->groups.find(group);
        if (it != sc->groups.end()) {
            spanOf(it->second, first, last);
            n += it->second.respondents;
        }
        regionN += sc->region.respondents;
    }
    QString head = documentStart(reportTitle(options));
    head += QStringLiteral("<p class=\"meta group\">%1 Респондентов: %2%3; в регионе: %4.</p>")
                .arg(esc(sentence(groupLabel)))
                .arg(n)
                .arg(n > 0 && n < options.fewAnswers ? QStringLiteral(" <span class=\"fewnote\">мало ответов</span>")
                     : n >= options.fewAnswers && n < 30 ? QStringLiteral(" <span class=\"fewnote\">меньше 30 ответов</span>")
                                                         : QString())
                .arg(regionN);
    head += metaLines(store, options, first, last);
    if (n == 0)
        head += QStringLiteral("<p>В этой группе нет ни одного респондента.</p>");
    std::vector<std::pair<int, QString>> toc;
    for (const auto &sc : all) {
        if (sc->groups.count(group))
            toc.emplace_back(sc->layout->info->code, surveyTitle(*sc->layout->info));
    }
    head += contents(toc);
    file.write(head);
    View forNotes;
    forNotes.few = options.fewAnswers;
    forNotes.columns.resize(2);
    std::vector<std::pair<const SurveyCounts *, std::unique_ptr<Tally>>> sections;
    for (const auto &sc : all) {
        auto it = sc->groups.find(group);
        if (it != sc->groups.end())
            sections.emplace_back(sc.get(), std::make_unique<Tally>(restOf(sc->region, it->second)));
    }
    MarkBook book;
    withMarks(
        book,
        [&](const Emit &put) {
            for (const auto &[sc, rest] : sections) {
                const Tally &counted = sc->groups.at(group);
                // A school beside its territory (the one most of its respondents gave) and the region.
                const Tally *territory = nullptr;
                QString territoryName;
                if (options.by == ReportGroups::School && !sc->territories.empty() && !counted.byTerritory.empty()) {
                    const auto most = std::max_element(counted.byTerritory.begin(), counted.byTerritory.end(),
                                                       [](const auto &a, const auto &b) { return a.second < b.second; });
                    const auto t = sc->territories.find(most->first);
                    if (t != sc->territories.end()) {
                        territory = &t->second;
                        territoryName = territoryColumn(most->first);
                    }
                }
                View v = groupView(*sc, counted, *rest, shortLabel, options, territory, territoryName);
                v.book = &book;
                put(surveySection(v, surveyTitle(*sc->layout->info), QString()));
            }
        },
        [&](const QString &part) { file.write(part); });
    file.write(notes(forNotes, QStringLiteral("в остальной части региона"), &book));
    return file.finish(error);
}

// The colour of a cell by its difference from the region: blue above, red below, paler the
// nearer; full at 15 percentage points.
QString differenceColour(double difference)
{
    const double t = std::clamp(difference / 0.15, -1.0, 1.0);
    const Rgb to = t >= 0 ? Rgb{0x21, 0x66, 0xac} : Rgb{0xb2, 0x18, 0x2b};
    const double f = 0.55 * std::abs(t);
    return hex(Rgb{int(255 + (to.r - 255) * f + 0.5), int(255 + (to.g - 255) * f + 0.5), int(255 + (to.b - 255) * f + 0.5)});
}

// The region's territories against its themes: a row per territory, a column per theme, each
// territory's figure marked against the rest of the region under the page's rules.
QString territoryOverview(const SurveyCounts &sc, MarkBook &book, int few, ReportGroups groupsLinked,
                          const std::function<QString(int)> &link)
{
    const Layout &lay = *sc.layout;
    std::vector<std::size_t> shown;
    for (std::size_t k = 0; k < lay.themes.size(); ++k) {
        bool any = false;
        for (const int p : lay.themes[k].pages)
            any = any || (p >= 1 && std::size_t(p) < lay.pages.size() && lay.pages[std::size_t(p)].favourable);
        if (any && sc.region.themes[k].n > 0)
            shown.push_back(k);
    }
    if (shown.empty() || sc.territoryThemes.size() < 2)
        return {};
    QString out = QStringLiteral("<div class=\"overview\"><h3>Территории и темы</h3><p class=\"basis\">Доля благоприятных "
                                 "ответов по темам (как в сводке ниже) на каждой территории; цвет — разница с регионом: "
                                 "синее — выше, красное — ниже, насыщеннее — больше (полный цвет — от 15 пунктов). ▲ и ▼ — "
                                 "различие с остальной частью региона по тем же правилам, что в вопросах.</p>"
                                 "<table class=\"overview\"><tr><th>Территория</th><th>n</th>");
    for (const std::size_t k : shown)
        out += QStringLiteral("<th>%1</th>").arg(esc(lay.themes[k].title));
    out += QStringLiteral("</tr><tr class=\"region\"><td class=\"label\">Регион</td><td class=\"num\">%1</td>").arg(sc.region.respondents);
    for (const std::size_t k : shown)
        out += QStringLiteral("<td class=\"num\">%1</td>").arg(shareText(themeFigure(sc.region.themes[k]).value));
    out += QStringLiteral("</tr>");
    for (const auto &[territory, sums] : sc.territoryThemes) {
        const auto n = sc.region.byTerritory.find(territory);
        const qint64 people = n == sc.region.byTerritory.end() ? 0 : n->second;
        const bool isFew = people < few;
        const QString label = territoryLabel(territory);
        const QString file = link && groupsLinked == ReportGroups::Territory ? link(territory) : QString();
        const QString name = file.isEmpty() ? esc(label)
                                            : QStringLiteral("<a href=\"%1\">%2</a>")
                                                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(file)), esc(label));
        out += QStringLiteral("<tr%1><td class=\"label\">").arg(isFew ? QStringLiteral(" class=\"few\"") : QString()) + name
               + QStringLiteral("</td><td class=\"num\">%1</td>").arg(people);
        for (const std::size_t k : shown) {
            const ThemeFigure f = themeFigure(sums[k]);
            if (f.respondents == 0) {
                out += QStringLiteral("<td class=\"num none\">—</td>");
                continue;
            }
            ThemeSums restSums = sc.region.themes[k];
            restSums.n -= sums[k].n;
            restSums.sum -= sums[k].sum;
            restSums.sumSq -= sums[k].sumSq;
            const ThemeFigure r = themeFigure(restSums);
            int direction = 0;
            if (f.respondents >= few && r.respondents >= few) {
                direction = markAt(book.marks(MarkKey{label, lay.info->code, -2, int(k)},
                                              [&] {
                                                  stats::Family family;
                                                  family.p = stats::welch(double(f.respondents), f.value, f.variance,
                                                                          double(r.respondents), r.value, r.variance)
                                                                 .p;
                                                  family.optionP = {family.p};
                                                  family.difference = {f.value - r.value};
                                                  return family;
                                              }),
                                   0);
            }
            const double difference = f.value - themeFigure(sc.region.themes[k]).value;
            out += QStringLiteral("<td class=\"num%1\"%2>%3%4</td>")
                       .arg(isFew ? QStringLiteral(" few") : QString(),
                            isFew ? QString() : QStringLiteral(" style=\"background:%1\"").arg(differenceColour(difference)),
                            shareText(f.value), markHtml(direction));
        }
        out += QStringLiteral("</tr>");
    }
    return out + QStringLiteral("</table></div>\n");
}

bool writeRegionFile(Store &store, const ReportOptions &options,
                     const std::vector<std::unique_ptr<SurveyCounts>> &all, const QString &path,
                     ReportGroups groupsLinked, const std::function<QString(int)> &link, const QString &extraHead,
                     QString *error, const std::function<QString(int)> &groupName = {})
{
    ReportFile file(path);
    if (!file.open(error))
        return false;
    QDate first, last;
    qint64 total = 0;
    for (const auto &sc : all) {
        spanOf(sc->region, first, last);
        total += sc->region.respondents;
    }
    QString head = documentStart(reportTitle(options)) + metaLines(store, options, first, last);
    head += QStringLiteral("<p class=\"meta\">Всего респондентов: %1.</p>\n").arg(total);
    if (!options.sizes.empty())
        head += QStringLiteral(
                    "<p class=\"meta weights\">Доли региона даны и взвешенными по численности территорий (столбец "
                    "«Регион, взвешено»; численность — из файла %1): каждая территория входит в долю региона по "
                    "своему размеру, а не по числу ответивших (постстратификация по территориям). Интервал взвешенной "
                    "доли — по эффективному числу респондентов.</p>\n")
                    .arg(esc(QDir::toNativeSeparators(options.sizes.path)));
    head += extraHead;
    if (all.empty())
        head += QStringLiteral("<p>%1</p>").arg(options.selection.filtered()
                                                     ? QStringLiteral("Отобранных респондентов в базе данных нет.")
                                                     : QStringLiteral("В базе данных нет ни одного респондента."));
    std::vector<std::pair<int, QString>> sections;
    for (const auto &sc : all)
        sections.emplace_back(sc->layout->info->code, surveyTitle(*sc->layout->info));
    head += contents(sections);
    file.write(head);
    // The region's views, weighted where territory sizes are given.
    std::vector<View> views;
    for (const auto &sc : all) {
        View v = regionView(*sc, options);
        if (!options.sizes.empty()) {
            v.territories = &sc->territories;
            if (!territoryWeights(sc->region.byTerritory, options.sizes, v.weights, error))
                return false; // the file is discarded
        }
        views.push_back(std::move(v));
    }
    MarkBook book;
    withMarks(
        book,
        [&](const Emit &put) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                const SurveyCounts &sc = *all[i];
                put(surveySection(views[i], surveyTitle(*sc.layout->info),
                                   groupsHtml(sc.region, *sc.layout->info, options.fewAnswers, groupsLinked, link,
                                              &sc.groups, groupName)
                                       + territoryOverview(sc, book, options.fewAnswers, groupsLinked, link)));
            }
        },
        [&](const QString &part) { file.write(part); });
    View v;
    v.few = options.fewAnswers;
    file.write(notes(v, book.families.empty() ? QString() : QStringLiteral("в остальной части региона"), &book));
    return file.finish(error);
}

QString categoryLabel(const SurveyInfo &info)
{
    return QStringLiteral("%1 %2").arg(info.code).arg(info.category);
}

// Two or three surveys with the same questions side by side; each column is marked against
// the others together (two: against each other, one test for both).
bool writeComparisonFile(Store &store, const ReportOptions &options,
                         const std::vector<const SurveyCounts *> &surveysCompared, const QString &path, QString *error)
{
    ReportFile file(path);
    if (!file.open(error))
        return false;
    static const char *const colours[] = {"#3b6ea5", "#d08a2e", "#59a14f"};
    QDate first, last;
    QStringList who;
    for (const SurveyCounts *sc : surveysCompared) {
        spanOf(sc->region, first, last);
        who << QStringLiteral("%1 (%2)").arg(esc(surveyTitle(*sc->layout->info))).arg(sc->region.respondents);
    }
    QString head = documentStart(reportTitle(options));
    head += QStringLiteral("<p class=\"meta\">Сравнение анкет с одними и теми же утверждениями: %1.</p>").arg(who.join(QStringLiteral("; ")));
    head += metaLines(store, options, first, last);
    file.write(head);

    // The rest of each column: the others' counts together (on the first survey's layout).
    std::vector<Tally> rests;
    rests.reserve(surveysCompared.size());
    MarkBook book;
    View v;
    v.few = options.fewAnswers;
    v.textLimit = options.freeTextLimit;
    v.book = &book;
    for (std::size_t i = 0; i < surveysCompared.size(); ++i) {
        Tally rest(*surveysCompared.front()->layout);
        for (std::size_t j = 0; j < surveysCompared.size(); ++j)
            if (j != i)
                combine(rest, surveysCompared[j]->region, 1, false);
        rests.push_back(std::move(rest));
    }
    for (std::size_t i = 0; i < surveysCompared.size(); ++i) {
        const SurveyCounts *sc = surveysCompared[i];
        v.columns.push_back(ViewColumn{categoryLabel(*sc->layout->info), &sc->region, &rests[i], colours[i % 3], true,
                                       sc->layout.get(), surveysCompared.size() == 2 && i == 1 ? 0 : -1});
    }
    const SurveyInfo &lead = *surveysCompared.front()->layout->info;
    QStringList titles;
    for (const SurveyCounts *sc : surveysCompared)
        titles << QString::number(sc->layout->info->code);
    const QString lastCode = titles.takeLast();
    withMarks(
        book,
        [&](const Emit &put) {
            put(surveySection(v, QStringLiteral("%1: %2 и %3").arg(lead.questionnaire, titles.join(QStringLiteral(", ")), lastCode),
                               QString()));
        },
        [&](const QString &part) { file.write(part); });
    file.write(notes(v, surveysCompared.size() == 2 ? QStringLiteral("в другой анкете") : QStringLiteral("в остальных анкетах вместе"),
                     &book));
    return file.finish(error);
}

// Two waves of every survey side by side, each share marked against the other wave's.
bool writeWaveComparisonFile(Store &store, const ReportOptions &options,
                             const std::vector<std::unique_ptr<SurveyCounts>> &all, const QString &path, QString *error)
{
    ReportFile file(path);
    if (!file.open(error))
        return false;
    const QString &a = options.compareWaves[0];
    const QString &b = options.compareWaves[1];
    QDate first, last;
    qint64 na = 0, nb = 0;
    for (const auto &sc : all) {
        spanOf(sc->region, first, last);
        for (const auto &[g, t] : sc->groups)
            (g == 1 ? na : nb) += t.respondents;
    }
    QString head = documentStart(reportTitle(options));
    head += QStringLiteral("<p class=\"meta\">Сравнение волн: %1 (%2) и %3 (%4).</p>")
                .arg(esc(a))
                .arg(na)
                .arg(esc(b))
                .arg(nb);
    head += metaLines(store, options, first, last);
    if (all.empty())
        head += QStringLiteral("<p>Ни в одной из двух волн нет отобранных респондентов.</p>");
    std::vector<std::pair<int, QString>> sections;
    for (const auto &sc : all)
        sections.emplace_back(sc->layout->info->code, surveyTitle(*sc->layout->info));
    head += contents(sections);
    file.write(head);
    // Each survey's two waves, compared with each other as two surveys are: one test for both
    // columns, the later wave's marks the earlier's turned; the marks decided over the file.
    MarkBook book;
    std::vector<std::unique_ptr<Tally>> none; // a wave nobody of a survey answered in
    std::vector<View> views;
    for (const auto &sc : all) {
        const auto tallyOf = [&](int g) -> const Tally * {
            const auto it = sc->groups.find(g);
            if (it != sc->groups.end())
                return &it->second;
            none.push_back(std::make_unique<Tally>(*sc->layout));
            return none.back().get();
        };
        const Tally *ta = tallyOf(1);
        const Tally *tb = tallyOf(2);
        View v;
        v.few = options.fewAnswers;
        v.textLimit = options.freeTextLimit;
        v.book = &book;
        v.columns.push_back(ViewColumn{QStringLiteral("Волна %1").arg(a), ta, tb, "#9aa3ad", true, sc->layout.get()});
        v.columns.push_back(ViewColumn{QStringLiteral("Волна %1").arg(b), tb, ta, "#3b6ea5", true, sc->layout.get(), 0});
        views.push_back(std::move(v));
    }
    withMarks(
        book,
        [&](const Emit &put) {
            for (std::size_t i = 0; i < all.size(); ++i)
                put(surveySection(views[i], surveyTitle(*all[i]->layout->info), QString()));
        },
        [&](const QString &part) { file.write(part); });
    View forNotes;
    forNotes.few = options.fewAnswers;
    forNotes.columns.resize(2);
    file.write(notes(forNotes, QStringLiteral("в другой волне"), &book));
    return file.finish(error);
}

bool prepare(Store &store, const ReportOptions &options, std::vector<int> &codes, qint64 &total, QString *error)
{
    Selection all = options.selection;
    all.territory = 0; // the region's figures stand beside a territory's
    return exportedSurveys(store, all, codes, error) && countRespondents(store, codes, all, total, error);
}

} // namespace

QString wordingWithoutPerson(const QString &text)
{
    // Whose words they are: the parent's «Имеет …», «Ему (ей) важно …», the teacher's «Имеют …»,
    // «Им важно …», the pupil's «Я имею …», «Мне важно …». Pronouns go, and each word is kept to
    // its first four letters once a verb's ending of person is cut off.
    static const QStringList pronouns{
        QStringLiteral("я"),    QStringLiteral("мне"),  QStringLiteral("меня"), QStringLiteral("мной"),
        QStringLiteral("мы"),   QStringLiteral("нам"),  QStringLiteral("нас"),  QStringLiteral("он"),
        QStringLiteral("она"),  QStringLiteral("они"),  QStringLiteral("ему"),  QStringLiteral("ей"),
        QStringLiteral("им"),   QStringLiteral("его"),  QStringLiteral("ее"),   QStringLiteral("их"),
        QStringLiteral("него"), QStringLiteral("нее"),  QStringLiteral("них"),  QStringLiteral("ним"),
        QStringLiteral("ней"),  QStringLiteral("мой"),  QStringLiteral("моя"),  QStringLiteral("мое"),
        QStringLiteral("мои"),  QStringLiteral("моего"), QStringLiteral("моей"), QStringLiteral("моих"),
        QStringLiteral("моим"), QStringLiteral("моему"), QStringLiteral("мою"),  QStringLiteral("свой"),
        QStringLiteral("своя"), QStringLiteral("свое"), QStringLiteral("свои"), QStringLiteral("своего"),
        QStringLiteral("своей"), QStringLiteral("своих"), QStringLiteral("своим"), QStringLiteral("своему"),
        QStringLiteral("свою"),
    };
    QString plain = text.toLower();
    plain.replace(QChar(0x0451), QChar(0x0435));
    for (QChar &ch : plain)
        if (!ch.isLetterOrNumber())
            ch = QLatin1Char(' ');
    // A verb's endings of person and number, the longest first.
    static const QStringList endings{
        QStringLiteral("ются"), QStringLiteral("ется"), QStringLiteral("ятся"), QStringLiteral("ится"),
        QStringLiteral("ешь"),  QStringLiteral("ишь"),  QStringLiteral("юсь"),  QStringLiteral("усь"),
        QStringLiteral("ют"),   QStringLiteral("ет"),   QStringLiteral("ят"),   QStringLiteral("ит"),
        QStringLiteral("ут"),   QStringLiteral("ат"),   QStringLiteral("ю"),    QStringLiteral("у"),
    };
    QStringList words;
    for (QString word : plain.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (pronouns.contains(word))
            continue;
        for (const QString &ending : endings) {
            if (word.endsWith(ending) && word.size() - ending.size() >= 3) {
                word.chop(ending.size());
                break;
            }
        }
        words << word.left(4);
    }
    return words.join(QLatin1Char(' '));
}

namespace {

// Whether two texts say the same once the person is taken out: at least 60 % of the stems of the
// longer one are in the other ("Понимает содержание общечеловеческих ценностей" and "Мне понятны
// общечеловеческие ценности" are one statement; a statement on another matter shares a few
// words at most).
bool sameWording(const QString &a, const QString &b)
{
    QStringList x = wordingWithoutPerson(a).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList y = wordingWithoutPerson(b).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (x.isEmpty() && y.isEmpty())
        return true;
    qsizetype common = 0;
    for (const QString &w : y) {
        const qsizetype at = x.indexOf(w);
        if (at >= 0) {
            ++common;
            x.removeAt(at);
        }
    }
    return double(common) >= 0.6 * double(std::max(x.size() + common, y.size()));
}

} // namespace

std::vector<int> pagesWordedDifferently(int surveyA, int surveyB)
{
    std::vector<int> out;
    const SurveyInfo *a = survey(surveyA);
    const SurveyInfo *b = survey(surveyB);
    if (!a || !b)
        return out;
    for (std::size_t i = 0; i < a->pages.size() && i < b->pages.size(); ++i) {
        const PageInfo &p = a->pages[i];
        const PageInfo &q = b->pages[i];
        bool same = sameWording(p.text, q.text) && p.scaleItems.size() == q.scaleItems.size();
        for (qsizetype k = 0; same && k < p.scaleItems.size(); ++k)
            same = sameWording(p.scaleItems.at(k), q.scaleItems.at(k));
        for (std::size_t r = 0; same && r < p.rows.size() && r < q.rows.size(); ++r)
            same = sameWording(p.rows[r].text, q.rows[r].text);
        if (!same)
            out.push_back(p.page);
    }
    return out;
}

bool sameQuestions(int surveyA, int surveyB)
{
    const SurveyInfo *a = survey(surveyA);
    const SurveyInfo *b = survey(surveyB);
    if (!a || !b || surveyA == surveyB || a->pages.size() != b->pages.size())
        return false;
    for (std::size_t i = 0; i < a->pages.size(); ++i) {
        const PageInfo &p = a->pages[i];
        const PageInfo &q = b->pages[i];
        if (p.kind != q.kind || p.rows.size() != q.rows.size() || p.scaleItems.size() != q.scaleItems.size())
            return false;
        for (std::size_t r = 0; r < p.rows.size(); ++r)
            if (p.rows[r].row != q.rows[r].row || p.rows[r].kind != q.rows[r].kind)
                return false;
    }
    return pagesWordedDifferently(surveyA, surveyB).empty();
}

QStringList comparableSurveys()
{
    QStringList out;
    std::vector<int> placed;
    for (const SurveyInfo &s : surveys()) {
        if (std::find(placed.begin(), placed.end(), s.code) != placed.end())
            continue;
        QStringList group{QString::number(s.code)};
        for (const SurveyInfo &t : surveys()) {
            if (t.code != s.code && sameQuestions(s.code, t.code)) {
                group << QString::number(t.code);
                placed.push_back(t.code);
            }
        }
        if (group.size() > 1)
            out << (group.size() == 2 ? group.join(QStringLiteral(" и "))
                                      : group.mid(0, group.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" и ")
                                            + group.last());
    }
    return out;
}

QString notComparableText(int surveyA, int surveyB)
{
    const QStringList allowed = comparableSurveys();
    return QStringLiteral("Анкеты %1 и %2 задают разные вопросы: их нельзя поставить рядом. Рядом ставятся анкеты с "
                          "одними и теми же вопросами: %3.")
        .arg(surveyA)
        .arg(surveyB)
        .arg(allowed.isEmpty() ? QStringLiteral("таких нет") : allowed.join(QStringLiteral("; ")));
}

QString htmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            // Control characters have no place in a page; a results file may hold them.
            if (ch.unicode() < 0x20 && ch != QLatin1Char('\t'))
                out += QChar(0xFFFD);
            else
                out += ch;
        }
    }
    return out;
}

QString percentText(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return QStringLiteral("—");
    return QString::number(100.0 * double(part) / double(whole), 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','))
           + QChar(0x00A0) + QLatin1Char('%');
}

Interval wilsonInterval(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return {};
    const double n = double(whole);
    const double p = double(part) / n;
    const double z2 = Z95 * Z95;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = Z95 * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

bool writeReport(Store &store, const ReportOptions &options, const QString &path, QString *error)
{
    if (!options.compareWaves.isEmpty()) {
        if (options.compareWaves.size() != 2 || options.compareWaves[0] == options.compareWaves[1]
            || !isWaveName(options.compareWaves[0]) || !isWaveName(options.compareWaves[1])) {
            if (error)
                *error = QStringLiteral("Сравниваются две разные волны, учебные годы вида 2026/27.");
            return false;
        }
        Selection sel = options.selection;
        sel.waves = options.compareWaves;
        std::vector<int> codes;
        qint64 total = 0;
        if (!exportedSurveys(store, sel, codes, error) || !countRespondents(store, codes, sel, total, error))
            return false;
        Progress progress(options.progress, total, options.cancel);
        progress.start();
        const QString a = options.compareWaves[0];
        const QString b = options.compareWaves[1];
        const GroupKey key = [a, b](const StoredRespondent &r) { return r.wave == a ? 1 : r.wave == b ? 2 : 0; };
        std::vector<std::unique_ptr<SurveyCounts>> all;
        if (!countSurveys(store, codes, sel, key, 0, progress, all, error))
            return false;
        return writeWaveComparisonFile(store, options, all, path, error);
    }
    if (!options.compare.empty()) {
        if (options.compare.size() < 2 || options.compare.size() > 3) {
            if (error)
                *error = QStringLiteral("Сравниваются две или три анкеты.");
            return false;
        }
        for (std::size_t i = 1; i < options.compare.size(); ++i) {
            if (!sameQuestions(options.compare.front(), options.compare[i])) {
                if (error)
                    *error = notComparableText(options.compare.front(), options.compare[i]);
                return false;
            }
        }
        Selection sel = options.selection;
        sel.surveys = options.compare;
        qint64 total = 0;
        if (!countRespondents(store, options.compare, sel, total, error))
            return false;
        Progress progress(options.progress, total, options.cancel);
        progress.start();
        std::vector<std::unique_ptr<SurveyCounts>> all;
        if (!countSurveys(store, options.compare, sel, {}, 0, progress, all, error))
            return false;
        std::vector<const SurveyCounts *> compared;
        for (const auto &sc : all)
            compared.push_back(sc.get());
        return writeComparisonFile(store, options, compared, path, error);
    }

    std::vector<int> codes;
    qint64 total = 0;
    if (!prepare(store, options, codes, total, error))
        return false;
    Progress progress(options.progress, total, options.cancel);
    progress.start();
    const int territory = options.selection.territory;
    std::vector<std::unique_ptr<SurveyCounts>> all;
    GroupKey key;
    if (territory > 0)
        key = [](const StoredRespondent &r) { return r.territory; };
    Selection everyone = options.selection;
    everyone.territory = 0;
    if (!countSurveys(store, codes, everyone, key, territory, progress, all, error, !options.sizes.empty()))
        return false;
    if (territory > 0) {
        return writeGroupFile(store, options, all, territory,
                              QStringLiteral("Территория %1").arg(territoryLabel(territory)),
                              territoryColumn(territory), path, error);
    }
    return writeRegionFile(store, options, all, path, ReportGroups::None, {}, QString(), error);
}

bool writeReports(Store &store, const ReportOptions &options, const QString &folder, QStringList *files,
                  QString *error)
{
    if (!prepareFolder(folder, error))
        return false;
    const QDir dir(folder);
    std::vector<int> codes;
    qint64 total = 0;
    if (!prepare(store, options, codes, total, error))
        return false;
    Progress progress(options.progress, total, options.cancel);
    progress.start();
    std::vector<std::unique_ptr<SurveyCounts>> all;
    GroupKey key;
    if (options.by == ReportGroups::Territory)
        key = [](const StoredRespondent &r) { return r.territory; };
    else if (options.by == ReportGroups::Age)
        key = [](const StoredRespondent &r) {
            // A survey that asks no age has one group: nothing to set beside the region.
            const SurveyInfo *info = survey(r.survey);
            return info && info->ageGroups.size() > 1 ? r.ageCode : 0;
        };
    // Schools by their number in the store's list, as the tables number them.
    std::vector<SchoolInfo> schools;
    if (options.by == ReportGroups::School) {
        QString why;
        schools = store.schoolsPresent(&why);
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return false;
        }
        auto numbers = std::make_shared<QHash<QString, int>>();
        for (std::size_t i = 0; i < schools.size(); ++i)
            numbers->insert(schools[i].name, int(i + 1));
        key = [numbers](const StoredRespondent &r) { return numbers->value(r.school); };
    }
    const auto schoolName = [&schools](int g) {
        return g >= 1 && std::size_t(g) <= schools.size() ? schools[std::size_t(g - 1)].name : QString();
    };
    Selection sel = options.selection;
    sel.territory = 0;
    if (!countSurveys(store, codes, sel, key, 0, progress, all, error,
                      options.by == ReportGroups::School || !options.sizes.empty()))
        return false;

    auto done = [&](const QString &path) {
        if (files)
            *files << path;
    };
    std::map<int, QString> groupFiles;
    std::map<int, QString> groupLabels;
    std::map<int, QString> groupColumns;
    for (const auto &sc : all) {
        for (const auto &[g, t] : sc->groups) {
            if (groupFiles.count(g))
                continue;
            QString label;
            if (options.by == ReportGroups::School) {
                label = QStringLiteral("Школа: %1").arg(schoolName(g));
                groupColumns[g] = schoolName(g);
                groupFiles[g] = safeFileName(QStringLiteral("Школа %1 %2").arg(g, 3, 10, QLatin1Char('0')).arg(schoolName(g)))
                                + QStringLiteral(".html");
            } else if (options.by == ReportGroups::Territory) {
                label = QStringLiteral("Территория %1").arg(territoryLabel(g));
                groupColumns[g] = territoryColumn(g);
                groupFiles[g] = safeFileName(QStringLiteral("Территория %1 %2")
                                                 .arg(g, 2, 10, QLatin1Char('0'))
                                                 .arg(codes::territoryName(g)))
                                + QStringLiteral(".html");
            } else {
                const QString age = ageLabel(*sc->layout->info, g);
                label = QStringLiteral("Возрастная группа %1").arg(age.isEmpty() ? QString::number(g) : age);
                groupColumns[g] = age.isEmpty() ? QStringLiteral("Группа") : age;
                groupFiles[g] = safeFileName(QStringLiteral("Возраст %1 %2").arg(g, 2, 10, QLatin1Char('0')).arg(age))
                                + QStringLiteral(".html");
            }
            groupLabels[g] = label;
        }
    }

    QString extra;
    std::vector<std::unique_ptr<SurveyCounts>> none;
    // The comparisons of categories: one file per questionnaire answered by several.
    if (options.by == ReportGroups::Category) {
        std::map<QString, std::vector<const SurveyCounts *>> byQuestionnaire;
        for (const auto &sc : all)
            if (sc->region.respondents > 0)
                byQuestionnaire[sc->layout->info->questionnaire].push_back(sc.get());
        QStringList links;
        for (const auto &[questionnaire, list] : byQuestionnaire) {
            if (list.size() < 2)
                continue;
            // The categories asked the same as the first one's are compared; the others are named.
            std::vector<const SurveyCounts *> same{list.front()};
            QStringList apart;
            for (std::size_t i = 1; i < list.size(); ++i) {
                if (sameQuestions(list.front()->layout->info->code, list[i]->layout->info->code))
                    same.push_back(list[i]);
                else
                    apart << categoryLabel(*list[i]->layout->info);
            }
            const QString others = apart.isEmpty() ? QString()
                                                   : QStringLiteral(" (%1: утверждения другие, не сравнивается)")
                                                         .arg(esc(apart.join(QStringLiteral(", "))));
            if (same.size() < 2) {
                links << QStringLiteral("<li>%1: у категорий разные утверждения, сравнения нет</li>").arg(esc(questionnaire));
                continue;
            }
            const QString name = safeFileName(QStringLiteral("Категории %1").arg(questionnaire)) + QStringLiteral(".html");
            if (!writeComparisonFile(store, options, same, dir.filePath(name), error))
                return false;
            done(dir.filePath(name));
            links << QStringLiteral("<li><a href=\"%1\">%2</a>%3</li>")
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)), esc(questionnaire), others);
        }
        if (!links.isEmpty())
            extra = QStringLiteral("<p class=\"meta\">Сравнение категорий:</p><ul class=\"meta\">%1</ul>").arg(links.join(QString()));
    }

    for (const auto &[g, name] : groupFiles) {
        if (!writeGroupFile(store, options, all, g, groupLabels[g], groupColumns[g], dir.filePath(name), error))
            return false;
        done(dir.filePath(name));
    }
    const std::function<QString(int)> link = [&groupFiles](int g) {
        auto it = groupFiles.find(g);
        return it == groupFiles.end() ? QString() : it->second;
    };
    const QString region = dir.filePath(QStringLiteral("Регион.html"));
    if (!writeRegionFile(store, options, all, region, options.by, link, extra, error,
                         options.by == ReportGroups::School ? std::function<QString(int)>(schoolName)
                                                            : std::function<QString(int)>()))
        return false;
    done(region);
    return true;
}

} // namespace collect
