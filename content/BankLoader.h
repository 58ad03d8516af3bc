#pragma once

#include "results/QuestionTable.h"

#include <QString>
#include <QStringList>

#include <vector>

// The social-experience banks are kept as text, one file per bank: a line "## theme" opens
// a group of statements, every other line that is not a comment ("#") is one statement,
// that is one page. The program adds the page labels, the answer scale and the closing
// remarks page.
namespace bank {

struct Group
{
    QString theme;
    QStringList statements;
};

struct StatementBank
{
    std::vector<Group> groups;
    QStringList statements() const;
};

StatementBank parseStatementBank(const QString &text);

// The bank file of a survey code, from the program's resources; empty where there is none.
QString bankText(int surveyCode);

// A section of the shared texts file (scales.txt beside the banks): "## KIND: NAME" followed
// by one item a line. Empty for a section the file does not hold.
const QStringList &sharedTexts(const QString &kind, const QString &name);

// The five answers of every statement page, "Да" to "Нет".
const QStringList &scaleExperience();

// Statement page of row r: kind "1", "Вопрос r+1." and the statement, ticks, five answers.
QuestionRecord statementPage(int row, const QString &statement);

// The closing remarks page with its one free-text row.
QuestionRecord closingPage();

} // namespace bank
