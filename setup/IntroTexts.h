#pragma once

#include <QStringList>

// The introduction shown before a questionnaire: eleven lines chosen by the survey code
// (an empty string is an empty line), nothing for a code without a questionnaire.
namespace intro {

QStringList linesFor(int surveyCode);

} // namespace intro
