// The tests behind the report's marks against textbook values, and the exact test against a
// plain enumeration of every table with the same margins.
#include "collect/Statistics.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <numeric>

using namespace collect::stats;

namespace {

// The exact p of a 2 × k table by going through every first row with the same margins.
double enumerated(const std::vector<qint64> &a, const std::vector<qint64> &b)
{
    std::vector<qint64> c;
    for (std::size_t i = 0; i < a.size(); ++i)
        c.push_back(a[i] + b[i]);
    const qint64 m = std::accumulate(a.begin(), a.end(), qint64(0));
    const qint64 n = m + std::accumulate(b.begin(), b.end(), qint64(0));
    auto logC = [](double nn, double k) { return std::lgamma(nn + 1) - std::lgamma(k + 1) - std::lgamma(nn - k + 1); };
    auto prob = [&](const std::vector<qint64> &x) {
        double l = -logC(double(n), double(m));
        for (std::size_t i = 0; i < x.size(); ++i)
            l += logC(double(c[i]), double(x[i]));
        return std::exp(l);
    };
    const double observed = prob(a);
    double sum = 0;
    std::vector<qint64> x(c.size(), 0);
    std::function<void(std::size_t, qint64)> go = [&](std::size_t j, qint64 left) {
        if (j + 1 == c.size()) {
            if (left > c[j])
                return;
            x[j] = left;
            const double pr = prob(x);
            if (pr <= observed * (1 + 1e-7))
                sum += pr;
            return;
        }
        for (qint64 v = 0; v <= std::min(left, c[j]); ++v) {
            x[j] = v;
            go(j + 1, left - v);
        }
    };
    go(0, m);
    return sum;
}

} // namespace

class TestStatistics : public QObject
{
    Q_OBJECT
private slots:
    void distributions_data();
    void distributions();
    void fisherTextbook_data();
    void fisherTextbook();
    void exactAgainstEnumeration_data();
    void exactAgainstEnumeration();
    void chiSquareTextbook();
    void exactWhereExpectedSmall();
    void welchTextbook();
    void benjaminiHochbergTextbook();
    void marksOfAPage();
};

void TestStatistics::distributions_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("df");
    QTest::addColumn<double>("expected");
    // Tables of the chi-square and Student distributions.
    QTest::newRow("chi2 1 df at 3.841") << "chi2" << 3.841458820694124 << 1.0 << 0.05;
    QTest::newRow("chi2 4 df at 9.488") << "chi2" << 9.487729036781154 << 4.0 << 0.05;
    QTest::newRow("chi2 5 df at 15.086") << "chi2" << 15.08627246938899 << 5.0 << 0.01;
    QTest::newRow("t 10 df two-sided at 2.228") << "t" << 2.228138851986274 << 10.0 << 0.05;
    QTest::newRow("t 1 df two-sided at 12.706") << "t" << 12.70620473617471 << 1.0 << 0.05;
    QTest::newRow("t quantile 0.975, 29 df") << "q" << 0.975 << 29.0 << 2.045229642132703;
}

void TestStatistics::distributions()
{
    QFETCH(QString, what);
    QFETCH(double, x);
    QFETCH(double, df);
    QFETCH(double, expected);
    const double got = what == QLatin1String("chi2") ? chiSquareUpper(x, df)
                       : what == QLatin1String("t")  ? studentTwoSided(x, df)
                                                     : studentQuantile(x, df);
    QVERIFY2(std::abs(got - expected) < 1e-9, qPrintable(QString::number(got, 'g', 12)));
}

void TestStatistics::fisherTextbook_data()
{
    QTest::addColumn<QList<qint64>>("table"); // a, b / c, d
    QTest::addColumn<double>("p");
    // Fisher's lady tasting tea: 3 of 4 right, two-sided 34/70.
    QTest::newRow("tea") << QList<qint64>{3, 1, 1, 3} << 34.0 / 70.0;
    // Men and women dieting (the usual textbook example): 0.002759.
    QTest::newRow("dieting") << QList<qint64>{1, 9, 11, 3} << 0.0027594561852200832;
    QTest::newRow("nothing against something") << QList<qint64>{0, 5, 5, 0} << 2.0 / 252.0;
    QTest::newRow("the same shares") << QList<qint64>{2, 2, 2, 2} << 1.0;
}

void TestStatistics::fisherTextbook()
{
    QFETCH(QList<qint64>, table);
    QFETCH(double, p);
    double got = -1;
    QVERIFY(exactTest({table[0], table[1]}, {table[2], table[3]}, &got));
    QVERIFY2(std::abs(got - p) < 1e-9, qPrintable(QString::number(got, 'g', 12)));
    // The same table transposed gives the same p.
    QVERIFY(exactTest({table[0], table[2]}, {table[1], table[3]}, &got));
    QVERIFY2(std::abs(got - p) < 1e-9, qPrintable(QString::number(got, 'g', 12)));
}

void TestStatistics::exactAgainstEnumeration_data()
{
    QTest::addColumn<QList<qint64>>("a");
    QTest::addColumn<QList<qint64>>("b");
    QTest::newRow("2x3 small") << QList<qint64>{3, 1, 0} << QList<qint64>{1, 2, 4};
    QTest::newRow("2x5 a territory of 12") << QList<qint64>{9, 1, 0, 0, 2} << QList<qint64>{10, 12, 6, 0, 6};
    QTest::newRow("2x5 group larger") << QList<qint64>{20, 14, 3, 1, 7} << QList<qint64>{2, 1, 0, 1, 3};
    QTest::newRow("2x6 rare answers") << QList<qint64>{5, 3, 2, 1, 0, 1} << QList<qint64>{40, 30, 12, 2, 1, 0};
    QTest::newRow("2x4 all in one") << QList<qint64>{6, 0, 0, 0} << QList<qint64>{0, 3, 3, 3};
}

void TestStatistics::exactAgainstEnumeration()
{
    QFETCH(QList<qint64>, a);
    QFETCH(QList<qint64>, b);
    const std::vector<qint64> x(a.begin(), a.end()), y(b.begin(), b.end());
    double p = -1;
    QVERIFY(exactTest(x, y, &p));
    const double want = enumerated(x, y);
    QVERIFY2(std::abs(p - want) < 1e-9 * std::max(1.0, want), qPrintable(QStringLiteral("%1 against %2").arg(p).arg(want)));
}

void TestStatistics::chiSquareTextbook()
{
    // Worked by hand: rows 10 20 30 / 30 20 10, every expected count 20; chi2 = 2·(100/20 + 0 + 100/20) = 20.
    const TableTest t = chiSquare({10, 20, 30}, {30, 20, 10});
    QCOMPARE(t.df, 2);
    QVERIFY(std::abs(t.statistic - 20.0) < 1e-9);
    QVERIFY(std::abs(t.p - std::exp(-t.statistic / 2)) < 1e-12); // the 2-df tail is exp(−x/2)
    // An answer no one gave is no column.
    QCOMPARE(chiSquare({10, 0, 20, 30}, {30, 0, 20, 10}).df, 2);
    QCOMPARE(chiSquare({10, 0}, {20, 0}).p, 1.0);
}

void TestStatistics::exactWhereExpectedSmall()
{
    // Large counts: the chi-square. Small expected counts: the exact test.
    const TableTest large = compareCounts({100, 120, 80}, {1000, 1100, 900});
    QVERIFY(!large.exact);
    const TableTest small = compareCounts({3, 1, 0}, {1, 2, 4});
    QVERIFY(small.exact);
    QVERIFY(std::abs(small.p - enumerated({3, 1, 0}, {1, 2, 4})) < 1e-9);
    // A rare answer in a large table: exact where the tables can be gone through.
    const TableTest rare = compareCounts({300, 2, 98}, {3000, 1, 1000});
    QVERIFY(rare.exact);
    QVERIFY(rare.p > 0 && rare.p <= 1);
}

void TestStatistics::welchTextbook()
{
    // The first example of Welch's t test in the usual reference: t = −2.46, df = 25.0, p = 0.021.
    const std::vector<double> a{27.5, 21.0, 19.0, 23.6, 17.0, 17.9, 16.9, 20.1, 21.9, 22.6, 23.1, 19.6, 19.0, 21.7, 21.4};
    const std::vector<double> b{27.1, 22.0, 20.8, 23.4, 23.4, 23.5, 25.8, 22.0, 24.8, 20.2, 21.9, 22.1, 22.9, 20.5, 24.4};
    auto moments = [](const std::vector<double> &v, double &mean, double &var) {
        mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
        var = 0;
        for (const double x : v)
            var += (x - mean) * (x - mean);
        var /= double(v.size() - 1);
    };
    double ma, va, mb, vb;
    moments(a, ma, va);
    moments(b, mb, vb);
    const MeanTest t = welch(double(a.size()), ma, va, double(b.size()), mb, vb);
    QVERIFY2(std::abs(t.t + 2.46) < 0.005, qPrintable(QString::number(t.t)));
    QVERIFY2(std::abs(t.df - 25.0) < 0.05, qPrintable(QString::number(t.df)));
    QVERIFY2(std::abs(t.p - 0.021) < 0.0005, qPrintable(QString::number(t.p)));
    QCOMPARE(welch(1, 0.5, 0, 100, 0.4, 0.1).p, 1.0);
}

void TestStatistics::benjaminiHochbergTextbook()
{
    // Benjamini and Hochberg's own example (1995): 15 p values, four rejected at 0,05
    // (Bonferroni's correction rejects three).
    const std::vector<double> p{0.0001, 0.0004, 0.0019, 0.0095, 0.0201, 0.0278, 0.0298, 0.0344,
                                0.0459, 0.3240, 0.4262, 0.5719, 0.6528, 0.7590, 1.0000};
    const std::vector<bool> r = benjaminiHochberg(p, 0.05);
    QCOMPARE(std::count(r.begin(), r.end(), true), 4);
    QVERIFY(r[0] && r[1] && r[2] && r[3] && !r[4]);
    // Step-up: a larger p under its bound carries the smaller ones with it.
    const std::vector<bool> up = benjaminiHochberg({0.04, 0.045, 0.049}, 0.05);
    QCOMPARE(std::count(up.begin(), up.end(), true), 3);
    QVERIFY(benjaminiHochberg({}, 0.05).empty());
}

void TestStatistics::marksOfAPage()
{
    // Three questions on a page: a clear difference, a difference too small to mark though
    // significant with these counts, and none.
    std::vector<Family> families;
    families.push_back(questionFamily({65, 20, 15}, {350, 350, 300}));       // 65 % against 35 %
    families.push_back(questionFamily({3480, 3260, 3260}, {33500, 33000, 33500})); // 34,8 against 33,5
    families.push_back(questionFamily({35, 35, 30}, {350, 350, 300}));       // the same shares
    QVERIFY(families[1].p < 0.05);
    const PageMarks marks = decideMarks(families);
    QCOMPARE(marks.tests, 3);
    QCOMPARE(marks.selected, 2);
    QCOMPARE(marks.marks[0], (std::vector<int>{1, -1, -1}));
    QCOMPARE(marks.marks[1], (std::vector<int>{0, 0, 0}));
    QCOMPARE(marks.marks[2], (std::vector<int>{0, 0, 0}));
    // One question alone: its marks.
    QCOMPARE(questionMarks({65, 20, 15}, {350, 350, 300}), (std::vector<int>{1, -1, -1}));
    QCOMPARE(questionMarks({35, 35, 30}, {350, 350, 300}), (std::vector<int>{0, 0, 0}));
    // A share of one answer: selected and large enough.
    const PageMarks one = decideMarks({shareFamily(30, 40, 300, 1000)});
    QCOMPARE(one.marks[0], std::vector<int>{1});
}

QTEST_GUILESS_MAIN(TestStatistics)
#include "test_statistics.moc"
