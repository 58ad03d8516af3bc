/*
 * Turns the built-in surveys and the territory list into rows of text for a store's catalogue
 * tables, and gives dates one text form. surveyTables lays out one survey and territoryTable the
 * territories; missingTables sets them against what a store reports and hands back what is to be
 * inserted. questionThemes serves older stores, which get the theme column later. Cells lie in one
 * flat vector, so a table's column list, its width and the values appended per row must agree in
 * number and order.
 */
#include "collect/StoreCatalogue.h"

#include "results/ResultCodes.h"

#include <QTimeZone>

namespace collect::catalogue_rows {

QString rowMode(results::RowShape::Kind kind)
{
    switch (kind) {
    case results::RowShape::Tick:
        return QStringLiteral("tick");
    case results::RowShape::List:
        return QStringLiteral("list");
    case results::RowShape::FreeText:
        return QStringLiteral("text");
    case results::RowShape::Absent:
        break;
    }
    // An absent row gives a null string. build in SurveyInfo.cpp drops such rows, so surveyTables
    // does not meet them.
    return {};
}

std::vector<Table> surveyTables(const SurveyInfo &s)
{
    const QString code = QString::number(s.code);
    Table survey{"survey", "code, caption, questionnaire, category", 4, {code, s.caption, s.questionnaire, s.category}};
    Table question{"question", "survey, page, label, text, comment, kind, theme", 7, {}};
    Table choice{"choice", "survey, page, row, text, mode", 5, {}};
    Table scale{"scale_item", "survey, page, position, text", 4, {}};
    Table age{"age_group", "survey, code, label", 3, {}};
    for (const PageInfo &p : s.pages) {
        const QString page = QString::number(p.page);
        question.cells.insert(question.cells.end(), {code, page, p.label, p.text, p.comment, p.kind, p.theme});
        for (const RowInfo &r : p.rows)
            choice.cells.insert(choice.cells.end(), {code, page, QString::number(r.row), r.text, rowMode(r.kind)});
        // Positions are stored from 1, the same numbers VariableTable gives its value labels: the
        // list's item 0 goes in as 1.
        for (int i = 0; i < p.scaleItems.size(); ++i)
            scale.cells.insert(scale.cells.end(), {code, page, QString::number(i + 1), p.scaleItems.at(i)});
    }
    for (const AgeGroupInfo &g : s.ageGroups)
        age.cells.insert(age.cells.end(), {code, QString::number(g.code), g.label});
    std::vector<Table> out;
    out.push_back(std::move(survey));
    out.push_back(std::move(question));
    out.push_back(std::move(choice));
    out.push_back(std::move(scale));
    out.push_back(std::move(age));
    return out;
}

Table territoryTable()
{
    Table t{"territory", "number, name", 2, {}};
    const int count = codes::TerritoryCount;
    for (int n = 1; n <= count; ++n)
        t.cells.insert(t.cells.end(), {QString::number(n), codes::territoryName(n)});
    return t;
}

std::vector<Table> missingTables(const QSet<int> &surveysThere, qint64 territoriesThere)
{
    std::vector<Table> tables;
    Table territories = territoryTable();
    // The cells are flat, so the row count is cells divided by width. A difference either way
    // brings the whole table back, not just the odd rows.
    if (territoriesThere != qint64(territories.cells.size() / std::size_t(territories.width)))
        tables.push_back(std::move(territories));
    for (const SurveyInfo &s : surveys()) {
        if (!surveysThere.contains(s.code)) {
            for (Table &t : surveyTables(s))
                tables.push_back(std::move(t));
        }
    }
    return tables;
}

Table questionThemes()
{
    Table t{"question", "survey, page, theme", 3, {}};
    for (const SurveyInfo &s : surveys()) {
        for (const PageInfo &p : s.pages) {
            if (!p.theme.isEmpty())
                t.cells.insert(t.cells.end(), {QString::number(s.code), QString::number(p.page), p.theme});
        }
    }
    return t;
}

QString isoDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString isoUtc(const QDateTime &moment)
{
    // The Z in the format is a plain letter, so the moment must be in UTC first: 08:16:36 at
    // +03:00 becomes 05:16:36Z.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QDateTime utcAt(qint64 secondsSinceEpoch)
{
    // Qt 6.8 deprecates the form that takes Qt::UTC; before Qt 6.5 a QTimeZone of UTC is a zone of its
    // own (Qt::TimeZone), not UTC.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, QTimeZone(QTimeZone::UTC));
#else
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC);
#endif
}

} // namespace collect::catalogue_rows
