/*
 * Maps a survey code to its description and builds the survey's question table. load asks
 * loaderFor for the code's function, which calls loadBank; that picks the social or the
 * satisfaction path by the entry's family, reads the bank text and fills the rows in order. The
 * entry table and the header's list of codes must agree: the table says what a survey is, the list
 * says which codes get a loader.
 */
#include "content/Catalogue.h"

#include "content/BankLoader.h"
#include "content/SatisfactionBank.h"

#include <array>

namespace catalogue {
namespace {

using F = Family;

// entry finds a row by position, so the rows stay in code order without gaps: code 15 has no bank
// but still holds index 5, and code 19 is at index 9. A new bank needs its family here and its
// code in VESPRA_SURVEY_CODES.
constexpr std::array<Entry, 27> kEntries = {{
    {10, 6, 0, u"Удовлетворенность качеством дополнительного образования Родитель", 33, F::Satisfaction, false},
    {11, 6, 1, u"Удовлетворенность качеством дополнительного образования Педагог", 33, F::Satisfaction, false},
    {12, 6, 2, u"Удовлетворенность качеством дополнительного образования Обучающиеся", 33, F::Satisfaction, false},
    {13, 7, 0, u"Удовлетворенность качеством дошкольного образования Родитель", 31, F::Satisfaction, false},
    {14, 7, 1, u"Удовлетворенность качеством дошкольного образования Воспитатель", 31, F::Satisfaction, false},
    {15, 7, 2, nullptr, 0, F::None, false},
    {16, 8, 0, u"Удовлетворенность качеством общего образования Родители", 33, F::Satisfaction, false},
    {17, 8, 1, u"Удовлетворенность качеством общего образования Педагог", 33, F::Satisfaction, false},
    {18, 8, 2, u"Удовлетворенность качеством общего образования Обучающиеся", 33, F::Satisfaction, false},
    {19, 0, 0, u"Социальный опыт ДОУ Родитель", 25, F::Social, true},
    {20, 0, 1, u"Социальный опыт ДОУ Воспитатель", 25, F::Social, true},
    {21, 0, 2, nullptr, 0, F::None, false},
    {22, 1, 0, u"Социальный опыт 1кл Родитель", 45, F::Social, true},
    {23, 1, 1, u"Социальный опыт 1кл Педагог", 45, F::Social, true},
    {24, 1, 2, nullptr, 0, F::None, false},
    {25, 2, 0, u"Социальный опыт 4кл Родитель", 45, F::Social, true},
    {26, 2, 1, u"Социальный опыт 4кл Учитель", 45, F::Social, true},
    {27, 2, 2, u"Социальный опыт 4кл Обучающийся", 30, F::Social, false},
    {28, 3, 0, u"Социальный опыт 6кл Родитель", 45, F::Social, true},
    {29, 3, 1, u"Социальный опыт 6кл Педагог", 45, F::Social, true},
    {30, 3, 2, u"Социальный опыт 6кл Обучающийся", 44, F::Social, false},
    {31, 4, 0, u"Социальный опыт 9кл Родитель", 45, F::Social, true},
    {32, 4, 1, u"Социальный опыт 9кл Педагог", 45, F::Social, true},
    {33, 4, 2, u"Социальный опыт 9кл Обучающийся", 44, F::Social, false},
    {34, 5, 0, u"Социальный опыт 11кл Родители", 45, F::Social, true},
    {35, 5, 1, u"Социальный опыт 11кл Педагог", 45, F::Social, true},
    {36, 5, 2, u"Социальный опыт 11кл Обучающийся", 45, F::Social, true},
}};

Survey loadSocial(int code)
{
    Survey t;
    const Entry &e = entry(code);
    t.caption = QString::fromUtf16(e.caption);
    const QStringList statements = bank::parseStatementBank(bank::bankText(code)).statements();
    int row = 0;
    for (const QString &s : statements) {
        // The table's last row is left unfilled, here and in loadSatisfaction; statements beyond
        // that limit are dropped.
        if (row >= QuestionTable::Rows - 1)
            break;
        t.table.row(row) = bank::statementPage(row, s);
        ++row;
    }
    // The remarks page takes the row straight after the last statement, and is left out when the
    // statements have used up the rows.
    if (e.closingPage && row < QuestionTable::Rows - 1)
        t.table.row(row++) = bank::closingPage();
    // A zero-based index taken from the entry's page count, not from the rows filled: 45 pages
    // give 44. A bank that gains or loses a page needs its count in the table changed too.
    t.lastQuestion = quint8(e.pages - 1);
    return t;
}

Survey loadSatisfaction(int code)
{
    Survey t;
    const Entry &e = entry(code);
    t.caption = QString::fromUtf16(e.caption);
    const std::vector<QuestionRecord> pages = bank::parseSatisfactionBank(bank::bankText(code));
    for (std::size_t row = 0; row < pages.size() && row + 1 < QuestionTable::Rows; ++row)
        t.table.row(int(row)) = pages[row];
    t.lastQuestion = quint8(e.pages - 1);
    return t;
}

Survey loadBank(int code)
{
    // Families other than Social take the satisfaction path; None does not arrive here, as codes
    // 15, 21 and 24 have no loader.
    return entry(code).family == Family::Social ? loadSocial(code) : loadSatisfaction(code);
}

} // namespace

// Loader takes no arguments, so each listed code gets a function with its number built in:
// LoadBank19 calls loadBank(19). They stand outside the unnamed namespace because the header
// declares them.
#define VESPRA_DEFINE_LOADER(N)                                                                                        \
    Survey LoadBank##N()                                                                                               \
    {                                                                                                                  \
        return loadBank(N);                                                                                            \
    }
VESPRA_SURVEY_CODES(VESPRA_DEFINE_LOADER)
#undef VESPRA_DEFINE_LOADER

const Entry &entry(int code)
{
    // Static, so that the returned reference stays valid after the call.
    static const Entry none;
    if (code < FirstCode || code > LastCode)
        return none;
    return kEntries[std::size_t(code - FirstCode)];
}

bool hasBank(int code)
{
    return entry(code).family != Family::None;
}

Loader loaderFor(int code)
{
#define VESPRA_DISPATCH(N)                                                                                             \
    case N:                                                                                                            \
        return &LoadBank##N;
    // One case per listed code; a code listed twice would not compile.
    switch (code) {
        VESPRA_SURVEY_CODES(VESPRA_DISPATCH)
    default:
        return nullptr;
    }
#undef VESPRA_DISPATCH
}

std::optional<Survey> load(int code)
{
    // Checked before the call, because codes without a bank give a null pointer.
    const Loader loader = loaderFor(code);
    if (!loader)
        return std::nullopt;
    return loader();
}

} // namespace catalogue
