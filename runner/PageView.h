#pragma once

#include "results/QuestionTable.h"

#include <QString>
#include <QStringList>

#include <array>

// What the questionnaire window shows for a page before its answers are put back: the
// texts, the buttons and each answer row. The window only applies it.
struct PageView
{
    QString question; // line breaks as '\n'
    QString comment;
    QString nextCaption; // "Следующий", or "Закончить" on the last page
    bool prevEnabled = false;
    bool nextEnabled = true;
    bool exitEnabled = true;

    struct Row
    {
        RowMode mode = RowMode::Absent;
        QString label;     // also the name a screen reader gives the row's controls
        QStringList items; // the items of the row's list, none chosen; empty on tick pages
    };
    std::array<Row, QuestionRecord::RowCount> rows;

    // Row n, 1..14.
    const Row &row(int n) const { return rows[std::size_t(n - 1)]; }
};

// The view of page currentQuestion + 1 of a survey whose last page is lastQuestion + 1.
PageView pageView(const QuestionRecord &record, int currentQuestion, int lastQuestion);

inline const QString NextCaption = QStringLiteral("Следующий");
inline const QString FinishCaption = QStringLiteral("Закончить");
