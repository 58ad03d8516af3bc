#pragma once

#include <QtGlobal>

#include <vector>

// The tests behind the report's marks, as plain functions: a group's answers against the
// rest's (Pearson's chi-square, or the exact test where expected counts are small), two means
// (Welch's t), the Benjamini–Hochberg procedure over the tests of a page, and the marks of a
// question decided from them. Other comparisons (schools, waves) use the same functions.
namespace collect::stats {

// The upper tail of the chi-square distribution: P(X >= x) with df degrees of freedom.
double chiSquareUpper(double x, double df);
// The two-sided p of Student's t with df degrees of freedom.
double studentTwoSided(double t, double df);
// The quantile of Student's t: P(T <= q) = p.
double studentQuantile(double p, double df);

struct TableTest
{
    double statistic = 0; // Pearson's chi-square (0 where the table is exact-tested only)
    int df = 0;
    double p = 1;
    bool exact = false; // p is Freeman–Halton's (Fisher's for two answers)
};

// Pearson's chi-square of the 2 × k table with the rows a and b (the same length), answers no
// one gave left out; p = 1 where fewer than two answers or either row is empty.
TableTest chiSquare(const std::vector<qint64> &a, const std::vector<qint64> &b);

// The exact test of the 2 × k table (Freeman–Halton; Fisher's exact test for k = 2): the sum of
// the probabilities, under fixed margins, of every table no more likely than the one observed.
// false where the tables to go through exceed a bound (a large table: use the chi-square).
bool exactTest(const std::vector<qint64> &a, const std::vector<qint64> &b, double *p);

// A group's counts over a question's answers against the rest's: the chi-square, or the exact
// test where an expected count is under 5 (and the table small enough to go through).
TableTest compareCounts(const std::vector<qint64> &group, const std::vector<qint64> &rest);

// Welch's t test of two means from their counts, means and sample variances; p = 1 where it
// cannot be formed (a count under 2, no variance on either side).
struct MeanTest
{
    double t = 0;
    double df = 0;
    double p = 1;
};
MeanTest welch(double n1, double mean1, double var1, double n2, double mean2, double var2);

// Which of the p values the Benjamini–Hochberg procedure rejects at the false discovery
// rate q.
std::vector<bool> benjaminiHochberg(const std::vector<double> &p, double q);

// ---------------------------------------------------------------------------------------
// The marks of a page. A question's family is its own test (p) and, where it has several
// answers, the tests of each answer against the rest (optionP). Over the families of a page:
// the Benjamini–Hochberg procedure at q over the questions' tests; in each question it
// selects, the answers' tests by the same procedure at q × R / m (R questions selected of m:
// Benjamini and Bogomolov's selective inference over families). An answer is marked only
// where its difference is at least the family's minimum as well (5 percentage points for a
// share); a question of one answer is marked where it is selected and its difference large
// enough.

struct Family
{
    double p = 1;
    std::vector<double> optionP;    // one per answer; a single entry for a question of one
    std::vector<double> difference; // the group's figure minus the rest's, per answer
    double minimum = 0.05;          // a smaller difference is never marked
};

struct PageMarks
{
    std::vector<std::vector<int>> marks; // per family and answer: +1 higher, −1 lower, 0 none
    int tests = 0;                       // the families tested (m)
    int selected = 0;                    // the families whose own test the procedure rejected (R)
};

PageMarks decideMarks(const std::vector<Family> &families, double q = 0.05);

// The family of a group's answers against the rest's over one question with several answers
// (a single choice, a grid line): the question's test, then each answer's 2 × 2 test (its
// count against the others of the same base), the differences of the shares.
Family questionFamily(const std::vector<qint64> &group, const std::vector<qint64> &rest, double minimum = 0.05);

// The family of one share against the rest's (an answer of a multiple-choice question).
Family shareFamily(qint64 part, qint64 whole, qint64 restPart, qint64 restWhole, double minimum = 0.05);

// A group against the rest over one question, the question the only test of its page: the mark
// of each answer (+1, −1, 0). A page of several questions gathers their families and decides
// them together with decideMarks, as the report does.
std::vector<int> questionMarks(const std::vector<qint64> &group, const std::vector<qint64> &rest, double q = 0.05);

} // namespace collect::stats
