#pragma once

#include "results/QuestionTable.h"
#include "results/ResponseSheet.h"

#include <array>

// What a page's controls hold: the 14 tick boxes, the 14 drop-down lists (0-based item,
// -1 for none) and the free text of the entry dialog. The window reads its controls into
// this value and puts it back; commit and restore work on it alone.
struct PageAnswers
{
    PageAnswers()
    {
        selected.fill(-1);
        ticked.fill(false);
    }

    std::array<bool, QuestionRecord::RowCount> ticked;
    std::array<int, QuestionRecord::RowCount> selected;
    QString memo;

    bool isTicked(int n) const { return ticked[std::size_t(n - 1)]; }
    int selection(int n) const { return selected[std::size_t(n - 1)]; }
    void setTicked(int n, bool on) { ticked[std::size_t(n - 1)] = on; }
    void setSelection(int n, int item) { selected[std::size_t(n - 1)] = item; }

    bool operator==(const PageAnswers &o) const
    {
        return ticked == o.ticked && selected == o.selected && memo == o.memo;
    }
};

// Free text as it may stand in the sheet: its lines joined with no separator, so the value
// stays one line of the results file however the text was entered, and every other control
// character (NUL, tab, ...) a space.
QString joinedLines(const QString &text);

// Replaces the page's lines of the sheet by the state of its controls. The page is
// currentQuestion + 1; the new lines go to the end of the sheet, in row order.
void commitPage(ResponseSheet &sheet, int currentQuestion, const QuestionRecord &record, const PageAnswers &answers);

// The controls' state that the page's lines describe, for a page just drawn (nothing
// ticked or selected, an empty memo). Only rows shown in the matching mode take a line.
PageAnswers restorePage(const ResponseSheet &sheet, int currentQuestion, const QuestionRecord &record);
