#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The codes a results file's four header lines hold, and what they stand for: the survey code
// (questionnaire and respondent category), the age code, the territory number. The start window
// writes them, the reader checks them, the collector names them; each is written here once.
namespace codes {

// The territories, numbered from 1 in the results file's fourth line.
inline constexpr int TerritoryCount = 40;
// Every territory's name, the list entry n-1 for the number n.
const QStringList &territories();
// The territory of a number 1..TerritoryCount; empty outside.
QString territoryName(int number);

// The nine questionnaires and three respondent categories, in the start window's order.
const QStringList &questionnaires();
const QStringList &categories();

// The survey code of questionnaire q and category c (list indexes): 10..36.
quint8 surveyCode(int q, int c);

// The survey codes that can stand in a results file, as a message says them.
inline const QString ValidSurveyCodes = QStringLiteral("коды анкет от 10 до 36, кроме 15, 21 и 24");

// The surveys that ask the age (social experience of grades 1 to 11, of parents and pupils):
// four age texts from firstEntry, and in the 1st grade the kindergarten answer.
struct AgesAsked
{
    int firstEntry = 0; // the ageText() entries firstEntry..firstEntry+3
    bool kindergarten = false;
};
// What the survey asks of the age; nullptr where it asks none.
const AgesAsked *agesAsked(int surveyCode);

// The age code for the survey, from the age index a and kindergarten index k; 1 where the
// survey asks no age.
quint8 ageCode(quint8 surveyCode, int a, int k);

// An age code a survey can have, with what the respondent picked: the age group and, for
// the 1st grade, the kindergarten answer ("7 лет, посещал д/сад").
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

} // namespace codes
