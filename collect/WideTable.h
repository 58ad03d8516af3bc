#pragma once

#include "collect/Store.h"
#include "collect/SurveyInfo.h"

#include <QDate>
#include <QString>

#include <vector>

// The wide table of a survey: one row per respondent, the same columns in every export.
// First where the file came from and who answered, then one column per answer row of every
// page in page order, so a column always means the same question.
namespace collect {

struct Column
{
    enum Kind {
        FileName,  // the results file's own name
        Source,    // where it was first found
        Date,      // the start date of the questionnaire
        Territory, // 1..40
        TerritoryName,
        AgeCode,
        AgeLabel, // with the kindergarten answer for the 1st grade
        Answer,
    } kind = Answer;
    QString name;                   // a variable name valid in SPSS: "file", "terr", "p01r03"
    QString header;                 // the header row of a table: Russian for the fixed columns, the name for answers
    const PageInfo *page = nullptr; // Answer columns
    const RowInfo *row = nullptr;
};

// The answer column's variable name: page and row with two digits each ("p01r03").
QString answerColumnName(int page, int row);

// One cell of a row.
struct Cell
{
    enum Type { Empty, Number, Text, DateValue } type = Empty;
    double number = 0;
    QString text; // Text; for DateValue the date as dd.mm.yyyy
    QDate date;   // DateValue
};

class WideTable
{
public:
    explicit WideTable(const SurveyInfo &survey);

    const SurveyInfo &survey() const { return *m_survey; }
    const std::vector<Column> &columns() const { return m_columns; }

    // The column of a page's row, or -1 where the survey has no such row.
    int columnOf(int page, int row) const;

    // Fills cells (resized to the columns) with a respondent's row: a tick row 1 or empty, a
    // list row the item's position, a free-text row the text. A value the store holds that
    // does not fit the row's kind (a store edited by hand) is kept as text.
    void fillRow(const StoredRespondent &respondent, const std::vector<results::Answer> &answers,
                 std::vector<Cell> &cells) const;

private:
    const SurveyInfo *m_survey;
    std::vector<Column> m_columns;
    std::vector<int> m_index; // (page - 1) * 14 + row - 1 -> column, -1 for none
};

// The text of an age code in a survey ("7 лет, посещал д/сад"), empty where it has none.
QString ageLabel(const SurveyInfo &survey, int ageCode);

// "34 Социальный опыт 11кл Родители": the code and caption, for file names and headings.
QString surveyTitle(const SurveyInfo &survey);

// A file name from a title: characters that Windows, macOS or Linux refuse in a name (/ \ : * ? " < > |
// and control characters) become "_", and trailing dots and spaces go.
QString safeFileName(const QString &title);

} // namespace collect
