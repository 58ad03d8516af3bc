#pragma once

#include "collect/Store.h"
#include "collect/SurveyInfo.h"
#include "collect/WideTable.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

#include <vector>

// The variables of a survey as a researcher analyses them, the same in every table format:
// first who answered and where the file came from, then per question one coded variable
// (single choice), a 0/1 per option (multiple choice, exclusive first, either half of a pair),
// a variable per ranked item or per grid line, and a text beside every free-text row.
// Names follow the number the respondent saw: "q23", "q8a_3", "q8a_other".
namespace collect {

struct ValueLabel
{
    int value = 0;
    QString text;
};

enum class Measure { Nominal, Ordinal, Scale };

struct Variable
{
    enum Kind {
        Id,        // the respondent's number in the store
        Survey,    // the survey code
        Territory, // 1..40
        AgeGroup,  // the age code
        Date,      // the start date
        FileName,  // the results file's own name
        Source,    // where it was first found
        School,    // the school, numbered by the store's list of schools
        SchoolCode, // the school's code, a text
        Wave,      // the wave's first year, labelled "2026/27"
        Kindergarten, // the 1st grade's kindergarten answer, split off the age code
        Weight,    // the respondent's weight (territory sizes given)
        Choice,    // single choice: the row number of the answer ticked
        Option,    // one option: 1 ticked, 0 not ticked on an answered page, empty on a page not answered
        Rank,      // a ranked item: its rank
        Grid,      // a line of a rating grid: the position of the item chosen
        Text,      // a free-text row: the text typed
    } kind = Text;
    QString name;     // unique in the survey, valid in SPSS
    QString number;   // the question number the respondent saw ("8а"), empty for none
    int page = 0;     // 1-based; 0 for the header variables
    int row = 0;      // the answer row of an Option, Rank, Grid or Text variable
    QString theme;    // the page's theme, empty for none
    QString question; // the question's whole text (for a header variable, what it holds)
    QString item;     // the option's or line's text, empty for a whole question
    std::vector<ValueLabel> values;
    std::vector<int> missing; // values declared missing: "затрудняюсь ответить" and the like
    Measure measure = Measure::Nominal;
    QString group; // Option: the multiple-response set it belongs to (the question's name)

    bool isText() const { return kind == Text || kind == FileName || kind == Source || kind == SchoolCode; }
    // "8а. Question — option": the whole label, uncut.
    QString label() const;
    // The label of a value, empty where the value has none.
    QString valueLabel(int value) const;
};

// A multiple-response set: the 0/1 variables of one question.
struct ResponseSet
{
    QString name; // the question's name ("q8a")
    QString label;
    std::vector<int> variables; // indexes into the variables
};

// What the tables know beyond a survey: the store's schools (numbered from 1 in this order) and
// waves, and the weights where territory sizes are given.
struct TableContext
{
    std::vector<SchoolInfo> schools;
    QStringList waves;
    // The weight of a respondent by survey and territory; none: no weight variable.
    std::function<double(int survey, int territory)> weight;
};

class VariableTable
{
public:
    explicit VariableTable(const SurveyInfo &survey, const TableContext &context = {});

    const SurveyInfo &survey() const { return *m_survey; }
    const std::vector<Variable> &variables() const { return m_variables; }
    const std::vector<ResponseSet> &responseSets() const { return m_sets; }

    // The index of a variable by name, -1 for none.
    int indexOf(const QString &name) const;

    // Fills cells (resized to the variables) with a respondent's values. Returns the number of
    // single-choice questions with more than one answer ticked (a file edited by hand): the
    // lowest row is kept. A value that does not fit its variable is kept as text.
    int fillRow(const StoredRespondent &respondent, const std::vector<results::Answer> &answers,
                std::vector<Cell> &cells) const;

private:
    struct RowTarget
    {
        int coded = -1; // Choice, Option, Rank or Grid variable
        int text = -1;  // Text variable
    };
    struct PageVariables; // one page's variables, as they are made

    // The variables of who answered and where the file came from.
    void addHeaderVariables();

    const SurveyInfo *m_survey;
    TableContext m_context;
    QHash<QString, int> m_schoolNumbers;
    std::vector<Variable> m_variables;
    std::vector<ResponseSet> m_sets;
    std::vector<RowTarget> m_targets;            // (page - 1) * 14 + row - 1
    std::vector<std::vector<int>> m_pageOptions; // per page: its Option variables
};

// "8а" -> "q8a"; a page without a number is "p<page>".
QString questionName(const PageInfo &page);

// The words of a measurement level ("номинальная", "порядковая", "количественная").
QString measureText(Measure measure);

// "1 = да; 2 = нет"
QString valueLabelsText(const Variable &variable);

// A cell as its value label where it has one (a table "with labels"), else unchanged.
Cell labelled(const Variable &variable, const Cell &cell);

} // namespace collect
