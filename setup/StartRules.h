#pragma once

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

// The survey code of questionnaire q and category c (both selected).
quint8 surveyCode(int q, int c);

// The age code for the survey, from the age index a and kindergarten index k.
quint8 ageCode(quint8 surveyCode, int a, int k);

// What the change rule leaves in the age and kindergarten lists.
struct AgeLists
{
    enum State { Closed, AgeAsked, AgeAndKindergarten } state = Closed;
    int firstAge = 0; // the ageText() entries first..last that the age list holds
    int lastAge = 0;
};
AgeLists changeRule(const Selections &s);

// The items of the start window's lists: 40 territories (the results file holds the
// position from 1), nine questionnaires, three respondent categories.
const QStringList &territories();
const QStringList &questionnaires();
const QStringList &categories();

// The territory of a results file's fourth line, 1..40; empty outside.
QString territoryName(int number);

// An age code the start window can write for a survey, with what the respondent picked:
// the age group and, for the 1st grade, the kindergarten answer ("7 лет, посещал д/сад").
struct AgeGroup
{
    quint8 code = 1;
    QString label;
};
// Every age code the survey can have, in ascending order; {1, ""} alone where the survey
// asks no age.
QList<AgeGroup> ageGroups(quint8 surveyCode);

// The 20 age-group texts, entry 1 to 20.
QString ageText(int entry);

// Whether Start may go on with these selections.
bool selectionsComplete(const Selections &s);

// The four header lines of a new response sheet.
QStringList headerLines(const QDate &today, quint8 surveyCode, quint8 ageCode, int territory);

// Survey codes that have no questionnaire: Start stops after the header lines.
bool hasQuestionnaire(quint8 surveyCode);

inline const QString IncompleteMessage = QStringLiteral("Не все данные внесены!");

} // namespace start
