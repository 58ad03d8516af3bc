#include "collect/Statistics.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace collect::stats {
namespace {

// Doubles worked in doubles: Boost's default promotes them to long double, many times slower,
// for digits no report prints.
using Policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// Tables the exact test goes through at most before it leaves the table to the chi-square.
constexpr qint64 ExactBudget = 2000000;

double logChoose(qint64 n, qint64 k)
{
    return std::lgamma(double(n) + 1) - std::lgamma(double(k) + 1) - std::lgamma(double(n - k) + 1);
}

// The answers someone gave: the columns of the 2 × k table that are not empty.
void nonEmpty(const std::vector<qint64> &a, const std::vector<qint64> &b, std::vector<qint64> &outA,
              std::vector<qint64> &outB)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] + b[i] > 0) {
            outA.push_back(std::max<qint64>(0, a[i]));
            outB.push_back(std::max<qint64>(0, b[i]));
        }
    }
}

// The Freeman–Halton sum over the tables with the column totals c and first-row total m:
// columns from j on, r still to place, log weight so far `weight`.
struct Exact
{
    std::vector<qint64> c;
    std::vector<qint64> after;            // after[j]: total of the columns from j on
    std::vector<std::vector<double>> best; // best[j][r]: the largest log weight of columns j.. holding r
    double observed = 0;                   // log weight of the observed table, with its tolerance
    double logAll = 0;                     // log C(N, m)
    qint64 visited = 0;
    double sum = 0;

    bool walk(std::size_t j, qint64 r, double weight)
    {
        if (++visited > ExactBudget)
            return false;
        if (weight > observed)
            return true; // the weights still to add are >= 0: every table here is more likely
        if (j + 1 == c.size()) {
            if (weight + logChoose(c[j], r) <= observed)
                sum += std::exp(weight + logChoose(c[j], r) - logAll);
            return true;
        }
        if (weight + best[j][std::size_t(r)] <= observed) {
            // Every table from here is no more likely: their weights add up to C(after, r).
            sum += std::exp(weight + logChoose(after[j], r) - logAll);
            return true;
        }
        const qint64 lo = std::max<qint64>(0, r - after[j + 1]);
        const qint64 hi = std::min(c[j], r);
        for (qint64 x = lo; x <= hi; ++x)
            if (!walk(j + 1, r - x, weight + logChoose(c[j], x)))
                return false;
        return true;
    }
};

} // namespace

double chiSquareUpper(double x, double df)
{
    if (!(df > 0) || !(x > 0))
        return 1;
    return boost::math::cdf(boost::math::complement(boost::math::chi_squared_distribution<double, Policy>(df), x));
}

double studentTwoSided(double t, double df)
{
    if (!(df > 0) || !std::isfinite(t))
        return std::isfinite(t) ? 1 : 0;
    return 2 * boost::math::cdf(boost::math::complement(boost::math::students_t_distribution<double, Policy>(df), std::abs(t)));
}

double studentQuantile(double p, double df)
{
    // A report asks for the same few quantiles (0,975 at each count of respondents) many times.
    thread_local std::map<std::pair<double, double>, double> known;
    const auto key = std::make_pair(p, df);
    const auto it = known.find(key);
    if (it != known.end())
        return it->second;
    const double q = boost::math::quantile(boost::math::students_t_distribution<double, Policy>(df), p);
    if (known.size() < 100000)
        known.emplace(key, q);
    return q;
}

TableTest chiSquare(const std::vector<qint64> &a, const std::vector<qint64> &b)
{
    std::vector<qint64> x, y;
    nonEmpty(a, b, x, y);
    TableTest t;
    const double na = double(std::accumulate(x.begin(), x.end(), qint64(0)));
    const double nb = double(std::accumulate(y.begin(), y.end(), qint64(0)));
    if (x.size() < 2 || na <= 0 || nb <= 0)
        return t;
    const double n = na + nb;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double col = double(x[i] + y[i]);
        const double ea = col * na / n;
        const double eb = col * nb / n;
        t.statistic += (double(x[i]) - ea) * (double(x[i]) - ea) / ea + (double(y[i]) - eb) * (double(y[i]) - eb) / eb;
    }
    t.df = int(x.size()) - 1;
    t.p = chiSquareUpper(t.statistic, t.df);
    return t;
}

bool exactTest(const std::vector<qint64> &a, const std::vector<qint64> &b, double *p)
{
    std::vector<qint64> x, y;
    nonEmpty(a, b, x, y);
    const qint64 na = std::accumulate(x.begin(), x.end(), qint64(0));
    const qint64 nb = std::accumulate(y.begin(), y.end(), qint64(0));
    if (x.size() < 2 || na <= 0 || nb <= 0) {
        *p = 1;
        return true;
    }
    // The smaller row is the one placed: fewer tables.
    if (nb < na)
        std::swap(x, y);
    const qint64 m = std::min(na, nb);
    Exact e;
    for (std::size_t i = 0; i < x.size(); ++i)
        e.c.push_back(x[i] + y[i]);
    // The largest columns first: their choice decides most of a table's weight.
    std::vector<std::size_t> order(e.c.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t k) { return e.c[i] > e.c[k]; });
    std::vector<qint64> c, obs;
    for (const std::size_t i : order) {
        c.push_back(e.c[i]);
        obs.push_back(x[i]);
    }
    e.c = c;
    const std::size_t k = c.size();
    e.after.assign(k + 1, 0);
    for (std::size_t j = k; j-- > 0;)
        e.after[j] = e.after[j + 1] + c[j];
    // best[j][r], the largest sum of log C(c_i, x_i) over columns j.. with sum r: each term is
    // concave in x_i, so giving one more to the column that gains most is best at every step.
    e.best.assign(k, {});
    for (std::size_t j = 0; j < k; ++j) {
        std::vector<double> &row = e.best[j];
        const qint64 top = std::min(m, e.after[j]);
        row.assign(std::size_t(m) + 1, 0);
        std::vector<qint64> held(k, 0);
        double value = 0;
        for (qint64 r = 1; r <= top; ++r) {
            double gain = -1e300;
            std::size_t at = j;
            for (std::size_t i = j; i < k; ++i) {
                if (held[i] >= c[i])
                    continue;
                const double g = std::log(double(c[i] - held[i])) - std::log(double(held[i] + 1));
                if (g > gain) {
                    gain = g;
                    at = i;
                }
            }
            ++held[at];
            value += gain;
            row[std::size_t(r)] = value;
        }
        for (std::size_t r = std::size_t(top) + 1; r <= std::size_t(m); ++r)
            row[r] = value;
    }
    double observed = 0;
    for (std::size_t i = 0; i < k; ++i)
        observed += logChoose(c[i], obs[i]);
    // Tables as likely as the observed one within rounding count as no more likely.
    e.observed = observed + 1e-7 * std::max(1.0, std::abs(observed));
    e.logAll = logChoose(na + nb, m);
    if (!e.walk(0, m, 0))
        return false;
    *p = std::min(1.0, e.sum);
    return true;
}

TableTest compareCounts(const std::vector<qint64> &group, const std::vector<qint64> &rest)
{
    TableTest t = chiSquare(group, rest);
    if (t.df == 0)
        return t;
    double na = 0, nb = 0;
    for (std::size_t i = 0; i < group.size() && i < rest.size(); ++i) {
        na += double(group[i]);
        nb += double(rest[i]);
    }
    bool small = false;
    for (std::size_t i = 0; i < group.size() && i < rest.size(); ++i) {
        const double col = double(group[i] + rest[i]);
        if (col > 0 && std::min(col * na, col * nb) / (na + nb) < 5)
            small = true;
    }
    double p = 1;
    if (small && exactTest(group, rest, &p)) {
        t.p = p;
        t.exact = true;
    }
    return t;
}

MeanTest welch(double n1, double mean1, double var1, double n2, double mean2, double var2)
{
    MeanTest t;
    if (n1 < 2 || n2 < 2)
        return t;
    const double v1 = std::max(0.0, var1) / n1;
    const double v2 = std::max(0.0, var2) / n2;
    const double se = std::sqrt(v1 + v2);
    if (!(se > 0))
        return t;
    t.t = (mean1 - mean2) / se;
    t.df = (v1 + v2) * (v1 + v2) / (v1 * v1 / (n1 - 1) + v2 * v2 / (n2 - 1));
    t.p = studentTwoSided(t.t, t.df);
    return t;
}

std::vector<bool> benjaminiHochberg(const std::vector<double> &p, double q)
{
    const std::size_t m = p.size();
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
    std::size_t last = 0; // the largest rank k with p(k) <= k q / m
    for (std::size_t k = 1; k <= m; ++k)
        if (p[order[k - 1]] <= double(k) * q / double(m))
            last = k;
    std::vector<bool> out(m, false);
    for (std::size_t k = 0; k < last; ++k)
        out[order[k]] = true;
    return out;
}

PageMarks decideMarks(const std::vector<Family> &families, double q)
{
    PageMarks out;
    out.marks.resize(families.size());
    std::vector<double> p;
    for (const Family &f : families)
        p.push_back(f.p);
    const std::vector<bool> selected = benjaminiHochberg(p, q);
    out.tests = int(families.size());
    out.selected = int(std::count(selected.begin(), selected.end(), true));
    const double inner = out.tests > 0 ? q * double(out.selected) / double(out.tests) : 0;
    for (std::size_t i = 0; i < families.size(); ++i) {
        const Family &f = families[i];
        out.marks[i].assign(f.difference.size(), 0);
        if (!selected[i])
            continue;
        const std::vector<bool> answers =
            f.optionP.size() > 1 ? benjaminiHochberg(f.optionP, inner) : std::vector<bool>(f.optionP.size(), true);
        for (std::size_t a = 0; a < f.difference.size() && a < answers.size(); ++a)
            if (answers[a] && std::abs(f.difference[a]) >= f.minimum - 1e-12)
                out.marks[i][a] = f.difference[a] > 0 ? 1 : -1;
    }
    return out;
}

Family questionFamily(const std::vector<qint64> &group, const std::vector<qint64> &rest, double minimum)
{
    Family f;
    f.minimum = minimum;
    f.p = compareCounts(group, rest).p;
    const qint64 ng = std::accumulate(group.begin(), group.end(), qint64(0));
    const qint64 nr = std::accumulate(rest.begin(), rest.end(), qint64(0));
    for (std::size_t i = 0; i < group.size() && i < rest.size(); ++i) {
        f.optionP.push_back(compareCounts({group[i], ng - group[i]}, {rest[i], nr - rest[i]}).p);
        f.difference.push_back((ng > 0 ? double(group[i]) / double(ng) : 0) - (nr > 0 ? double(rest[i]) / double(nr) : 0));
    }
    return f;
}

Family shareFamily(qint64 part, qint64 whole, qint64 restPart, qint64 restWhole, double minimum)
{
    Family f;
    f.minimum = minimum;
    f.p = compareCounts({part, whole - part}, {restPart, restWhole - restPart}).p;
    f.optionP = {f.p};
    f.difference = {(whole > 0 ? double(part) / double(whole) : 0)
                    - (restWhole > 0 ? double(restPart) / double(restWhole) : 0)};
    return f;
}

std::vector<int> questionMarks(const std::vector<qint64> &group, const std::vector<qint64> &rest, double q)
{
    return decideMarks({questionFamily(group, rest)}, q).marks.front();
}

} // namespace collect::stats
