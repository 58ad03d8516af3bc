/*
 * Maps list positions to the numbers in a results file's header and back to texts. The constant
 * tables are the single source: a list index goes straight into the code formulas, so the order of
 * the entries is part of the file format. Age questions hang on gradeOf, which finds a grade by
 * either of its survey codes; ageCode and ageGroups build on the entry it returns, and a survey
 * without one gets age code 1.
 */
#include "results/ResultCodes.h"

#include <algorithm>
#include <array>

namespace codes {
namespace {

// Where a grade's surveys ask the age: the results file holds firstCode plus the age entry's
// position; in the 1st grade the kindergarten answer adds 4 to it.
struct GradeAges
{
    quint8 parentSurvey;
    quint8 pupilSurvey;
    AgesAsked asked;
    int firstCode;
};

// clang-format off
constexpr GradeAges kGrades[] = {
    {22, 24, {1, true}, 2},
    {25, 27, {5, false}, 10},
    {28, 30, {9, false}, 14},
    {31, 33, {13, false}, 18},
    {34, 36, {17, false}, 22},
};
// clang-format on

const GradeAges *gradeOf(int surveyCode)
{
    // The parents' and the pupils' survey of a grade share one entry, so 25 and 27 ask the same
    // ages and give the same age codes.
    for (const GradeAges &g : kGrades)
        if (g.parentSurvey == surveyCode || g.pupilSurvey == surveyCode)
            return &g;
    return nullptr;
}

// clang-format off
const char16_t *const kTerritories[] = {
    u"Анжеро-Судженск г.", u"Белово г.", u"Беловский р-н", u"Березовский г.", u"Гурьевский р-н",
    u"Ижморский р-н", u"Калтан г.", u"Кемерово г.", u"Кемеровский р-н", u"Киселевск г.",
    u"Крапивинский р-н", u"Краснобродский г.", u"Ленинск-Кузнецкий г.", u"Ленинск-Кузнецкий р-н",
    u"Мариинский р-н", u"Междуреченск г.", u"Мыски г.", u"Новокузнецк г.", u"Новокузнецкий р-н",
    u"Осинники г.", u"Полысаево г.", u"Прокопьевск г.", u"Прокопьевский р-н", u"Промышленновский р-н",
    u"Тайга г.", u"Таштагольский р-н", u"Тисульский р-н", u"Топкинский р-н", u"Тяжинский р-н",
    u"Чебулинский р-н", u"Юрга г.", u"Юргинский р-н", u"Яйский р-н", u"Яшкинский р-н", u"ОКШИМ",
    u"КШИККМЧС", u"ГМЛИ", u"ОКШИЖ", u"ГЖГИ", u"ККРМОРФ",
};
// Stops the build when the list and TerritoryCount differ; territoryName relies on them being
// equal when it indexes the list.
static_assert(std::size(kTerritories) == TerritoryCount);

// The position here is the q of surveyCode(), so moving an entry changes the codes written for it.
const char16_t *const kQuestionnaires[] = {
    u"Социальный опыт ДОУ", u"Социальный опыт 1 класс", u"Социальный опыт 4 класс",
    u"Социальный опыт 6 класс", u"Социальный опыт 9 класс", u"Социальный опыт 11 класс",
    u"Удовлетворенность дополнительным образованием", u"Удовлетворенность дошкольным образованием",
    u"Удовлетворенность общим образованием",
};

// The position here is the c of surveyCode().
const char16_t *const kCategories[] = {u"Родитель", u"Педагог", u"Обучающийся"};
// clang-format on

template <std::size_t N>
QStringList texts(const char16_t *const (&items)[N])
{
    QStringList out;
    out.reserve(int(N));
    for (const char16_t *t : items)
        out.append(QString::fromUtf16(t));
    return out;
}

} // namespace

const QStringList &territories()
{
    // Built on the first call; later calls return the same list, so references to it stay valid.
    static const QStringList list = texts(kTerritories);
    return list;
}

QString territoryName(int number)
{
    return number >= 1 && number <= TerritoryCount ? territories().at(number - 1) : QString();
}

const QStringList &questionnaires()
{
    static const QStringList list = texts(kQuestionnaires);
    return list;
}

const QStringList &categories()
{
    static const QStringList list = texts(kCategories);
    return list;
}

quint8 surveyCode(int q, int c)
{
    // The first six questionnaires take codes 19 to 36, the last three 10 to 18. Questionnaire 2
    // with category 2 gives 6 + 19 + 2 = 27; questionnaire 7 with category 1 gives 3 + 10 + 1 =
    // 14.
    if (q <= 5)
        return quint8(3 * q + 19 + c);
    return quint8(3 * (q - 6) + 10 + c);
}

const AgesAsked *agesAsked(int surveyCode)
{
    // The pointer leads into the constant table, so the caller neither owns nor frees it.
    const GradeAges *g = gradeOf(surveyCode);
    return g ? &g->asked : nullptr;
}

quint8 ageCode(quint8 code, int a, int k)
{
    const GradeAges *g = gradeOf(code);
    if (!g)
        return 1;
    // Survey 22 with a = 2 and k = 1 gives 2 + 2 + 4 = 8; survey 25 with a = 3 gives 13, whatever
    // k is. The grades' code ranges do not overlap.
    return quint8(g->firstCode + a + (g->asked.kindergarten ? 4 * k : 0));
}

QList<AgeGroup> ageGroups(quint8 code)
{
    const AgesAsked *asked = agesAsked(code);
    if (!asked)
        return {AgeGroup{1, QString()}};
    QList<AgeGroup> out;
    const int kinderAnswers = asked->kindergarten ? 2 : 1;
    for (int k = 0; k < kinderAnswers; ++k) {
        for (int a = 0; a <= 3; ++a) {
            // A firstEntry of 13 reads entries 13 to 16: three ages and "другой возраст".
            QString label = ageText(asked->firstEntry + a);
            if (kinderAnswers == 2)
                label += k == 0 ? QStringLiteral(", посещал д/сад") : QStringLiteral(", не посещал д/сад");
            out.append(AgeGroup{ageCode(code, a, k), label});
        }
    }
    // For survey 22 the loops already yield 2 to 5 and then 6 to 9; the sort makes the promised
    // order independent of the formula in ageCode.
    std::sort(out.begin(), out.end(), [](const AgeGroup &x, const AgeGroup &y) { return x.code < y.code; });
    return out;
}

QString ageText(int entry)
{
    // clang-format off
    static const std::array<const char16_t *, 20> texts = {
        u"6 лет", u"7 лет", u"8 лет", u"другой возраст",
        u"9 лет", u"10 лет", u"11 лет", u"другой возраст",
        u"11 лет", u"12 лет", u"13 лет", u"другой возраст",
        u"14 лет", u"15 лет", u"16 лет", u"другой возраст",
        u"16 лет", u"17 лет", u"18 лет", u"другой возраст",
    };
    // clang-format on
    if (entry < 1 || entry > 20)
        return {};
    return QString::fromUtf16(texts[std::size_t(entry - 1)]);
}

} // namespace codes
