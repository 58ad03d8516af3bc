#pragma once

#include "results/QuestionTable.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <vector>

// Reading a results file back: the inverse of what the questionnaire window saves (four
// header lines, then "page,row,value" lines, Windows-1251, CR LF), checked against the
// survey's own bank, page by page by the rules the window applies before it lets the
// respondent go on. Copies rewritten on the way are read too: line ends turned into LF (all
// or some), or the text re-saved as UTF-8 (with or without a byte-order mark). A respondent
// is known by the file's canonical form, the bytes the program itself would have written,
// so every such copy is the same respondent.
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
    QuestionTable table;          // the bank, for the rules of its pages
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
    // How the file differs from the program's own form; its answers are the same.
    bool otherLineEnds = false; // some or all lines ended by LF alone
    bool utf8 = false;          // UTF-8 text, with or without a byte-order mark
    bool otherForm() const { return otherLineEnds || utf8; }
};

struct ReadOutcome
{
    bool ok = false;
    ParsedFile file;
    QString sha256; // the respondent's identity: 64 lowercase hex digits of the canonical form
    int line = 0;   // the line at fault, from 1; 0 for the file as a whole
    QString reason; // in plain words, for a researcher
};

// Reads and checks the bytes of one results file.
ReadOutcome readResults(const QByteArray &bytes, const ShapeLookup &shapes);

// The canonical form of a results file: its lines as the program writes them (the header,
// then the answers in page and row order), in Windows-1251, each ended by CR LF. It needs
// nothing beyond the header and the answers, so a store can compute it from its rows.
QByteArray canonicalForm(const Header &header, const std::vector<Answer> &answers);

// The identity of a respondent: the SHA-256 of the canonical form, in lowercase hex.
QString identityOf(const QByteArray &canonical);

// Answers read as Windows-1251 from a file that was in fact UTF-8 (as the reader once took
// every file): puts back the text the UTF-8 reading gives and returns true, where the
// values' bytes are valid UTF-8 holding non-ASCII and every character fits Windows-1251;
// leaves them and returns false otherwise.
bool rereadAsUtf8(std::vector<Answer> &answers);

} // namespace results
