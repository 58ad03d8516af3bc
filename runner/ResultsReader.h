#pragma once

#include "runner/QuestionTable.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <vector>

// Reading a results file back: the exact inverse of what the questionnaire window saves
// (four header lines, then "page,row,value" lines, Windows-1251, CR LF), checked against
// the survey's own bank.
namespace results {

// What a row of a page accepts as its value.
struct RowShape
{
    enum Kind { Absent, Tick, List, FreeText } kind = Absent;
    int items = 0; // List: the number of items, values 1..items
};

struct PageShape
{
    std::vector<RowShape> rows; // rows 1..14 at 0..13
};

// What a survey's results files may hold.
struct SurveyShape
{
    int code = 0;
    std::vector<PageShape> pages; // page 1 at 0, up to the last page
    std::vector<int> ageCodes;    // the age codes the start window can write for it
};

// The shape of a loaded bank (rows 0..lastQuestion of the table).
SurveyShape shapeOf(int code, const QuestionTable &table, int lastQuestion, std::vector<int> ageCodes);

// The shape of a survey code, or nullptr where no survey has that code.
using ShapeLookup = std::function<const SurveyShape *(int code)>;

struct Header
{
    QDate date;
    int surveyCode = 0;
    int ageCode = 0;
    int territory = 0; // 1..40
};

struct Answer
{
    int page = 0;
    int row = 0;
    QString value; // as the file holds it
};

struct ParsedFile
{
    Header header;
    std::vector<Answer> answers; // in file order
    bool lfOnly = false;         // lines ended by LF alone
};

struct ReadOutcome
{
    bool ok = false;
    ParsedFile file;
    int line = 0;   // the line at fault, from 1; 0 for the file as a whole
    QString reason; // in plain words, for a researcher
};

// Reads and checks the bytes of one results file.
ReadOutcome readResults(const QByteArray &bytes, const ShapeLookup &shapes);

} // namespace results
