/*
 * Handles answer lines as plain text: the page prefix finds them, parseAnswerLine splits them, and
 * inPageOrder builds a sorted copy while the given sheet keeps its order.
 */
#include "results/ResponseSheet.h"

#include <algorithm>
#include <vector>

namespace sheet {

QString pagePrefix(int page)
{
    return QString::number(page) + QLatin1Char(',');
}

AnswerLine parseAnswerLine(const QString &line)
{
    AnswerLine out;
    const qsizetype first = line.indexOf(QLatin1Char(','));
    if (first < 0)
        return out;
    // "3,2,a,b" gives row 2 and value "a,b"; "3,2" has no second comma and gives row 2 with an
    // empty value.
    const qsizetype second = line.indexOf(QLatin1Char(','), first + 1);
    const QStringView rowField =
        second < 0 ? QStringView(line).mid(first + 1) : QStringView(line).mid(first + 1, second - first - 1);
    bool ok = false;
    const int row = rowField.toInt(&ok);
    out.row = ok ? row : 0;
    if (second >= 0)
        out.value = line.mid(second + 1);
    return out;
}

bool hasLineOfPage(const ResponseSheet &sheet, int page)
{
    const QString prefix = pagePrefix(page);
    for (const QString &line : sheet.lines()) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

ResponseSheet inPageOrder(const ResponseSheet &sheet)
{
    constexpr qsizetype headerLines = 4;
    ResponseSheet out;
    std::vector<std::pair<int, qsizetype>> answers; // page, position in the sheet
    for (qsizetype i = 0; i < sheet.count(); ++i) {
        if (i < headerLines) {
            out.append(sheet.at(i));
            continue;
        }
        const QString &line = sheet.at(i);
        // A page field that is not a number counts as 0 and so sorts before the pages.
        answers.emplace_back(QStringView(line).left(line.indexOf(QLatin1Char(','))).toInt(), i);
    }
    // Stability keeps the row order within a page: "3,1,1", "1,2,1", "3,2,1" become "1,2,1",
    // "3,1,1", "3,2,1".
    std::stable_sort(answers.begin(), answers.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &a : answers)
        out.append(sheet.at(a.second));
    return out;
}

} // namespace sheet
