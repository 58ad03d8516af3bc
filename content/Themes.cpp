/*
 * Works out which pages of a survey belong to which heading of its bank. The two families are read
 * in their own ways, but both number the pages from 1 in bank order, as the catalogue's loaders
 * lay them out. cached builds the lists for all codes on first use, and ofSurvey and ofPage answer
 * from it.
 */
#include "content/Themes.h"

#include "content/BankLoader.h"
#include "content/Catalogue.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace themes {
namespace {

// A statement before the first heading has a page but no theme: its group is left out.
std::vector<Theme> socialThemes(int code)
{
    std::vector<Theme> out;
    // Runs on across groups, including those left out: after two statements with no heading, the
    // first theme starts at page 3.
    int page = 0;
    for (const bank::Group &g : bank::parseStatementBank(bank::bankText(code)).groups) {
        Theme t{g.theme, {}};
        for (qsizetype i = 0; i < g.statements.size(); ++i)
            t.pages.push_back(++page);
        if (!t.title.isEmpty() && !t.pages.empty())
            out.push_back(std::move(t));
    }
    return out;
}

// Every "= LABEL | KIND" line is a page; a "## theme" line heads the pages after it.
std::vector<Theme> satisfactionThemes(int code)
{
    std::vector<Theme> out;
    bool inGroup = false;
    int page = 0;
    for (QString line : bank::bankText(code).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QStringLiteral("## "))) {
            const QString title = line.mid(3).trimmed();
            // A heading with no title ends the group before it, so the pages that follow have no
            // theme.
            inGroup = !title.isEmpty();
            if (inGroup)
                out.push_back(Theme{title, {}});
        } else if (line.startsWith(QStringLiteral("= "))) {
            // Counted outside a group too, to keep the numbers in step with the survey's pages.
            ++page;
            if (inGroup)
                out.back().pages.push_back(page);
        }
    }
    // Whether a heading has pages is known only after reading on, so empty themes are removed at
    // the end.
    out.erase(std::remove_if(out.begin(), out.end(), [](const Theme &t) { return t.pages.empty(); }), out.end());
    return out;
}

std::vector<Theme> load(int code)
{
    switch (catalogue::entry(code).family) {
    case catalogue::Family::Social:
        return socialThemes(code);
    case catalogue::Family::Satisfaction:
        return satisfactionThemes(code);
    case catalogue::Family::None:
        break;
    }
    return {};
}

const std::vector<Theme> &cached(int code)
{
    // 36 - 10 + 1 = 27 places; codes without a bank keep an empty list.
    constexpr int Count = catalogue::LastCode - catalogue::FirstCode + 1;
    static const std::array<std::vector<Theme>, Count> all = [] {
        std::array<std::vector<Theme>, Count> out;
        for (int c = catalogue::FirstCode; c <= catalogue::LastCode; ++c)
            out[std::size_t(c - catalogue::FirstCode)] = load(c);
        return out;
    }();
    static const std::vector<Theme> none;
    if (code < catalogue::FirstCode || code > catalogue::LastCode)
        return none;
    return all[std::size_t(code - catalogue::FirstCode)];
}

} // namespace

std::vector<Theme> ofSurvey(int surveyCode)
{
    return cached(surveyCode);
}

QString ofPage(int surveyCode, int page)
{
    // A page in none of the lists, such as 0 or the remarks page, falls through to the empty text.
    for (const Theme &t : cached(surveyCode))
        for (int p : t.pages)
            if (p == page)
                return t.title;
    return {};
}

} // namespace themes
