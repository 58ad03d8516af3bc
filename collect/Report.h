#pragma once

#include "collect/Store.h"
#include "collect/Weights.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

// The report for reading and printing: self-contained HTML (no script, nothing fetched), a
// section per survey with its respondents by territory and age group, a summary by theme,
// and the distribution of every question's answers as inline SVG charts with the number of
// respondents and a 95 % interval beside every share.
//
// Three shapes:
//  - the region's report (every respondent), or one territory's (selection.territory) with
//    the region's figures beside the territory's;
//  - one file per group (by territory or age group) plus the region's, written into a folder;
//    a territory's head gets the territory's own file, and the region's file lists the groups
//    with links to theirs;
//  - two or three surveys with the same questions side by side (parents against pupils), or
//    two waves of every survey side by side (this year against last).
// Several surveys in one file get a table of contents.
namespace collect {

enum class ReportGroups { None, Territory, Age, Category, School };

struct ReportOptions
{
    Selection selection;     // no surveys: every survey with respondents
    int freeTextLimit = 200; // different free-text answers listed under a question, the rest counted
    QString title;           // the report's own title; empty: "Результаты анкетирования"
    ReportGroups by = ReportGroups::None; // writeReports only
    std::vector<int> compare; // writeReport: two survey codes with the same questions, side by side
    QStringList compareWaves;
    // Where given, the region's shares of every single and multiple choice are also given weighted
    // by territory (collect/Weights.h).
    TerritorySizes sizes; // writeReport: two waves ("2025/26", "2026/27") side by side, each survey
    int fewAnswers = 10;      // a group with fewer respondents is greyed "мало ответов", never marked
    std::function<void(qint64 done, qint64 total)> progress;
    // Set from anywhere to stop soon; the file being written is discarded.
    const std::atomic<bool> *cancel = nullptr;
};

// Writes one report file (the region's, one territory's beside the region's, or the
// comparison of options.compare) to path, under a temporary name first. false and the
// reason naming the file on failure.
bool writeReport(Store &store, const ReportOptions &options, const QString &path, QString *error);

// Writes the files of options.by into folder (created where missing): the region's file and
// one per group. by Category: the region's file and one comparison of the categories per
// questionnaire answered by more than one category. The paths written go into files.
bool writeReports(Store &store, const ReportOptions &options, const QString &folder, QStringList *files,
                  QString *error);

// Whether two surveys ask the same questions, so that their answers can stand side by side:
// the same pages with the same kinds of rows, and on every page the same words once the
// person is taken out (the parent's «Имеет представление …» is the pupil's «Я имею
// представление …»).
bool sameQuestions(int surveyA, int surveyB);
// The pages of surveyA whose wording, the person taken out, differs from surveyB's.
std::vector<int> pagesWordedDifferently(int surveyA, int surveyB);
// A statement's words with the person taken out: pronouns gone, each word cut to its stem.
QString wordingWithoutPerson(const QString &text);
// The groups of surveys that can be compared ("31, 32 и 33"), for the messages that refuse a pair.
QStringList comparableSurveys();
// Why two surveys cannot stand side by side, with the groups that can.
QString notComparableText(int surveyA, int surveyB);

// Text made safe inside HTML elements and attribute values.
QString htmlEscaped(const QString &text);

// "12,5 %" for 0.125: Russian decimal comma, one decimal.
QString percentText(qint64 part, qint64 whole);

// The 95 % Wilson score interval of the share part / whole, as fractions; {0, 0} for no whole.
struct Interval
{
    double low = 0;
    double high = 0;
};
Interval wilsonInterval(qint64 part, qint64 whole);

// The tests behind the marks (a group against the rest, the procedure over a page) are in
// collect/Statistics.h.

} // namespace collect
