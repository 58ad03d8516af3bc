#pragma once

#include "results/ResultCodes.h"

#include <QDate>
#include <QStringList>

// The start window's rules, on list indexes (-1 for no selection).
namespace start {

// What the start window's five lists hold selected, as list indexes.
struct Selections
{
    int territory = -1;
    int questionnaire = -1;
    int category = -1;
    int age = -1;
    int kindergarten = -1;
};

// The codes of the results file, which the start window's lists and header lines use.
using codes::ageCode;
using codes::AgeGroup;
using codes::ageGroups;
using codes::ageText;
using codes::categories;
using codes::questionnaires;
using codes::surveyCode;
using codes::territories;
using codes::territoryName;

// What the change rule leaves in the age and kindergarten lists.
struct AgeLists
{
    enum State { Closed, AgeAsked, AgeAndKindergarten } state = Closed;
    int firstAge = 0; // the ageText() entries first..last that the age list holds
    int lastAge = 0;
};
AgeLists changeRule(const Selections &s);

// Whether Start may go on with these selections.
bool selectionsComplete(const Selections &s);

// The four header lines of a new response sheet.
QStringList headerLines(const QDate &today, quint8 surveyCode, quint8 ageCode, int territory);

// Survey codes that have no questionnaire: Start stops after the header lines.
bool hasQuestionnaire(quint8 surveyCode);

inline const QString IncompleteMessage = QStringLiteral("Не все данные внесены!");

} // namespace start
