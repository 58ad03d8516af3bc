/*
 * Turns the counts of one question page into HTML, with pageSection as the way in and the other
 * functions as its helpers. It writes heading and base, stops there if nobody answered, and
 * otherwise hands the page to one drawing function by its kind before listing the free texts.
 * Answers are known by their column index c, which reads both the tally's vectors and the layout's
 * table. The drawing functions ask marksOf for marks even while the view is drafting, because that
 * build collects the tests; only charts, cells and texts are skipped then.
 */
#include "collect/ReportCharts.h"
#include "collect/ReportHtml.h"

#include "results/QuestionTable.h"

#include <algorithm>
#include <numeric>

// The section of one question page of the report: its heading and base, then by the kind of
// page a stacked bar per column (one answer), bars per answer (several), mean ranks (ranking)
// or a bar per line (a grid of scales), the table of shares with their intervals and marks,
// and the free texts.
namespace collect::report {
namespace {

// A cell of a share: the percentage, its mark, the interval and the count. compact: the
// interval under the percentage and no count (a grid's cells, whose line gives its n).
QString shareCell(const View &view, const ViewColumn &col, const Share &s, int direction, bool compact = false)
{
    // The draft's text is not needed, only its tests. Callers have to ask for the marks before
    // they get here, or the test would be missing from the book.
    if (view.drafting())
        return {};
    if (s.whole <= 0)
        return QStringLiteral("<td class=\"share none\">—</td>");
    const Interval i = wilsonInterval(s.part, s.whole);
    // Judged by this cell's own base, which may be smaller than the number of people who answered
    // the page.
    const QString few = view.isFew(col, s.whole) ? QStringLiteral(" few") : QString();
    if (compact)
        return QStringLiteral(
                   "<td class=\"share compact%1\"><span class=\"pct\">%2</span>%3<br><span class=\"ci\">%4</span></td>")
            .arg(few, percentText(s.part, s.whole), markHtml(direction), intervalText(i));
    // The count printed is of those who gave this answer; the number they are a share of stands in
    // the line under the question.
    return QStringLiteral("<td class=\"share%1\"><span class=\"pct\">%2</span>%3 <span class=\"ci\">%4</span> "
                          "<span class=\"n\">%5</span></td>")
        .arg(few, percentText(s.part, s.whole), markHtml(direction), intervalText(i))
        .arg(s.part);
}

QString questionHeading(const PageInfo &page, const std::vector<const PageInfo *> &others,
                        const std::vector<QString> &labels)
{
    // A page without a label of its own is named by its number, so the heading is not left empty.
    const QString h = page.label.isEmpty() ? QStringLiteral("Страница %1").arg(page.page)
                                           : QStringLiteral("Вопрос %1").arg(page.label);
    QString out = QStringLiteral("<h3>%1</h3>").arg(esc(h));
    // Compared surveys often ask the same thing in the same words, and the text is then printed
    // once. A single different wording brings out the text of each survey with its name in front.
    bool differ = false;
    for (const PageInfo *o : others)
        differ = differ || o->text != page.text;
    if (!differ) {
        out += QStringLiteral("<p class=\"question\">%1</p>").arg(esc(page.text));
    } else {
        // The first label belongs to page and label i + 1 to others[i], so labels must be exactly
        // one longer than others, as pageSection builds them.
        out += QStringLiteral("<p class=\"question\"><span class=\"who\">%1:</span> %2</p>")
                   .arg(esc(labels[0]), esc(page.text));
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
        // The notes here go by those who answered this question, not by all respondents. With a
        // threshold of 10, a compared group of 25 people of whom 8 answered is noted as under 30
        // in the survey's heading and as having few answers here.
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
    // Only a single-choice page with such an answer has two bases, so only there does the line
    // explain both.
    return QStringLiteral("<p class=\"basis\">Ответили на вопрос: %1. %2</p>")
        .arg(parts.join(QStringLiteral("; ")),
             pl.dontKnow >= 0 && pl.page->kind == kind::SingleChoice
                 ? QStringLiteral("Проценты — от ответивших без «затрудняюсь ответить»; доля «затрудняюсь ответить» — "
                                  "от всех ответивших.")
                 : QStringLiteral("Проценты — от ответивших."));
}

// The region's weighted share of an answer, in its cell.
QString weightedCell(const View &view, int page, int c, const std::vector<int> *base)
{
    // Follows the pointer to the territories unchecked, so it may be called only where
    // view.weighted() holds. The base has to match that of the plain cells in the same row:
    // singleChoice passes its answers without «затрудняюсь ответить», while the last row there and
    // multipleChoice pass null.
    const WeightedShare s = weightedShare(*view.territories, view.weights, page, c, base);
    if (s.whole <= 0)
        return QStringLiteral("<td class=\"share weighted none\">—</td>");
    // The interval is worked out for the weighted share; the one used for plain counts does not
    // fit weighted figures.
    return QStringLiteral(
               "<td class=\"share weighted\"><span class=\"pct\">%1 %</span> <span class=\"ci\">%2</span></td>")
        .arg(decimal(100 * s.value(), 1), intervalText(weightedInterval(s)));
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
    // Answers covered by the listed texts. The total may be larger, and the surplus then has no
    // text to show.
    qint64 listed = 0;
    for (auto it = col.t->texts[c].cbegin(); it != col.t->texts[c].cend(); ++it) {
        texts.emplace_back(it->shown(), it->count);
        listed += it->count;
    }
    // Equal counts are ordered by text, so the list comes out the same whatever order the
    // container gives.
    std::sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // A colon at the end of the row's text is dropped, because the heading puts its own after the
    // brackets.
    QString label = rowText.trimmed();
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    // Answers without a listed text count as one more different text: 50 answers, of which 48 fall
    // into 30 texts, are announced as 31 different ones.
    QString out =
        QStringLiteral("<div class=\"texts\"><p class=\"texts-head\">%1%2 (ответов: %3, разных: %4):</p><ul>")
            .arg(view.columns.size() > 1 ? esc(sentence(col.label)) + QLatin1Char(' ') : QString(), esc(label))
            .arg(total)
            .arg(texts.size() + (total > listed ? 1 : 0));
    qint64 shownCount = 0;
    std::size_t shown = 0;
    // The limit is on different texts, not on answers, and since the most frequent come first it
    // is the rare ones that are cut.
    for (; shown < texts.size() && int(shown) < view.textLimit; ++shown) {
        // A count of 1 is not printed, as most readers will take a bare line for one answer.
        out += QStringLiteral("<li>%1%2</li>")
                   .arg(esc(texts[shown].first),
                        texts[shown].second > 1
                            ? QStringLiteral(" <span class=\"count\">(%1)</span>").arg(texts[shown].second)
                            : QString());
        shownCount += texts[shown].second;
    }
    out += QStringLiteral("</ul>");
    // What the list left out, with the surplus again as one text. In the example above, a limit of
    // 20 texts that cover 35 answers leaves 15 more answers and 30 - 20 + 1 = 11 different texts.
    if (total > shownCount)
        out += QStringLiteral("<p class=\"more\">и еще %1 (разных: %2)</p>")
                   .arg(total - shownCount)
                   .arg(texts.size() - shown + (total > listed ? 1 : 0));
    return out + QStringLiteral("</div>");
}

// The base is all who answered the page, «затрудняюсь ответить» included. That is why singleChoice
// uses it for that one answer and builds its other shares itself.
Share optionShare(const Tally &t, int page, int c)
{
    return Share{t.marked[std::size_t(c)], t.pageAnswered[std::size_t(page)]};
}

// Without a rest the share is empty, and marksOf turns such a column away before the numbers are
// used.
Share restShare(const ViewColumn &col, int page, int c)
{
    return col.rest ? optionShare(*col.rest, page, c) : Share{};
}

// The index has a meaning only within one survey's table, so lay must be the layout of the survey
// whose text is wanted.
QString rowLabel(const Layout &lay, int c)
{
    return lay.table.columns()[std::size_t(c)].row->text;
}

// A question's answers as counted for column k: its count of each answer in order (without
// «затрудняюсь ответить»), and the rest's.
std::vector<qint64> countsOf(const Tally &t, const std::vector<int> &columns)
{
    // Keeps the order of the given columns. The marks of a question come back in the order of its
    // counts, so place i here, in the marks and in the table's rows is the same answer.
    std::vector<qint64> out;
    for (const int c : columns)
        out.push_back(t.marked[std::size_t(c)]);
    return out;
}

// The starting value is a qint64 on purpose: std::accumulate adds in the type of that value, and a
// plain 0 would add in int.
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
    // One list per column, filled while the bars are drawn and read again in the table below, so
    // each column's question is asked for once. A column without a rest keeps an empty list.
    std::vector<std::vector<int>> marks(view.columns.size());
    for (std::size_t k = 0; k < view.columns.size(); ++k) {
        const ViewColumn &col = view.columns[k];
        const std::vector<qint64> counts = countsOf(*col.t, order);
        const qint64 answered = col.t->pageAnswered[std::size_t(page)];
        const qint64 dkCount = dk ? col.t->marked[std::size_t(pl.dontKnow)] : 0;
        if (col.rest) {
            const std::vector<qint64> rest = countsOf(*col.rest, order);
            // The question is one family with a mark per answer, hence item 0. The threshold is
            // applied to the answers without «затрудняюсь ответить»: with a threshold of 10, a
            // group with 12 answers of which 4 are such has 8 left and is not compared, although
            // its bar is not greyed.
            marks[k] = marksOf(view, k, lay.info->code, page, 0, total(counts), total(rest),
                               [&] { return stats::questionFamily(counts, rest); });
        }
        out +=
            QStringLiteral("<tr%1><td class=\"who\">%2</td><td>%3</td><td class=\"num\">n = %4</td></tr>")
                .arg(view.isFew(col, answered) ? QStringLiteral(" class=\"few\"") : QString(),
                     esc(view.columns.size() > 1 ? col.label : QStringLiteral("Все")),
                     view.drafting() ? QString() : stackedBar(counts, total(counts), dk, dkCount, answered, pl.ordered))
                .arg(answered);
    }
    out += QStringLiteral("</table>");
    // The order of the bar's parts, with «затрудняюсь ответить» last; the legend has only the
    // place in this list to go by.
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
            // The base leaves out «затрудняюсь ответить», so the column adds up to 100 % before
            // rounding. Of 50 who answered, 10 chose it and 20 said yes: yes is 20 of 40, which is
            // 50 %.
            const qint64 valid = total(countsOf(*col.t, order));
            out += shareCell(view, col, Share{col.t->marked[std::size_t(c)], valid}, markAt(marks[k], i));
        }
        // The same answers serve as the base here, so the weighted share can be compared with the
        // plain ones to its left.
        if (view.weighted())
            out += weightedCell(view, page, c, &order);
        out += QStringLiteral("</tr>");
    }
    if (dk) {
        out += QStringLiteral(
                   "<tr class=\"dk\"><td class=\"label\">%1 <span class=\"basis\">(от всех ответивших)</span></td>")
                   .arg(esc(rowLabel(lay, pl.dontKnow)));
        // Its share is of all who answered, 10 of 50 or 20 % in the same example. It is not part
        // of the tested family, so it gets no mark.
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
    // Kept apart from the scale: the line under the table names the largest share itself, while
    // the scale reaches to the top of an interval.
    Share largestShare;
    for (const int c : pl.options)
        for (const ViewColumn &col : view.columns) {
            const Share s = optionShare(*col.t, page, c);
            // A column nobody answered in has no interval to measure and does not affect the
            // scale.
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
        // A bar turns grey by the number who answered the page, the same base its share has.
        for (const ViewColumn &col : view.columns)
            bars.emplace_back(optionShare(*col.t, page, c),
                              view.isFew(col, col.t->pageAnswered[std::size_t(page)]) ? FewColour : col.colour);
        out += QStringLiteral("<tr><td class=\"label\">%1</td><td class=\"chart\">%2</td>")
                   .arg(esc(rowLabel(lay, c)), view.drafting() ? QString() : shareBars(bars, largest));
        for (std::size_t k = 0; k < view.columns.size(); ++k) {
            const ViewColumn &col = view.columns[k];
            const Share s = optionShare(*col.t, page, c);
            const Share r = restShare(col, page, c);
            // Answers that can be ticked together do not form one distribution, so each is tested
            // as its own yes or no, with its column index as the item. The family has a single
            // test, read at place 0.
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
    // With one option there is no sum that could puzzle the reader.
    if (pl.options.size() > 1)
        out += QStringLiteral(
            "<p class=\"basis\">Можно было отметить несколько ответов: сумма процентов может быть больше 100.</p>");
    return out;
}

// The cell of a mean rank for column k, marked against the rest's.
QString meanRankCell(const View &view, std::size_t k, const Layout &lay, int page, int c, const MeanFigure &m)
{
    const ViewColumn &col = view.columns[k];
    // Nobody ranked this item in the column, so there is no mean and no test.
    if (m.n == 0)
        return QStringLiteral("<td class=\"share none\">—</td>");
    QString diff;
    if (col.rest) {
        const std::size_t i = std::size_t(c);
        // A count, a sum and a sum of squares are all that the mean and its interval need, so
        // single ranks do not have to be kept.
        const MeanFigure r = meanFigure(col.rest->marked[i], col.rest->sum[i], col.rest->sumSq[i]);
        const std::vector<int> mk =
            marksOf(view, k, lay.info->code, page, c, m.n, r.n, [&] { return meanRankFamily(m, r); });
        // The usual words about higher and lower would mislead here: rank 1 is the most important
        // place, so the arrows speak of importance instead of the size of the number.
        diff = markHtml(markAt(mk, 0), "значимее, чем у остальных", "менее значимо, чем у остальных");
    }
    return QStringLiteral("<td class=\"share%1\"><span class=\"pct\">%2</span>%3 <span class=\"ci\">%4–%5</span> "
                          "<span class=\"n\">%6</span></td>")
        .arg(view.isFew(col, m.n) ? QStringLiteral(" few") : QString(), decimal(m.mean, 2), diff,
             decimal(m.interval.low, 2), decimal(m.interval.high, 2))
        .arg(m.n);
}

QString ranking(const View &view, const PageLayout &pl, const Layout &lay)
{
    // Also the worst possible rank. It may be 0 if the scale has no items, and std::clamp must not
    // get an upper bound below its lower one, hence the std::max with 1 further down.
    const int n = int(pl.page->scaleItems.size());
    std::vector<int> order;
    // Options whose row is of another kind have no rank of their own to show and get no line.
    for (const int c : pl.options)
        if (lay.table.columns()[std::size_t(c)].row->kind == results::RowShape::List)
            order.push_back(c);
    // The first column alone decides the order, because all columns share the same rows; the
    // others may well not run in ascending order.
    const Tally &lead = *view.columns.front().t;
    auto mean = [&](int c) {
        const qint64 m = lead.marked[std::size_t(c)];
        // An item nobody ranked gets a mean far beyond any rank and so sinks to the end instead of
        // dividing by zero.
        return m > 0 ? double(lead.sum[std::size_t(c)]) / double(m) : 1e9;
    };
    // Items with equal means stay in the questionnaire's order. A sum of 30 over 15 people is 2.0
    // and comes before 45 over 18, which is 2.5.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return mean(a) < mean(b); });
    QString out =
        QStringLiteral("<p class=\"basis\">Пункты — по среднему рангу%1, первым самое значимое. "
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
            // The normal interval can run past the ends of the scale: among 5 items, 0.8 to 2.1 is
            // cut to 1.0 to 2.1, while the mean stays as it is.
            MeanFigure m = meanFigure(col.t->marked[i], col.t->sum[i], col.t->sumSq[i]);
            // A mean rank lies between 1 and the number of items, and so does its interval.
            m.interval = {std::clamp(m.interval.low, 1.0, double(std::max(n, 1))),
                          std::clamp(m.interval.high, 1.0, double(std::max(n, 1)))};
            dots.emplace_back(m, view.isFew(col, m.n) ? FewColour : col.colour);
        }
        out += QStringLiteral("<tr><td class=\"label\">%1</td><td class=\"chart\">%2</td>")
                   .arg(esc(rowLabel(lay, c)), view.drafting() ? QString() : rankDots(dots, n));
        // Takes the figures prepared for the chart, so the numbers show the same cut interval as
        // the line drawn beside them. Place k in dots is column k of the view.
        for (std::size_t k = 0; k < view.columns.size(); ++k)
            out += meanRankCell(view, k, lay, pl.page->page, c, dots[k].first);
        out += QStringLiteral("</tr>");
    }
    return out + QStringLiteral("</table>");
}

// The items of a grid's scale: the answers in their order, «затрудняюсь ответить» apart.
struct GridScale
{
    std::vector<int> order;      // the items without «затрудняюсь ответить»
    int dkItem = -1;             // «затрудняюсь ответить», or -1
    std::vector<QString> labels; // the order's, then «затрудняюсь ответить»'s
};

GridScale gridScale(const QStringList &items)
{
    GridScale s;
    // Stops at the first match; a second item of that kind would stay among the ordinary answers.
    for (qsizetype i = 0; i < items.size() && s.dkItem < 0; ++i)
        if (isDontKnow(items.at(i)))
            s.dkItem = int(i);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (int(i) != s.dkItem)
            s.order.push_back(int(i));
    // Three items of which the last is «затрудняюсь ответить» give order 0, 1, dkItem 2 and three
    // labels. If it stands in the middle of the scale, its label still moves to the end, where the
    // bars draw it.
    for (const int i : s.order)
        s.labels.push_back(items.at(i));
    if (s.dkItem >= 0)
        s.labels.push_back(items.at(s.dkItem));
    return s;
}

// One line of a grid: its stacked bar per column (into bars) and its shares per column (into
// shares), marked against the rest's.
void gridLine(const View &view, const PageLayout &pl, const Layout &lay, int c, const GridScale &scale, QString &bars,
              QString &shares)
{
    const std::vector<int> &order = scale.order;
    const int dkItem = scale.dkItem;
    const bool dk = dkItem >= 0;
    const std::size_t ci = std::size_t(c);
    // The label is written once and spans a row per column of the view, so exactly that many rows
    // have to follow.
    bars += QStringLiteral("<tr><td class=\"label\" rowspan=\"%1\">%2</td>")
                .arg(view.columns.size())
                .arg(esc(rowLabel(lay, c)));
    bool firstCol = true;
    auto countsIn = [&](const Tally &t) {
        std::vector<qint64> counts;
        // A line's counts are stored one place further on than the scale's items: item 0 is in
        // slot 1, and «затрудняюсь ответить» follows the same rule below.
        for (const int i : order)
            counts.push_back(t.items[ci][std::size_t(i + 1)]);
        return counts;
    };
    for (std::size_t k = 0; k < view.columns.size(); ++k) {
        const ViewColumn &col = view.columns[k];
        const std::vector<qint64> counts = countsIn(*col.t);
        // Two bases, as in a single choice. Of 30 who rated the line, 5 chose «затрудняюсь
        // ответить» and 10 the first answer: that answer is 10 of 25, or 40 %, and the 5 are 5 of
        // 30, or 16.7 %.
        const qint64 rated = col.t->marked[ci];
        const qint64 valid = total(counts);
        const qint64 dkCount = dk ? col.t->items[ci][std::size_t(dkItem + 1)] : 0;
        std::vector<int> marks;
        if (col.rest) {
            const std::vector<qint64> rest = countsIn(*col.rest);
            // Each line is a question of its own, so its column index is the item in the key; with
            // a shared item the lines would read each other's marks.
            marks = marksOf(view, k, lay.info->code, pl.page->page, c, valid, total(rest),
                            [&] { return stats::questionFamily(counts, rest); });
        }
        // The first row was opened together with the label above; the later ones need a start of
        // their own.
        if (!firstCol)
            bars += QStringLiteral("<tr>");
        bars += QStringLiteral("%1<td>%2</td><td class=\"num%3\">n = %4</td></tr>")
                    .arg(view.columns.size() > 1 ? QStringLiteral("<td class=\"who\">%1</td>").arg(esc(col.label))
                                                 : QString(),
                         view.drafting() ? QString() : stackedBar(counts, valid, dk, dkCount, rated, true),
                         view.isFew(col, rated) ? QStringLiteral(" few") : QString())
                    .arg(rated);
        // Here the row is opened each time, and the spanning label goes into the first one only. A
        // single column needs no name beside its figures.
        shares += QStringLiteral("<tr>%1%2")
                      .arg(firstCol ? QStringLiteral("<td class=\"label\" rowspan=\"%1\">%2</td>")
                                          .arg(view.columns.size())
                                          .arg(esc(rowLabel(lay, c)))
                                    : QString(),
                           view.columns.size() > 1 ? QStringLiteral("<td class=\"who\">%1</td>").arg(esc(col.label))
                                                   : QString());
        for (std::size_t i = 0; i < order.size(); ++i)
            shares += shareCell(view, col, Share{counts[i], valid}, markAt(marks, i), true);
        // Comes after the others, like its label in the head, and is not tested.
        if (dk)
            shares += shareCell(view, col, Share{dkCount, rated}, 0, true);
        shares += QStringLiteral("</tr>");
        firstCol = false;
    }
}

QString grid(const View &view, const PageLayout &pl, const Layout &lay)
{
    const GridScale scale = gridScale(pl.page->scaleItems);
    const bool dk = scale.dkItem >= 0;
    QString out = legend(scale.labels, dk, true);
    out += QStringLiteral("<table class=\"stacks grid\">");
    // Each line adds to both tables at once, so the second one grows in its own string until the
    // first is closed. The empty head stands over the columns' names, which are there only when
    // there are several.
    QString shares = QStringLiteral("<table class=\"shares grid\"><tr><th>Строка</th>%1")
                         .arg(view.columns.size() > 1 ? QStringLiteral("<th></th>") : QString());
    // The labels come in the order in which gridLine writes its cells.
    for (const QString &l : scale.labels)
        shares += QStringLiteral("<th>%1</th>").arg(esc(l));
    shares += QStringLiteral("</tr>");
    for (const int c : pl.options)
        if (lay.table.columns()[std::size_t(c)].row->kind == results::RowShape::List)
            gridLine(view, pl, lay, c, scale, out, shares);
    out += QStringLiteral("</table><p class=\"basis\">Одна полоса на строку; проценты — от оценивших строку (n)%1, "
                          "под ними — 95-процентный интервал.</p>")
               .arg(dk ? QStringLiteral(" без «затрудняюсь ответить», а «затрудняюсь ответить» — от всех оценивших")
                       : QString());
    return out + shares + QStringLiteral("</table>");
}

} // namespace

QString pageSection(const View &view, const PageLayout &pl)
{
    // The first column must exist, and its layout settles which options are drawn and in what
    // order for all the columns.
    const Layout &lay = *view.columns.front().t->layout;
    const PageInfo &page = *pl.page;
    std::vector<const PageInfo *> others;
    std::vector<QString> labels{view.columns.front().label};
    for (std::size_t k = 1; k < view.columns.size(); ++k) {
        // A region beside its territory uses the same layout and has no wording of its own to add.
        // Compared surveys are matched by page number, so the other survey must have a page under
        // this number.
        if (view.columns[k].layout && view.columns[k].layout != &lay) {
            others.push_back(view.columns[k].layout->pages[std::size_t(page.page)].page);
            labels.push_back(view.columns[k].label);
        }
    }
    QString out = QStringLiteral("<div class=\"page\">") + questionHeading(page, others, labels);
    out += basisLine(view, pl);
    // Summed over the columns: one column with answers is enough to draw the question, and the
    // empty ones show dashes. When the sum is 0 the function leaves before any test is asked for.
    qint64 answered = 0;
    for (const ViewColumn &col : view.columns)
        answered += col.t->pageAnswered[std::size_t(page.page)];
    if (answered == 0)
        return out + QStringLiteral("<p class=\"basis\">Ответов нет.</p></div>\n");
    // Without options there is nothing to count, as on a page of free text alone, and just the
    // texts below are written.
    if (!pl.options.empty()) {
        // Kinds not named here are drawn as multiple choice, where each option stands by itself
        // and no scale is assumed.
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
            // The texts are found by the same index in each tally, but a compared survey may word
            // the row differently, so the label comes from its own layout.
            const Layout &own = col.layout ? *col.layout : lay;
            // Free texts bring no tests, so a draft can leave them out without changing what is
            // gathered.
            if (!view.drafting())
                out += textList(view, col, std::size_t(c), rowLabel(own, c));
        }
    }
    return out + QStringLiteral("</div>\n");
}

} // namespace collect::report
