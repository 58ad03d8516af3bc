#pragma once

#include "collect/SurveyInfo.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <iterator>
#include <vector>

// What both stores share: the schema's version, the rows of the catalogue tables and the
// text forms of dates.
namespace collect::catalogue_rows {

// The versions of the tables, oldest first, each with the title of its change as
// docs/database.md's table of schema versions begins its row (test_store holds the two alike).
// The last is the version this program creates. A store of a higher version was made by a
// newer program and is left alone; a lower one is upgraded when it is opened.
struct SchemaStep
{
    int version;
    const char *title;
};
//   1  respondents known by the SHA-256 of the file's bytes
//   2  respondents known by the SHA-256 of the file's canonical form (collect/StoreUpgrade.h);
//      questions with their themes
//   3  a respondent's answers packed in its own row (collect/PackedAnswers.h), the long form
//      of them a view, `answer`
//   4  respondents unique by an 8-byte key of the hash (collect/Store.h, hashKey) rather than
//      by the 64-digit text
//   5  (SQLite) the keys in a table of their own, respondent_key
//   6  a respondent is its canonical form and the eight digits of the file's name (its moment,
//      respondent.moment): two respondents who gave the same answers are both kept
//   7  each respondent's school (name and code) and wave
//   8  (PostgreSQL) the index on the survey holds the id too, so that a survey's respondents
//      are read in id order without a sort
inline constexpr SchemaStep SchemaSteps[] = {
    {1, "The first schema"}, {2, "Canonical identities"}, {3, "Answers packed"}, {4, "Keys"},
    {5, "Key table"},        {6, "Moments"},              {7, "Schools and waves"}, {8, "Surveys in id order"},
};
constexpr int SchemaVersion = std::end(SchemaSteps)[-1].version;
static_assert(SchemaVersion == 8);
// The version that gave the respondents their school and wave.
constexpr int SchoolsVersion = 7;
// The last version that changed an SQLite file's tables: a file of this version or later is read
// as it is where it may not be written (version 8 changed PostgreSQL's index only).
constexpr int SqliteTablesVersion = 7;
static_assert(SqliteTablesVersion <= SchemaVersion);

// The rows of one catalogue table, every cell as text (numbers in decimal).
struct Table
{
    const char *name;    // "question"
    const char *columns; // "survey, page, label, text, comment, kind"
    int width = 0;
    std::vector<QString> cells; // row after row
};

// The rows of one survey: survey, question, choice, scale_item, age_group, in that order
// (the order the keys between them need).
std::vector<Table> surveyTables(const SurveyInfo &survey);

// The territories of the results files, by number.
Table territoryTable();

// What a store's catalogue tables lack, from what they hold: the survey codes there and the
// number of territory rows. The territories come first when their number is not this
// program's, then the tables of every survey not there (questions, choices… with it); none
// when nothing is missing. Rows that are there already may come again, to be passed over.
std::vector<Table> missingTables(const QSet<int> &surveysThere, qint64 territoriesThere);

// Schema 1 to 2: question.theme, the theme of the bank's group a page is in ('' for none).
// The column, as both stores add it, and the rows (survey, page, theme) of the pages that
// have a theme, for an UPDATE of an older store's questions.
inline constexpr const char *AddQuestionTheme = "ALTER TABLE question ADD COLUMN theme text NOT NULL DEFAULT ''";
Table questionThemes();

// "tick", "list" or "text": how a row is answered.
QString rowMode(results::RowShape::Kind kind);

// "2010-03-05"
QString isoDate(const QDate &date);
// "2026-12-22T05:16:36Z"
QString isoUtc(const QDateTime &moment);
// The moment so many seconds after 1970-01-01 00:00 UTC, in UTC (timeSpec() Qt::UTC).
QDateTime utcAt(qint64 secondsSinceEpoch);

} // namespace collect::catalogue_rows
