#pragma once

#include "results/ResultsReader.h"

#include <QString>
#include <QStringList>

#include <vector>

// What the collector knows of every survey, from the program's own catalogue and banks:
// the texts of its pages, rows and lists, its age groups, and the shape its results files
// are checked against.
namespace collect {

struct RowInfo
{
    int row = 0; // 1..14
    results::RowShape::Kind kind = results::RowShape::Absent;
    QString text;     // what the row shows (a free-text row without its marker)
    bool why = false; // a why-row ("Почему?"): free text beside a single choice, not an option of it
};

struct PageInfo
{
    int page = 0;  // 1..
    QString label; // the printed label ("8а"), empty on a page without one
    QString text;  // the question without "Вопрос N." and the leading line breaks
    QString comment;
    QString kind;              // kind code "1".."6"
    QStringList scaleItems;    // list items of a list page, empty on a tick page
    std::vector<RowInfo> rows; // present rows only, in row order
    QString theme;             // the theme of the bank's group the page is in, empty for none
};

struct AgeGroupInfo
{
    int code = 1;
    QString label;
};

struct SurveyInfo
{
    int code = 0;
    QString caption;       // the questionnaire window's caption
    QString questionnaire; // the start window's questionnaire item
    QString category;      // the start window's category item
    std::vector<PageInfo> pages;
    std::vector<AgeGroupInfo> ageGroups;
    results::SurveyShape shape;
};

// The 24 surveys, by ascending code; built once.
const std::vector<SurveyInfo> &surveys();

// The survey of a code, or nullptr.
const SurveyInfo *survey(int code);

// The lookup the results reader checks files against.
results::ShapeLookup shapeLookup();

} // namespace collect
