#include "collect/Report.h"

#include "collect/ExportSupport.h"
#include "collect/SurveyInfo.h"
#include "collect/WideTable.h"

#include "runner/QuestionTable.h"
#include "setup/StartRules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <map>

namespace collect {
namespace {

using namespace exportsupport;

constexpr int BarWidth = 220;
constexpr int BarHeight = 14;

QString esc(const QString &text)
{
    return htmlEscaped(text);
}

// One horizontal bar, its length the share of the whole.
QString bar(double share, const char *colour = "#3b6ea5")
{
    const int w = std::clamp(int(share * BarWidth + 0.5), share > 0 ? 1 : 0, BarWidth);
    return QStringLiteral("<svg class=\"bar\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" aria-hidden=\"true\">"
                          "<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#eceff3\"/>"
                          "<rect x=\"0\" y=\"0\" width=\"%3\" height=\"%2\" fill=\"%4\"/></svg>")
        .arg(BarWidth)
        .arg(BarHeight)
        .arg(w)
        .arg(QLatin1String(colour));
}

// Every table of bars has the same columns, so the bars of a page line up.
QString tableStart()
{
    return QStringLiteral("<table class=\"bars\"><colgroup><col class=\"c-label\"><col class=\"c-chart\">"
                          "<col class=\"c-num\"><col class=\"c-pct\"></colgroup>");
}

// A table of bars: label, bar, count and percentage of the base.
struct BarRow
{
    QString label;
    qint64 count = 0;
};

QString barTable(const std::vector<BarRow> &rows, qint64 base)
{
    QString out = tableStart();
    for (const BarRow &r : rows) {
        out += QStringLiteral("<tr><td class=\"label\">%1</td><td class=\"chart\">%2</td>"
                              "<td class=\"num\">%3</td><td class=\"pct\">%4</td></tr>")
                   .arg(esc(r.label), bar(base > 0 ? double(r.count) / double(base) : 0.0))
                   .arg(r.count)
                   .arg(percentText(r.count, base));
    }
    out += QStringLiteral("</table>");
    return out;
}

QString numberText(double value)
{
    return QString::number(value, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
}

// What is counted while the respondents stream past.
struct Tally
{
    explicit Tally(const SurveyInfo &info) : table(info)
    {
        const std::size_t n = table.columns().size();
        marked.assign(n, 0);
        sum.assign(n, 0);
        items.resize(n);
        texts.resize(n);
        textCount.assign(n, 0);
        for (std::size_t c = 0; c < n; ++c) {
            const Column &col = table.columns()[c];
            if (col.kind == Column::Answer && col.row->kind == results::RowShape::List)
                items[c].assign(std::size_t(col.page->scaleItems.size()) + 1, 0);
        }
        pageAnswered.assign(info.pages.size() + 1, 0);
    }

    WideTable table;
    qint64 respondents = 0;
    std::map<int, qint64> byTerritory;
    std::map<int, qint64> byAge;
    std::vector<qint64> pageAnswered;       // respondents with a line on the page
    std::vector<qint64> marked;             // per column: respondents with a value
    std::vector<qint64> sum;                // list columns: sum of positions
    std::vector<std::vector<qint64>> items; // list columns: respondents per position
    std::vector<QStringList> texts;         // free-text columns, up to the limit
    std::vector<qint64> textCount;
};

void count(Tally &t, const StoredRespondent &r, const std::vector<results::Answer> &answers, int textLimit)
{
    ++t.respondents;
    ++t.byTerritory[r.territory];
    ++t.byAge[r.ageCode];
    int lastPage = 0;
    for (const results::Answer &a : answers) {
        const int c = t.table.columnOf(a.page, a.row);
        if (c < 0)
            continue;
        if (a.page != lastPage) {
            ++t.pageAnswered[std::size_t(a.page)];
            lastPage = a.page;
        }
        const std::size_t i = std::size_t(c);
        ++t.marked[i];
        const RowInfo &row = *t.table.columns()[i].row;
        if (row.kind == results::RowShape::List) {
            bool ok = false;
            const int v = a.value.toInt(&ok);
            if (ok && v >= 1 && std::size_t(v) < t.items[i].size()) {
                ++t.items[i][std::size_t(v)];
                t.sum[i] += v;
            }
        } else if (row.kind == results::RowShape::FreeText) {
            const QString text = a.value.trimmed();
            if (text.isEmpty())
                continue;
            ++t.textCount[i];
            if (t.texts[i].size() < textLimit)
                t.texts[i] << text;
        }
    }
}

QString questionHeading(const PageInfo &page)
{
    QString h = page.label.isEmpty() ? QStringLiteral("Страница %1").arg(page.page)
                                     : QStringLiteral("Вопрос %1").arg(page.label);
    return QStringLiteral("<h3>%1</h3><p class=\"question\">%2</p>%3")
        .arg(esc(h), esc(page.text),
             page.comment.isEmpty() ? QString() : QStringLiteral("<p class=\"comment\">%1</p>").arg(esc(page.comment)));
}

QString freeTexts(const Tally &t, std::size_t c, const QString &rowText)
{
    if (t.textCount[c] == 0)
        return {};
    QString out = QStringLiteral("<div class=\"texts\"><p class=\"texts-head\">Ответы «%1» (%2):</p><ul>")
                      .arg(esc(rowText))
                      .arg(t.textCount[c]);
    for (const QString &text : t.texts[c])
        out += QStringLiteral("<li>%1</li>").arg(esc(text));
    out += QStringLiteral("</ul>");
    const qint64 more = t.textCount[c] - t.texts[c].size();
    if (more > 0)
        out += QStringLiteral("<p class=\"more\">и ещё %1</p>").arg(more);
    out += QStringLiteral("</div>");
    return out;
}

QString basis(qint64 answered, qint64 respondents)
{
    return QStringLiteral(
               "<p class=\"basis\">Ответили на вопрос: %1 из %2 (%3). Проценты — от ответивших на вопрос.</p>")
        .arg(answered)
        .arg(respondents)
        .arg(percentText(answered, respondents));
}

QString pageSection(const Tally &t, const PageInfo &page)
{
    QString out = QStringLiteral("<div class=\"page\">") + questionHeading(page);
    const qint64 answered = t.pageAnswered[std::size_t(page.page)];
    std::vector<std::size_t> cols;
    for (const RowInfo &row : page.rows)
        cols.push_back(std::size_t(t.table.columnOf(page.page, row.row)));

    if (page.kind == kind::Ranking) {
        out += basis(answered, t.respondents);
        out += QStringLiteral("<p class=\"basis\">Средний ранг: 1 — самое значимое, %1 — наименее значимое.</p>")
                   .arg(page.scaleItems.size());
        out += tableStart();
        for (const std::size_t c : cols) {
            const RowInfo &row = *t.table.columns()[c].row;
            if (row.kind != results::RowShape::List)
                continue;
            const qint64 n = t.marked[c];
            const double mean = n > 0 ? double(t.sum[c]) / double(n) : 0.0;
            const double scale = std::max<double>(1.0, double(page.scaleItems.size()));
            out += QStringLiteral("<tr><td class=\"label\">%1</td><td class=\"chart\">%2</td>"
                                  "<td class=\"num\">%3</td><td class=\"pct\">оценок: %4</td></tr>")
                       .arg(esc(row.text), bar(n > 0 ? mean / scale : 0.0, "#7a5ea8"),
                            n > 0 ? numberText(mean) : QStringLiteral("—"))
                       .arg(n);
        }
        out += QStringLiteral("</table>");
    } else if (page.kind == kind::ScaleRows) {
        out += basis(answered, t.respondents);
        for (const std::size_t c : cols) {
            const RowInfo &row = *t.table.columns()[c].row;
            if (row.kind != results::RowShape::List)
                continue;
            std::vector<BarRow> rows;
            for (qsizetype i = 0; i < page.scaleItems.size(); ++i)
                rows.push_back(BarRow{page.scaleItems.at(i), t.items[c][std::size_t(i + 1)]});
            out +=
                QStringLiteral(
                    "<div class=\"line\"><p class=\"line-head\">%1 <span class=\"basis\">(оценили: %2; проценты — от оценивших эту строку)</span></p>")
                    .arg(esc(row.text))
                    .arg(t.marked[c]);
            out += barTable(rows, t.marked[c]) + QStringLiteral("</div>");
        }
    } else {
        out += basis(answered, t.respondents);
        std::vector<BarRow> rows;
        for (const std::size_t c : cols)
            rows.push_back(BarRow{t.table.columns()[c].row->text, t.marked[c]});
        out += barTable(rows, answered);
        if (page.kind == kind::MultipleChoice || page.kind == kind::PairedFollowUp)
            out += QStringLiteral(
                "<p class=\"basis\">Можно было отметить несколько ответов: сумма процентов может быть больше 100.</p>");
    }
    for (const std::size_t c : cols) {
        const RowInfo &row = *t.table.columns()[c].row;
        if (row.kind == results::RowShape::FreeText)
            out += freeTexts(t, c, row.text);
    }
    out += QStringLiteral("</div>\n");
    return out;
}

QString surveySection(const Tally &t, const SurveyInfo &info)
{
    QString out = QStringLiteral("<section class=\"survey\"><h2>%1</h2>").arg(esc(surveyTitle(info)));
    out += QStringLiteral("<p class=\"total\">Анкет: %1</p>").arg(t.respondents);
    if (t.respondents == 0)
        return out + QStringLiteral("<p>По этой анкете ответов нет.</p></section>\n");

    std::vector<BarRow> rows;
    for (const auto &[number, n] : t.byTerritory) {
        const QString name = start::territoryName(number);
        rows.push_back(
            BarRow{name.isEmpty() ? QString::number(number) : QStringLiteral("%1. %2").arg(number).arg(name), n});
    }
    out += QStringLiteral("<h3>По территориям</h3><p class=\"basis\">Проценты — от всех анкет (%1).</p>")
               .arg(t.respondents);
    out += barTable(rows, t.respondents);

    if (info.ageGroups.size() > 1) {
        rows.clear();
        for (const auto &[code, n] : t.byAge) {
            const QString label = ageLabel(info, code);
            rows.push_back(BarRow{label.isEmpty() ? QStringLiteral("код %1").arg(code) : label, n});
        }
        out += QStringLiteral("<h3>По возрастным группам</h3><p class=\"basis\">Проценты — от всех анкет (%1).</p>")
                   .arg(t.respondents);
        out += barTable(rows, t.respondents);
    }
    out += QStringLiteral("<h3 class=\"answers\">Ответы</h3>\n");
    for (const PageInfo &page : info.pages)
        out += pageSection(t, page);
    out += QStringLiteral("</section>\n");
    return out;
}

const char *const Style = R"(
body { font-family: "DejaVu Sans", "Segoe UI", Arial, sans-serif; font-size: 11pt; color: #222; margin: 2em auto; max-width: 60em; padding: 0 1em; }
h1 { font-size: 18pt; margin-bottom: 0.2em; }
h2 { font-size: 15pt; border-bottom: 2px solid #3b6ea5; padding-bottom: 0.2em; margin-top: 2em; }
h3 { font-size: 12pt; margin: 1.2em 0 0.3em; }
p { margin: 0.3em 0; }
.meta, .basis, .comment, .more { color: #555; font-size: 9.5pt; }
.question { font-weight: bold; }
table.bars { border-collapse: collapse; margin: 0.3em 0 0.6em; width: 100%; table-layout: fixed; }
col.c-chart { width: 236px; } col.c-num { width: 4.5em; } col.c-pct { width: 6.5em; }
table.bars td { padding: 1px 6px; vertical-align: middle; }
td.label { overflow-wrap: anywhere; }
td.num, td.pct { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
svg.bar { display: block; }
.line { margin-left: 1em; }
.line-head { margin-top: 0.6em; }
.texts ul { margin: 0.2em 0 0.6em; padding-left: 1.4em; }
.texts li { margin: 0.1em 0; white-space: pre-wrap; overflow-wrap: anywhere; }
.page { break-inside: auto; }
@media print {
  body { margin: 0; max-width: none; font-size: 10pt; }
  section.survey { break-before: page; page-break-before: always; }
  section.survey:first-of-type { break-before: auto; page-break-before: auto; }
  h2, h3 { break-after: avoid; page-break-after: avoid; }
  table.bars tr { break-inside: avoid; page-break-inside: avoid; }
  svg.bar rect { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
}
)";

} // namespace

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

bool writeReport(Store &store, const ReportOptions &options, const QString &path, QString *error)
{
    std::vector<int> codes;
    qint64 total = 0;
    if (!exportedSurveys(store, options.selection, codes, error)
        || !countRespondents(store, codes, options.selection, total, error))
        return false;
    const QString part = partName(path);
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = fileError(part, file.errorString());
        return false;
    }
    auto fail = [&](const QString &reason) {
        file.close();
        QFile::remove(part);
        if (error)
            *error = reason;
        return false;
    };

    QString head = QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                  "<title>Результаты анкетирования</title><style>%1</style></head><body>\n")
                       .arg(QString::fromUtf8(Style));
    head += QStringLiteral("<h1>Результаты анкетирования</h1>");
    head += QStringLiteral("<p class=\"meta\">База: %1. Отчёт составлен %2.</p>")
                .arg(esc(store.displayLocation()),
                     QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    if (options.selection.territory > 0) {
        head += QStringLiteral("<p class=\"meta\">Только территория %1. %2.</p>")
                    .arg(options.selection.territory)
                    .arg(esc(start::territoryName(options.selection.territory)));
    }
    head += QStringLiteral("<p class=\"meta\">Всего анкет: %1.</p>\n").arg(total);
    if (codes.empty())
        head += QStringLiteral("<p>В базе нет ни одной анкеты.</p>");
    file.write(head.toUtf8());

    Progress progress(options.progress, total);
    progress.start();
    for (const int code : codes) {
        const SurveyInfo &info = *survey(code);
        Tally tally(info);
        QString why;
        if (!store.forEachRespondent(
                oneSurvey(options.selection, code),
                [&](const StoredRespondent &r, const std::vector<results::Answer> &answers) {
                    count(tally, r, answers, options.freeTextLimit);
                    progress.step();
                    return true;
                },
                &why))
            return fail(why);
        file.write(surveySection(tally, info).toUtf8());
    }
    file.write("</body></html>\n");
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(fileError(part, file.errorString()));
    return publish(part, path, error);
}

} // namespace collect
