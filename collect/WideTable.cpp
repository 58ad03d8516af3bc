/*
 * Lays out one list of columns for a survey and fills a row of cells per respondent in that order.
 * The constructor builds the fixed columns and one per answer row, with an index from page and row
 * to column; fillRow places each answer through columnOf, which reads that index. Free functions
 * supply names and labels. The survey is held by pointer, as are its pages and rows in the
 * columns, so it must outlive the table and keep its vectors unchanged.
 */
#include "collect/WideTable.h"

#include "results/QuestionTable.h"
#include "results/ResultCodes.h"

namespace collect {
namespace {

constexpr int RowsPerPage = QuestionRecord::RowCount;

Column fixed(Column::Kind kind, const char *name, const QString &header)
{
    Column c;
    c.kind = kind;
    c.name = QLatin1String(name);
    c.header = header;
    return c;
}

} // namespace

// Two digits are a minimum width: page 100, row 3 gives "p100r03".
QString answerColumnName(int page, int row)
{
    return QStringLiteral("p%1r%2").arg(page, 2, 10, QLatin1Char('0')).arg(row, 2, 10, QLatin1Char('0'));
}

WideTable::WideTable(const SurveyInfo &survey) : m_survey(&survey)
{
    m_columns.push_back(fixed(Column::FileName, "file", QStringLiteral("Файл")));
    m_columns.push_back(fixed(Column::Source, "source", QStringLiteral("Где найден")));
    m_columns.push_back(fixed(Column::Date, "date", QStringLiteral("Дата")));
    m_columns.push_back(fixed(Column::Territory, "terr", QStringLiteral("Территория")));
    m_columns.push_back(fixed(Column::TerritoryName, "terr_name", QStringLiteral("Название территории")));
    m_columns.push_back(fixed(Column::AgeCode, "age", QStringLiteral("Возрастная группа")));
    m_columns.push_back(fixed(Column::AgeLabel, "age_label", QStringLiteral("Название возрастной группы")));

    // A flat grid, RowsPerPage slots a page, with -1 for rows the survey lacks. Page numbers must
    // lie within 1 to the number of pages and rows within 1 to RowsPerPage, since the slot is
    // computed from them.
    m_index.assign(survey.pages.size() * RowsPerPage, -1);
    for (const PageInfo &page : survey.pages) {
        for (const RowInfo &row : page.rows) {
            Column c;
            c.kind = Column::Answer;
            c.name = answerColumnName(page.page, row.row);
            c.header = c.name;
            c.page = &page;
            c.row = &row;
            // Taken before the push_back, so the size is the index the new column gets.
            m_index[std::size_t((page.page - 1) * RowsPerPage + row.row - 1)] = int(m_columns.size());
            m_columns.push_back(c);
        }
    }
}

int WideTable::columnOf(int page, int row) const
{
    // The row is checked by itself because one past the end would land in the next page's first
    // slot; a page too high is caught by the size check.
    if (page < 1 || row < 1 || row > RowsPerPage)
        return -1;
    const std::size_t i = std::size_t((page - 1) * RowsPerPage + row - 1);
    return i < m_index.size() ? m_index[i] : -1;
}

void WideTable::fillRow(const StoredRespondent &respondent, const std::vector<results::Answer> &answers,
                        std::vector<Cell> &cells) const
{
    // Every cell starts Empty, so a vector reused from the last respondent carries nothing over
    // and unanswered rows stay empty.
    cells.assign(m_columns.size(), Cell{});
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        Cell &cell = cells[i];
        switch (m_columns[i].kind) {
        case Column::FileName:
            cell.type = Cell::Text;
            cell.text = respondent.fileName;
            break;
        case Column::Source:
            cell.type = Cell::Text;
            cell.text = respondent.source;
            break;
        case Column::Date:
            if (respondent.startDate.isValid()) {
                cell.type = Cell::DateValue;
                cell.date = respondent.startDate;
                cell.text = respondent.startDate.toString(QStringLiteral("dd.MM.yyyy"));
            }
            break;
        case Column::Territory:
            cell.type = Cell::Number;
            cell.number = respondent.territory;
            break;
        case Column::TerritoryName:
            cell.text = codes::territoryName(respondent.territory);
            cell.type = cell.text.isEmpty() ? Cell::Empty : Cell::Text;
            break;
        case Column::AgeCode:
            cell.type = Cell::Number;
            cell.number = respondent.ageCode;
            break;
        case Column::AgeLabel:
            cell.text = ageLabel(*m_survey, respondent.ageCode);
            cell.type = cell.text.isEmpty() ? Cell::Empty : Cell::Text;
            break;
        case Column::Answer:
            break;
        }
    }
    for (const results::Answer &a : answers) {
        const int c = columnOf(a.page, a.row);
        if (c < 0)
            continue; // the store holds only checked files: a row outside the bank cannot come
        Cell &cell = cells[std::size_t(c)];
        const results::RowShape::Kind kind = m_columns[std::size_t(c)].row->kind;
        // Free text is never parsed: "007" typed there stays "007" and does not become 7.
        if (kind == results::RowShape::FreeText) {
            cell.type = Cell::Text;
            cell.text = a.value;
            continue;
        }
        bool ok = false;
        const int n = a.value.toInt(&ok);
        if (ok) {
            cell.type = Cell::Number;
            cell.number = n;
        } else {
            cell.type = Cell::Text;
            cell.text = a.value;
        }
    }
}

QString ageLabel(const SurveyInfo &survey, int ageCode)
{
    for (const AgeGroupInfo &g : survey.ageGroups) {
        if (g.code == ageCode)
            return g.label;
    }
    return {};
}

QString surveyTitle(const SurveyInfo &survey)
{
    // The caption goes in last, so a "%1" inside it is not filled in.
    return QStringLiteral("%1 %2").arg(survey.code).arg(survey.caption);
}

QString safeFileName(const QString &title)
{
    QString out;
    out.reserve(title.size());
    for (const QChar ch : title) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(ch))
            out += QLatin1Char('_');
        else
            out += ch;
    }
    // Done after the replacing: "a/b?. ." becomes "a_b_. ." and then "a_b_".
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' '))))
        out.chop(1);
    // A title that is empty or only dots and spaces gives "_", never an empty name.
    if (out.isEmpty())
        out = QStringLiteral("_");
    return out;
}

} // namespace collect
