#pragma once

#include "results/QuestionTable.h"

#include <QString>

#include <functional>
#include <optional>

// A survey as its loader gives it to the questionnaire window: the pages, the row of the
// last one and the window's caption.
struct Survey
{
    QString caption;
    QuestionTable table;
    quint8 lastQuestion = 0;
};

// Gives the survey of a code, or nothing for a code without one. The program's start-up
// wires in the catalogue's loader; tests put their own surveys in.
using SurveyLoader = std::function<std::optional<Survey>(int surveyCode)>;
