#pragma once

#include "platform/LineList.h"

#include <QString>

// The respondent's answers: four header lines (date, survey code, age code, territory),
// then one line "page,row,value" per given answer. Saved unchanged as the results file.
using ResponseSheet = LineList;

namespace sheet {

// "q," for page q: the comma keeps page 1 apart from pages 10 to 19.
QString pagePrefix(int page);

// An answer line split at its first two commas; the value keeps any further commas.
struct AnswerLine
{
    int row = 0;   // 0 where the row field is not a number
    QString value; // possibly empty
};
AnswerLine parseAnswerLine(const QString &line);

// Whether any line of the sheet (header lines included) belongs to the page.
bool hasLineOfPage(const ResponseSheet &sheet, int page);

// The sheet as the results file holds it: the four header lines, then the answer lines in
// ascending page order, each page's lines in the order they stand (the row order of its
// last commit). However the respondent went back and forth, the file never lists a page
// before one that precedes it.
ResponseSheet inPageOrder(const ResponseSheet &sheet);

} // namespace sheet
