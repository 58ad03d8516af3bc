#pragma once

#include "results/QuestionTable.h"

#include <QString>
#include <QStringList>

#include <vector>

// The satisfaction banks are kept as text, one file per bank, one block per page:
//   = LABEL | KIND   a page: "Вопрос LABEL." and the kind code
//   plain lines      the question's wording, joined by line breaks
//   ~ text           a line of the comment
//   * NAME           the drop-down items (RankItems7, RankItems8, ScaleImportance)
//   - text           one answer row
//   + NAME           the answers of a named scale (ScaleYes, ScaleAgree, ...)
// Lines starting with '#' and blank lines are ignored; among them "## theme" before a page
// heads the group of pages from there to the next heading (content/Themes).
namespace bank {

// The answers of a named answer scale; empty for an unknown name.
QStringList answerScale(const QString &name);

// The items text of a named drop-down scale; empty for an unknown name.
QString dropDownScale(const QString &name);

// The pages of a bank in order. A line the format does not know is an error, reported in
// *error (with its line number) when given; the pages read so far are returned.
std::vector<QuestionRecord> parseSatisfactionBank(const QString &text, QString *error = nullptr);

} // namespace bank
