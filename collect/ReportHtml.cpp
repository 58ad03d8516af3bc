/*
 * Builds the HTML of a report as strings, from the start of the document to its closing notes,
 * with the figures taken from tallies counted beforehand. A View carries the columns side by side;
 * surveySection walks it, writing the counts and period, then the given groups, the theme summary,
 * and pageSection for each page. Marks go through marksOf or straight to the MarkBook, where
 * label, survey, page and item form the key. While the book is gathering, a build collects the
 * tests; a later build has to ask with the same keys to find its marks.
 */
#include "collect/ReportHtml.h"

#include "collect/ReportCharts.h"

#include "results/QuestionTable.h"
#include "results/ResultCodes.h"

#include <QUrl>

#include <algorithm>
#include <tuple>

namespace collect::report {
namespace {

QString dateText(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

// A territory's figure of theme k in the overview, coloured by its difference from the region's
// and marked against the rest of the region.
QString overviewCell(const SurveyCounts &sc, MarkBook &book, int few, const QString &label, std::size_t k,
                     const ThemeSums &sums, bool isFew)
{
    const ThemeFigure f = themeFigure(sums);
    // Nobody of this territory answered the theme, so there is nothing to test or colour; a dash
    // keeps the cell in its column.
    if (f.respondents == 0)
        return QStringLiteral("<td class=\"num none\">—</td>");
    // The three sums are additive, so the rest of the region comes by subtraction with no tally of
    // its own: 200 respondents in the region less 40 here leave 160. This holds as long as the
    // region's sums include this territory.
    ThemeSums restSums = sc.region.themes[k];
    restSums.n -= sums.n;
    restSums.sum -= sums.sum;
    restSums.sumSq -= sums.sumSq;
    const ThemeFigure r = themeFigure(restSums);
    // Stays 0, which prints no mark, when either side is under the threshold; such a pair is not
    // entered in the book as a test either.
    int direction = 0;
    if (f.respondents >= few && r.respondents >= few)
        direction =
            markAt(book.marks(MarkKey{label, sc.layout->info->code, -2, int(k)}, [&] { return themeFamily(f, r); }), 0);
    // The colour compares with the whole region, this territory included, while the mark compares
    // with the rest without it. The two answer different questions, and a coloured cell may well
    // carry no mark.
    const double difference = f.value - themeFigure(sc.region.themes[k]).value;
    // In a row under the threshold the background is left out and the text turns grey, so that a
    // share of a handful of people does not catch the eye.
    return QStringLiteral("<td class=\"num%1\"%2>%3%4</td>")
        .arg(isFew ? QStringLiteral(" few") : QString(),
             isFew ? QString() : QStringLiteral(" style=\"background:%1\"").arg(differenceColour(difference)),
             shareText(f.value), markHtml(direction));
}

// A group's name in a table, a link to its file where it has one.
QString linkedName(const QString &label, const QString &file)
{
    // The encoding turns a slash into %2F as well, so file has to be a bare name next to the page,
    // not a path. Its result is plain ASCII, which is why the Latin-1 conversion loses nothing.
    // Both texts go into one arg call: with two calls the percent signs of the first could be read
    // as place markers by the second.
    return file.isEmpty() ? esc(label)
                          : QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(file)), esc(label));
}

// A table of respondents by group, bars scaled to the largest group; groups under the
// threshold greyed. links: the file of each group, where there is one.
QString groupTable(const std::vector<std::tuple<QString, qint64, QString>> &rows, qint64 whole, int few)
{
    // Found before the rows are written, since each bar needs it; it remains 0 for an empty list.
    qint64 largest = 0;
    for (const auto &row : rows)
        largest = std::max(largest, std::get<1>(row));
    QString out =
        QStringLiteral("<table class=\"groups\"><tr><th>Группа</th><th></th><th>Респондентов</th><th>Доля</th></tr>");
    for (const auto &[label, n, link] : rows) {
        const QString name = linkedName(label, link);
        // Judged by the group's own size alone, unlike View::isFew, which also asks whether the
        // column is compared with a rest.
        const bool isFew = n < few;
        // The name goes in apart: a link's percent signs are no place markers.
        out += QStringLiteral("<tr%1><td class=\"label\">").arg(isFew ? QStringLiteral(" class=\"few\"") : QString())
               + name + (isFew ? QStringLiteral(" <span class=\"fewnote\">мало ответов</span>") : QString())
               + QStringLiteral("</td><td class=\"chart\">") + groupBar(n, largest, isFew)
               + QStringLiteral("</td><td class=\"num\">%1</td><td class=\"num\">%2</td></tr>")
                     .arg(n)
                     .arg(percentText(n, whole));
    }
    out +=
        QStringLiteral(
            "</table><p class=\"basis\">Полосы — в масштабе самой большой группы; доли — от всех респондентов (%1).</p>")
            .arg(whole);
    return out;
}

// A theme's marks for column k: Welch's t of the respondents' scores against the rest's, at least
// 5 percentage points apart.
std::vector<int> themeMarks(const View &view, std::size_t k, const Layout &lay, int theme, const ThemeFigure &f,
                            const ThemeFigure &r)
{
    // Page -1 stands for the theme summary in the key, as -2 does for the territory overview. Real
    // pages start at 1, so a theme's index cannot meet the item of a question.
    return marksOf(view, k, lay.info->code, -1, theme, f.respondents, r.respondents, [&] { return themeFamily(f, r); });
}

// The statements a theme's share is over: those of the theme with a favourable-first scale.
QString themeStatements(const Layout &lay, const themes::Theme &theme)
{
    QString statements;
    for (const int p : theme.pages) {
        // The layout's pages are indexed by page number and may have gaps, and a theme may list a
        // number this survey lacks. Without these checks the lookup would run past the vector or
        // follow a null page.
        if (p < 1 || std::size_t(p) >= lay.pages.size() || !lay.pages[std::size_t(p)].page
            || !lay.pages[std::size_t(p)].favourable)
            continue;
        const PageInfo &page = *lay.pages[std::size_t(p)].page;
        statements +=
            QStringLiteral("<li>%1%2</li>")
                .arg(page.label.isEmpty() ? QString() : esc(page.label) + QStringLiteral(". "), esc(page.text));
    }
    return statements;
}

// The cell of theme k's figure for column i, marked against the rest's.
QString themeCell(const View &view, const Layout &lay, std::size_t i, std::size_t k, const ThemeFigure &f)
{
    const ViewColumn &col = view.columns[i];
    if (f.respondents == 0)
        return QStringLiteral("<td class=\"share none\">—</td>");
    // Remains empty for a column with no rest, so such a figure prints without a mark.
    QString diff;
    // A theme is tested as one figure, so its family is read at place 0.
    if (col.rest)
        diff = markHtml(markAt(themeMarks(view, i, lay, int(k), f, themeFigure(col.rest->themes[k])), 0));
    return QStringLiteral("<td class=\"share%1\"><span class=\"pct\">%2</span>%3 <span class=\"ci\">%4</span> "
                          "<span class=\"n\">n = %5</span></td>")
        .arg(view.isFew(col, f.respondents) ? QStringLiteral(" few") : QString(), shareText(f.value), diff,
             intervalText(f.interval))
        .arg(f.respondents);
}

QString themeSummary(const View &view, const Layout &lay)
{
    // Themes alone are not enough: at least one page must belong to a theme and have a
    // favourable-first scale, otherwise the table would have a head and no rows.
    bool any = false;
    for (const PageLayout &pl : lay.pages)
        any = any || (pl.theme >= 0 && pl.favourable);
    if (lay.themes.empty() || !any)
        return {};
    // Indexed by theme, then by column in the view's order. The chart and the cells below both
    // read these figures, so they cannot disagree.
    std::vector<std::vector<ThemeFigure>> figures(lay.themes.size());
    for (std::size_t k = 0; k < lay.themes.size(); ++k)
        for (const ViewColumn &col : view.columns)
            figures[k].push_back(themeFigure(col.t->themes[k]));
    QString out =
        QStringLiteral("<div class=\"themes\"><h3>Темы</h3><p class=\"basis\">Доля благоприятных ответов "
                       "(два первых ответа шкалы: «да» и «скорее да, чем нет», «высокий» и «довольно высокий» …): "
                       "у каждого респондента — среди его ответов на вопросы темы со шкалой («затрудняюсь ответить» "
                       "не в счет), затем среднее по респондентам; n — ответивших. Полосы — от 0 до 100 %, "
                       "тонкая черта — 95-процентный интервал по респондентам.</p>");
    out += QStringLiteral("<table class=\"shares\">") + columnHeads(view, QStringLiteral("Тема"));
    // The chart has a column without a title. The replacement looks for the exact text columnHeads
    // wrote, so both strings here must change together or the heads shift against the cells.
    out.replace(QStringLiteral("<th>Тема</th>"), QStringLiteral("<th>Тема</th><th></th>"));
    for (std::size_t k = 0; k < lay.themes.size(); ++k) {
        const themes::Theme &theme = lay.themes[k];
        const QString statements = themeStatements(lay, theme);
        // A theme none of whose pages has a usable scale in this survey is left out whole, chart
        // and figures included.
        if (statements.isEmpty())
            continue;
        // A theme's figure is a ratio over respondents, drawn with its own interval.
        std::vector<const char *> colours;
        // Same order as figures[k], as themeBars gets the two lists side by side.
        for (const ViewColumn &col : view.columns)
            colours.push_back(col.colour);
        const QString chart = themeBars(figures[k], colours);
        out +=
            QStringLiteral("<tbody class=\"theme-block\"><tr><td class=\"label\"><span class=\"theme\">%1</span></td>"
                           "<td class=\"chart\">%2</td>")
                .arg(esc(theme.title), chart);
        for (std::size_t i = 0; i < view.columns.size(); ++i)
            out += themeCell(view, lay, i, k, figures[k][i]);
        // The statements run under the full width: the name and the chart make the 2, the view's
        // columns the rest, so two columns give a span of 4.
        out += QStringLiteral("</tr><tr><td colspan=\"%1\"><ol class=\"statements\">%2</ol></td></tr></tbody>")
                   .arg(view.columns.size() + 2)
                   .arg(statements);
    }
    return out + QStringLiteral("</table></div>\n");
}

// The anchor of a survey's section, for the table of contents.
QString surveyAnchor(int code)
{
    // Both the section's id and the link in the contents come from here, which keeps them equal.
    return QStringLiteral("survey-%1").arg(code);
}

// The class names are those written by the functions here and by the question sections, so a
// rename has to be made on both sides. The "n" that td.share .n::before puts in front of a count
// is taken away again inside table.shares, where cells print either a bare count or their own "n
// =". The print rules keep a theme with its statements, and a question's block, on one sheet where
// they fit.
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

} // namespace

// A short name within the report for htmlEscaped, which is defined further down in the outer
// namespace.
QString esc(const QString &text)
{
    return htmlEscaped(text);
}

QString decimal(double value, int digits)
{
    // QString::number writes a full stop whatever the system's locale, so the one replacement is
    // enough: 3.14159 with 2 digits gives "3,14".
    return QString::number(value, 'f', digits).replace(QLatin1Char('.'), QLatin1Char(','));
}

// "8. Кемерово г." for a territory's number: the name keeps its own full stop.
QString territoryLabel(int number)
{
    const QString name = codes::territoryName(number);
    // A number without a known name stands alone, without a full stop. The number goes in before
    // the name because digits cannot bring a place marker with them.
    return name.isEmpty() ? QString::number(number) : QStringLiteral("%1. %2").arg(number).arg(name);
}

// A territory's name as the heading of its column of figures.
QString territoryColumn(int number)
{
    const QString name = codes::territoryName(number);
    // A bare number would be hard to tell from a figure at the head of a column, so an unknown
    // territory gets a word in front of it.
    return name.isEmpty() ? QStringLiteral("Территория %1").arg(number) : name;
}

// A sentence ends with one full stop, even after a name that ends with one ("Кемерово г.").
QString sentence(const QString &text)
{
    // An empty text comes back as a single full stop.
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

QString periodText(const QDate &first, const QDate &last)
{
    // An invalid first date means that no respondent's date was found, and the last one is then
    // not looked at.
    if (!first.isValid())
        return QStringLiteral("—");
    if (first == last)
        return dateText(first);
    return QStringLiteral("с %1 по %2").arg(dateText(first), dateText(last));
}

// "64,6 %" for 0.64552: a figure rounded once, to its printed digit.
QString shareText(double value)
{
    // Takes a fraction of one, where percentText takes two counts. The no-break space keeps the
    // sign on the figure's line.
    return decimal(100 * value, 1) + QChar(0x00A0) + QLatin1Char('%');
}

QString intervalText(const Interval &i)
{
    // The bounds are fractions of one too. Intervals of mean ranks are on another scale and are
    // written by meanRankCell itself.
    return QStringLiteral("%1–%2").arg(decimal(100 * i.low, 1), decimal(100 * i.high, 1));
}

// The marks of column k for a family of tests: none where the column is not compared or either
// side is under the threshold. A mirrored column reads the other's marks, turned.
std::vector<int> marksOf(const View &view, std::size_t k, int survey, int page, int item, qint64 n, qint64 restN,
                         const std::function<stats::Family()> &make)
{
    const ViewColumn &col = view.columns[k];
    // An empty result is no error: markAt reads it as 0 at any place, so callers need no test of
    // their own. Leaving here also keeps the pair out of the book, so groups that are too small do
    // not add to the number of tests.
    if (!view.book || !col.rest || n < view.few || restN < view.few)
        return {};
    // Two columns set against each other make one comparison seen from two sides. Gathered twice,
    // it would count as two tests and change the correction for all the others.
    if (col.mirror >= 0) {
        // The other column's family, gathered there; this column adds none of its own.
        if (view.book->gathering)
            return {};
        // The key takes the other column's label, with survey, page and item unchanged; the other
        // column must have asked with those same three values for its marks to be found.
        std::vector<int> m =
            view.book->marks(MarkKey{view.columns[std::size_t(col.mirror)].label, survey, page, item}, make);
        // What is higher seen from one side is lower seen from the other: 1, 0, -1 becomes -1, 0,
        // 1.
        for (int &d : m)
            d = -d;
        return m;
    }
    // The label is what tells columns apart in the key, so two columns of one survey with equal
    // labels would ask for the same marks.
    return view.book->marks(MarkKey{col.label, survey, page, item}, make);
}

// A place past the end counts as undecided, which covers the empty lists marksOf returns.
int markAt(const std::vector<int> &marks, std::size_t i)
{
    return i < marks.size() ? marks[i] : 0;
}

// "▲" or "▼" for a decided mark, else empty.
QString markHtml(int direction, const char *up, const char *down)
{
    // Zero stands both for a test that found nothing and for no test at all; the reader sees no
    // difference in the cell.
    if (direction == 0)
        return {};
    return direction > 0
               ? QStringLiteral(" <span class=\"diff up\" title=\"%1\">▲</span>").arg(QString::fromUtf8(up))
               : QStringLiteral(" <span class=\"diff down\" title=\"%1\">▼</span>").arg(QString::fromUtf8(down));
}

QString columnHeads(const View &view, const QString &first, bool withWeighted)
{
    // Callers with a chart column search for this very cell text to insert an empty head after it,
    // so its form is part of what they rely on.
    QString out = QStringLiteral("<tr><th>%1</th>").arg(esc(first));
    for (const ViewColumn &c : view.columns)
        out += QStringLiteral("<th>%1</th>").arg(esc(c.label));
    // The weighted region comes last. A table that asks for this head has to add a weightedCell to
    // each row under the same condition, or its rows end up one cell short.
    if (withWeighted && view.weighted())
        out += QStringLiteral("<th>Регион, взвешено</th>");
    return out + QStringLiteral("</tr>");
}

// The table of contents of a file with several surveys: a link to each one's section.
QString contents(const std::vector<std::pair<int, QString>> &sections)
{
    // With a single survey the list would hold one link to the section right below it.
    if (sections.size() < 2)
        return {};
    QString out = QStringLiteral("<nav class=\"toc\"><h2>Содержание</h2><ol>");
    for (const auto &[code, heading] : sections)
        out += QStringLiteral("<li><a href=\"#%1\">%2</a></li>").arg(surveyAnchor(code), esc(heading));
    return out + QStringLiteral("</ol></nav>\n");
}

// The section of one survey (or of compared surveys) in a view.
QString surveySection(const View &view, const QString &heading, const QString &groupsHtml)
{
    // The view must have at least one column. The first one leads: its survey gives the anchor,
    // the themes and the list of pages, also where several surveys are compared.
    const ViewColumn &lead = view.columns.front();
    const Layout &lay = *lead.t->layout;
    QString out = QStringLiteral("<section class=\"survey\" id=\"%1\"><h2>%2</h2>")
                      .arg(surveyAnchor(lay.info->code), esc(heading));
    QStringList counts;
    QDate first, last;
    for (const ViewColumn &c : view.columns) {
        QString part =
            (view.columns.size() > 1 ? c.label + QStringLiteral(" — ") : QString()) + QString::number(c.t->respondents);
        // With a threshold of 10, a compared column of 7 gets the first note, one of 12 the second
        // and one of 30 neither. A count of 0 gets no note, as the figure speaks for itself.
        // Columns without a rest get none whatever their size.
        if (c.t->respondents > 0 && view.isFew(c, c.t->respondents))
            part += QStringLiteral(" <span class=\"fewnote\">мало ответов</span>");
        else if (view.isSmall(c, c.t->respondents))
            part += QStringLiteral(" <span class=\"fewnote\">меньше 30 ответов</span>");
        counts << part;
        // The period of the figures this section is about (a group's, not the region's beside it).
        if (!c.showTexts)
            continue;
        // The period spans the columns taken together: 2 to 10 March in one and 5 to 13 March in
        // another give 2 to 13 March. Invalid dates, as in an empty tally, are passed over.
        if (c.t->first.isValid() && (!first.isValid() || c.t->first < first))
            first = c.t->first;
        if (c.t->last.isValid() && (!last.isValid() || c.t->last > last))
            last = c.t->last;
    }
    out += QStringLiteral("<p class=\"total\">Респондентов: %1. Период: %2.</p>")
               .arg(counts.join(QStringLiteral("; ")), periodText(first, last));
    qint64 anyone = 0;
    for (const ViewColumn &c : view.columns)
        anyone += c.t->respondents;
    // The section closes early, yet with its heading and id in place, so a link from the contents
    // still finds it. A single column with respondents is enough to go on.
    if (anyone == 0)
        return out + QStringLiteral("<p>По этой анкете ответов нет.</p></section>\n");
    out += groupsHtml;
    out += themeSummary(view, lay);
    out += QStringLiteral("<h3 class=\"answers\">Ответы</h3>\n");
    // The survey's list gives the order of pages, while the layout is looked up by page number,
    // not by position in that list.
    for (const PageInfo &page : lay.info->pages)
        out += pageSection(view, lay.pages[std::size_t(page.page)]);
    return out + QStringLiteral("</section>\n");
}

// The respondents by territory and by age group; link gives the file of a group where there is
// one (territories or age codes, as groupsLinked says).
QString groupsHtml(const Tally &t, const SurveyInfo &info, int few, ReportGroups groupsLinked,
                   const std::function<QString(int)> &link, const std::map<int, Tally> *groups,
                   const std::function<QString(int)> &groupName)
{
    // One vector serves the tables in turn and is cleared before each further one.
    std::vector<std::tuple<QString, qint64, QString>> rows;
    // The link function may be empty, and calling an empty std::function throws, so it is tested
    // first. Territories get links only where the files are split by territory; otherwise a
    // territory's number would be taken for an age code or a school.
    for (const auto &[number, n] : t.byTerritory)
        rows.emplace_back(territoryLabel(number), n,
                          link && groupsLinked == ReportGroups::Territory ? link(number) : QString());
    QString out = QStringLiteral("<h3>По территориям</h3>") + groupTable(rows, t.respondents, few);
    // With one age group the table would merely repeat the total.
    if (info.ageGroups.size() > 1) {
        rows.clear();
        for (const auto &[code, n] : t.byAge) {
            // A code the survey does not name is still shown, by its number, so that its
            // respondents do not drop out of the table unseen.
            const QString label = ageLabel(info, code);
            rows.emplace_back(label.isEmpty() ? QStringLiteral("код %1").arg(code) : label, n,
                              link && groupsLinked == ReportGroups::Age ? link(code) : QString());
        }
        out += QStringLiteral("<h3>По возрастным группам</h3>") + groupTable(rows, t.respondents, few);
    }
    // The last two parameters may be left out by a caller, so both are checked before use.
    if (groupsLinked == ReportGroups::School && groups && groupName) {
        rows.clear();
        // A school's count comes from its own tally, while its share is of all the respondents in
        // t, as in the tables above.
        for (const auto &[number, g] : *groups)
            rows.emplace_back(groupName(number), g.respondents, link ? link(number) : QString());
        if (!rows.empty())
            out += QStringLiteral("<h3>По школам</h3>") + groupTable(rows, t.respondents, few);
    }
    return out;
}

// The region's territories against its themes: a row per territory, a column per theme, each
// territory's figure marked against the rest of the region under the page's rules.
QString territoryOverview(const SurveyCounts &sc, MarkBook &book, int few, ReportGroups groupsLinked,
                          const std::function<QString(int)> &link)
{
    const Layout &lay = *sc.layout;
    // Places of the themes worth a column: those with a favourable-first page and answers in the
    // region. The head, the region's row and each territory's row all go through this one list,
    // which keeps the cells under their titles.
    std::vector<std::size_t> shown;
    for (std::size_t k = 0; k < lay.themes.size(); ++k) {
        bool any = false;
        for (const int p : lay.themes[k].pages)
            any = any || (p >= 1 && std::size_t(p) < lay.pages.size() && lay.pages[std::size_t(p)].favourable);
        if (any && sc.region.themes[k].n > 0)
            shown.push_back(k);
    }
    // With a single territory there would be no rest of the region to set it against.
    if (shown.empty() || sc.territoryThemes.size() < 2)
        return {};
    QString out =
        QStringLiteral("<div class=\"overview\"><h3>Территории и темы</h3><p class=\"basis\">Доля благоприятных "
                       "ответов по темам (как в сводке ниже) на каждой территории; цвет — разница с регионом: "
                       "синее — выше, красное — ниже, насыщеннее — больше (полный цвет — от 15 пунктов). ▲ и ▼ — "
                       "различие с остальной частью региона по тем же правилам, что в вопросах.</p>"
                       "<table class=\"overview\"><tr><th>Территория</th><th>n</th>");
    for (const std::size_t k : shown)
        out += QStringLiteral("<th>%1</th>").arg(esc(lay.themes[k].title));
    out += QStringLiteral("</tr><tr class=\"region\"><td class=\"label\">Регион</td><td class=\"num\">%1</td>")
               .arg(sc.region.respondents);
    for (const std::size_t k : shown)
        out += QStringLiteral("<td class=\"num\">%1</td>").arg(shareText(themeFigure(sc.region.themes[k]).value));
    out += QStringLiteral("</tr>");
    for (const auto &[territory, sums] : sc.territoryThemes) {
        // A territory with theme sums but no entry among the counts is taken as 0 people.
        const auto n = sc.region.byTerritory.find(territory);
        const qint64 people = n == sc.region.byTerritory.end() ? 0 : n->second;
        // This covers the row as a whole; overviewCell checks each theme's respondents again. With
        // a threshold of 10, a territory of 12 people of whom 8 answered a theme keeps its colour
        // there but gets no mark.
        const bool isFew = people < few;
        const QString label = territoryLabel(territory);
        const QString file = link && groupsLinked == ReportGroups::Territory ? link(territory) : QString();
        const QString name = linkedName(label, file);
        out += QStringLiteral("<tr%1><td class=\"label\">").arg(isFew ? QStringLiteral(" class=\"few\"") : QString())
               + name + QStringLiteral("</td><td class=\"num\">%1</td>").arg(people);
        // The sums are indexed by the theme's place in the layout, not by the table's column: if
        // themes 0 and 2 are shown, the second cell reads sums[2].
        for (const std::size_t k : shown)
            out += overviewCell(sc, book, few, label, k, sums[k], isFew);
        out += QStringLiteral("</tr>");
    }
    return out + QStringLiteral("</table></div>\n");
}

// against: what a marked share is set against ("в сравнении с остальной частью региона"); empty:
// no marks. book: the marks of the file, with the number of its tests.
QString notes(const View &view, const QString &against, const MarkBook *book)
{
    QString out = QStringLiteral("<section class=\"notes\"><h2>Как читать отчет</h2><ul class=\"notes\">");
    out += QStringLiteral("<li>Рядом с каждой долей — 95-процентный интервал Уилсона (в таблице и тонкой чертой на "
                          "полосе) и число ответивших.</li>");
    out += QStringLiteral(
        "<li>«Затрудняюсь ответить» показано отдельно, как доля всех ответивших на вопрос; остальные доли "
        "и все сравнения — от ответивших без «затрудняюсь ответить» (как в файле SPSS, где этот ответ "
        "объявлен пропущенным значением: там это «Valid Percent»).</li>");
    if (!against.isEmpty()) {
        // The counts are read as they stand at this call, and without a book the text shows zeros.
        const int tests = book ? book->decided.tests : 0;
        const int selected = book ? book->decided.selected : 0;
        // The number of differences found appears twice in the text, and one arg call fills both
        // places. The last formula gives the level inside a question: with 40 tests and 4 found it
        // is 5 % × 4 / 40 = 0.5 %.
        out +=
            QStringLiteral(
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
        // The lower bound is the view's threshold, but 29 and 30 are written out here and again in
        // View::isSmall and the notes beside the counts, so they have to change together.
        out += QStringLiteral("<li>Группы, где респондентов меньше %1, показаны серым с пометкой «мало ответов» и не "
                              "сравниваются. Группы, где их от %1 до 29, помечены «меньше 30 ответов»: их доли "
                              "неточны, интервалы широки, и отмечаются только большие различия.</li>")
                   .arg(view.few);
    }
    // From here on the notes apply to files without marks as well.
    out += QStringLiteral(
        "<li>Вопрос с одним ответом — одна полоса из частей, вместе 100 %, в порядке шкалы; "
        "«затрудняюсь ответить» — отдельно, серым, после промежутка, в своем масштабе: доля всех ответивших. "
        "Числа на полосе — проценты.</li>");
    out += QStringLiteral("<li>Период — первая и последняя даты, когда респонденты начали заполнять анкету.</li>");
    return out + QStringLiteral("</ul></section>\n");
}

// The title goes in twice, as the window's title and as the heading. Title and style share one arg
// call, so a percent sign in either is not read as a place marker. The body is left open for the
// sections that follow.
QString documentStart(const QString &title)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1</title><style>%2</style></head><body>\n<h1>%1</h1>")
        .arg(esc(title), QString::fromUtf8(Style));
}

} // namespace collect::report

namespace collect {

// Works in one pass over the characters, so the ampersands it writes are not escaped again. Text
// that has already been through it must not come back: "&amp;" would turn into "&amp;amp;".
QString htmlEscaped(const QString &text)
{
    QString out;
    // An eighth more than the input leaves room for some replacements without growing the string;
    // a longer result still fits, at the cost of a new allocation.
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
        // Both kinds of quotes are replaced, so the result can stand inside an attribute as well
        // as between tags.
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
    // Nobody to take a share of: a dash instead of a division by zero.
    if (whole <= 0)
        return QStringLiteral("—");
    // One of 3 gives "33,3 %". The counts are turned into doubles before dividing, since whole
    // numbers would give 0 for any part smaller than the whole.
    return QString::number(100.0 * double(part) / double(whole), 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','))
           + QChar(0x00A0) + QLatin1Char('%');
}

} // namespace collect
