/*
 * Turns counts, shares, means and intervals into strings of SVG or HTML markup, plus the colours
 * that go with them. Each drawing function works out its pixel geometry from its arguments,
 * appends shapes to a string and returns it; they keep no state between calls, so their order is
 * free. The stacked bar and the legend agree only because both take their colours from
 * segmentColour with the same index and answer count. In the per-column charts a column without
 * respondents is left blank but keeps its row, so the rows still line up with the columns passed
 * in.
 */
#include "collect/ReportCharts.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace collect::report {
namespace {

constexpr int StackWidth = 460;
constexpr int StackGap = 10;
constexpr int StackHeight = 18;
constexpr int DontKnowWidth = 120; // the bar of «затрудняюсь ответить» at 100 %

struct Rgb
{
    int r, g, b;
};

// Channels must lie in 0 to 255: the width of 2 only pads short values with a zero, so a larger
// number would lengthen the string and shift the digits darkColour reads.
QString hex(const Rgb &c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c.r, 2, 16, QLatin1Char('0'))
        .arg(c.g, 2, 16, QLatin1Char('0'))
        .arg(c.b, 2, 16, QLatin1Char('0'));
}

// Expects "#rrggbb" and weighs the channels by perceived brightness. "#4e79a7" gives about 113,
// below 140, so it counts as dark and gets white text; "#edc948" gives about 197 and gets dark
// text.
bool darkColour(const QString &hexColour)
{
    const int r = hexColour.mid(1, 2).toInt(nullptr, 16);
    const int g = hexColour.mid(3, 2).toInt(nullptr, 16);
    const int b = hexColour.mid(5, 2).toInt(nullptr, 16);
    return 0.299 * r + 0.587 * g + 0.114 * b < 140;
}

} // namespace

// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope would be local to this source.
const char *const DontKnowColour = "#a9a9a9";
const char *const FewColour = "#c5cad1";

QString segmentColour(std::size_t i, std::size_t n, bool ordered)
{
    if (!ordered) {
        static const char *const palette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2",
                                              "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#86bcb6",
                                              "#8cd17d", "#d37295", "#a0cbe8", "#ffbe7d"};
        // The palette has 14 entries, so a fifteenth answer repeats the first one's colour.
        return QString::fromLatin1(palette[i % std::size(palette)]);
    }
    const Rgb stops[5] = {
        {0x21, 0x66, 0xac}, {0x92, 0xc5, 0xde}, {0xee, 0xdf, 0x9c}, {0xf4, 0xa5, 0x82}, {0xb2, 0x18, 0x2b}};
    // Spreads the n answers over the four intervals between the five stops. With n = 4 and i = 1,
    // x is 1.33: a third of the way from stop 1 to stop 2, so red goes from 146 to 177. A single
    // answer takes the first stop, which also avoids dividing by zero.
    const double x = n > 1 ? double(i) / double(n - 1) * 4 : 0.0;
    // The last answer has x = 4; capping k at 3 keeps stops[k + 1] inside the array, and f = 1
    // then yields the last stop exactly.
    const int k = std::min(3, int(x));
    const double f = x - k;
    const Rgb &a = stops[k];
    const Rgb &b = stops[k + 1];
    return hex(
        Rgb{int(a.r + (b.r - a.r) * f + 0.5), int(a.g + (b.g - a.g) * f + 0.5), int(a.b + (b.b - a.b) * f + 0.5)});
}

QString differenceColour(double difference)
{
    // The difference is a fraction, not percentage points: 0.075 gives t = 0.5 and f = 0.275,
    // which blends white into "#c2d5e8". Beyond 0.15 either way the colour no longer changes.
    const double t = std::clamp(difference / 0.15, -1.0, 1.0);
    const Rgb to = t >= 0 ? Rgb{0x21, 0x66, 0xac} : Rgb{0xb2, 0x18, 0x2b};
    // Even at full strength only 55 % of the way from white to the target is covered, so the cell
    // stays light.
    const double f = 0.55 * std::abs(t);
    return hex(
        Rgb{int(255 + (to.r - 255) * f + 0.5), int(255 + (to.g - 255) * f + 0.5), int(255 + (to.b - 255) * f + 0.5)});
}

// The counts must leave out «затрудняюсь ответить» and add up to whole, otherwise the segments
// fall short of the bar's width or run past it.
QString stackedBar(const std::vector<qint64> &counts, qint64 whole, bool hasDontKnow, qint64 dontKnow, qint64 all,
                   bool ordered)
{
    // With 30 of 120 undecided this is 30 pixels, making the drawing 460 + 10 + 30 = 500 wide. The
    // width is rounded up so that a fractional bar is not cut off.
    const double dkWidth = hasDontKnow && all > 0 ? double(dontKnow) / double(all) * DontKnowWidth : 0.0;
    const int width = StackWidth + (hasDontKnow ? StackGap + int(std::ceil(dkWidth)) : 0);
    QString out = QStringLiteral("<svg class=\"stack\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">")
                      .arg(width)
                      .arg(StackHeight);
    auto segment = [&](double x, double w, const QString &colour, qint64 part, qint64 of) {
        QString r = QStringLiteral("<rect x=\"%1\" y=\"0\" width=\"%2\" height=\"%3\" fill=\"%4\"/>")
                        .arg(x, 0, 'f', 1)
                        .arg(w, 0, 'f', 1)
                        .arg(StackHeight)
                        .arg(colour);
        // Narrower segments carry no number because it would not fit: in the main bar that means
        // shares under about 5.7 %, in the separate one under about 21.7 %. The division by of
        // relies on segment being called only with a positive total.
        if (w >= 26)
            r += QStringLiteral("<text x=\"%1\" y=\"13\" text-anchor=\"middle\" fill=\"%2\">%3</text>")
                     .arg(x + w / 2, 0, 'f', 1)
                     .arg(darkColour(colour) ? QStringLiteral("#fff") : QStringLiteral("#222"))
                     .arg(qRound(100.0 * double(part) / double(of)));
        return r;
    };
    // With no answers to divide by, a pale empty bar holds the place.
    if (whole <= 0) {
        out += QStringLiteral("<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#eceff3\"/>")
                   .arg(StackWidth)
                   .arg(StackHeight);
    } else {
        double x = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const double w = double(counts[i]) / double(whole) * StackWidth;
            // A zero count draws nothing, yet i still advances, so the answers after it keep the
            // colours the legend shows for them.
            if (w > 0)
                out += segment(x, w, segmentColour(i, counts.size(), ordered), counts[i], whole);
            x += w;
        }
    }
    if (dkWidth > 0)
        out += segment(StackWidth + StackGap, dkWidth, QString::fromLatin1(DontKnowColour), dontKnow, all);
    out += QStringLiteral("</svg>");
    return out;
}

QString legend(const std::vector<QString> &labels, bool hasDontKnow, bool ordered)
{
    QString out = QStringLiteral("<p class=\"legend\">");
    // The last label is left out of the scale's length, since stackedBar's counts do not include
    // it either; counting it would shift the colours of an ordered scale away from the bar's.
    const std::size_t scale = hasDontKnow ? labels.size() - 1 : labels.size();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const bool dk = hasDontKnow && i + 1 == labels.size();
        // Both values go into one arg call, so a "%1" inside a label is kept as text and not taken
        // for a placeholder.
        out += QStringLiteral("<span class=\"key\"><svg width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
                              "<rect width=\"10\" height=\"10\" fill=\"%1\"/></svg> %2</span> ")
                   .arg(dk ? QString::fromLatin1(DontKnowColour) : segmentColour(i, scale, ordered),
                        htmlEscaped(labels[i]));
    }
    return out + QStringLiteral("</p>");
}

QString shareBars(const std::vector<std::pair<Share, const char *>> &bars, double scaleMax)
{
    const int h = 9, gap = 3;
    const int height = int(bars.size()) * (h + gap) + gap;
    QString out = QStringLiteral("<svg class=\"bars\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">"
                                 "<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%2\" fill=\"#f3f5f8\"/>")
                      .arg(BarsWidth)
                      .arg(height);
    // Pixels per unit of share: a scaleMax of 0.4 gives 216 / 0.4 = 540, so a share of 0.25 is 135
    // pixels long. Only the shares are scaled to fit; an interval's upper end may lie beyond
    // scaleMax and is not clamped.
    const double k = scaleMax > 0 ? (BarsWidth - 4) / scaleMax : 0;
    int y = gap;
    for (const auto &[s, colour] : bars) {
        if (s.whole > 0) {
            const Interval i = wilsonInterval(s.part, s.whole);
            out += QStringLiteral("<rect x=\"0\" y=\"%1\" width=\"%2\" height=\"%3\" fill=\"%4\"/>")
                       .arg(y)
                       .arg(s.value() * k, 0, 'f', 1)
                       .arg(h)
                       .arg(QLatin1String(colour));
            const double y0 = y + h / 2.0;
            // One path draws the whisker: a horizontal line from low to high at the bar's middle,
            // then a six-pixel tick at each end.
            out += QStringLiteral(
                       "<path d=\"M%1 %2H%3M%1 %4V%5M%3 %4V%5\" stroke=\"#222\" stroke-width=\"1\" fill=\"none\"/>")
                       .arg(i.low * k, 0, 'f', 1)
                       .arg(y0, 0, 'f', 1)
                       .arg(i.high * k, 0, 'f', 1)
                       .arg(y0 - 3, 0, 'f', 1)
                       .arg(y0 + 3, 0, 'f', 1);
        }
        y += h + gap;
    }
    return out + QStringLiteral("</svg>");
}

QString rankDots(const std::vector<std::pair<MeanFigure, const char *>> &dots, int n)
{
    const int h = 10, gap = 3, pad = 8;
    const int height = int(dots.size()) * (h + gap) + gap;
    QString out = QStringLiteral("<svg class=\"bars\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">")
                      .arg(BarsWidth)
                      .arg(height);
    // At least 1, so that a single rank does not divide by zero.
    const double span = std::max(1, n - 1);
    // Maps a rank to a pixel, leaving 8 at each side so that a dot of radius 4 on the first or
    // last rank stays whole. With n = 5, rank 2 lands at 8 + 204 / 4 = 59. Clamping keeps interval
    // ends outside 1 to n on the axis, and max(n, 1) keeps the clamp's bounds in order.
    auto xOf = [&](double rank) {
        return pad + (std::clamp(rank, 1.0, double(std::max(n, 1))) - 1) / span * (BarsWidth - 2 * pad);
    };
    for (int r = 1; r <= n; ++r)
        out += QStringLiteral("<line x1=\"%1\" y1=\"0\" x2=\"%1\" y2=\"%2\" stroke=\"#dde2e8\"/>")
                   .arg(xOf(r), 0, 'f', 1)
                   .arg(height);
    int y = gap;
    for (const auto &[m, colour] : dots) {
        if (m.n > 0) {
            const double y0 = y + h / 2.0;
            out += QStringLiteral("<path d=\"M%1 %2H%3\" stroke=\"#222\" stroke-width=\"1\"/>"
                                  "<circle cx=\"%4\" cy=\"%2\" r=\"4\" fill=\"%5\"/>")
                       .arg(xOf(m.interval.low), 0, 'f', 1)
                       .arg(y0, 0, 'f', 1)
                       .arg(xOf(m.interval.high), 0, 'f', 1)
                       .arg(xOf(m.mean), 0, 'f', 1)
                       .arg(QLatin1String(colour));
        }
        y += h + gap;
    }
    return out + QStringLiteral("</svg>");
}

// The two vectors run in parallel: colours needs an entry for each figure, as it is indexed
// without a check.
QString themeBars(const std::vector<ThemeFigure> &figures, const std::vector<const char *> &colours)
{
    QString chart = QStringLiteral("<svg class=\"bars\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" role=\"img\">"
                                   "<rect width=\"%1\" height=\"%2\" fill=\"#f3f5f8\"/>")
                        .arg(BarsWidth)
                        .arg(int(figures.size()) * 12 + 3);
    // A theme's share is read against the whole: its bars run from 0 to 100 %.
    const double scale = BarsWidth - 4;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const ThemeFigure &f = figures[i];
        if (f.respondents == 0)
            continue;
        // Rows are 12 pixels apart, a 9-pixel bar and a gap of 3, matching the height above; the
        // third figure starts at 27.
        const double y = 3 + 12.0 * double(i);
        chart += QStringLiteral("<rect x=\"0\" y=\"%1\" width=\"%2\" height=\"9\" fill=\"%3\"/>"
                                "<path d=\"M%4 %5H%6M%4 %7V%8M%6 %7V%8\" stroke=\"#222\" fill=\"none\"/>")
                     .arg(y)
                     .arg(f.value * scale, 0, 'f', 1)
                     .arg(QLatin1String(colours[i]))
                     .arg(f.interval.low * scale, 0, 'f', 1)
                     .arg(y + 4.5, 0, 'f', 1)
                     .arg(f.interval.high * scale, 0, 'f', 1)
                     .arg(y + 1.5, 0, 'f', 1)
                     .arg(y + 7.5, 0, 'f', 1);
    }
    return chart + QStringLiteral("</svg>");
}

// A group that has respondents gets at least one pixel: 2 against a largest of 1000 rounds to 0
// and would otherwise look empty. A largest of 0 skips the division.
QString groupBar(qint64 n, qint64 largest, bool few)
{
    const int w = largest > 0 ? int(double(n) / double(largest) * BarsWidth + 0.5) : 0;
    return QStringLiteral("<svg class=\"bars\" width=\"%1\" height=\"12\" viewBox=\"0 0 %1 12\"><rect width=\"%2\" "
                          "height=\"12\" fill=\"%3\"/></svg>")
        .arg(BarsWidth)
        .arg(std::max(w, n > 0 ? 1 : 0))
        .arg(few ? QStringLiteral("#b9bec6") : QStringLiteral("#3b6ea5"));
}

} // namespace collect::report
