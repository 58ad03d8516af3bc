#pragma once

#include <QString>

#include <vector>

// The themes of a survey: the group headings of its bank and the pages each group holds.
// Social-experience banks head every group of statements ("## theme"); satisfaction banks head
// the groups of pages they have (a "## theme" line before the group's first page), and a page
// before the first heading, as the ranking page, has no theme. The closing remarks page has none.
namespace themes {

struct Theme
{
    QString title;
    std::vector<int> pages; // 1-based page numbers, ascending
};

// The themes of a survey in bank order; empty where the bank has no groups (or there is no bank).
std::vector<Theme> ofSurvey(int surveyCode);

// The theme of a 1-based page; empty where the page has no theme.
QString ofPage(int surveyCode, int page);

} // namespace themes
