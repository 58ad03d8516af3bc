#include "setup/StartRules.h"

#include "platform/DateFormat.h"

#include <algorithm>
#include <array>

namespace start {
namespace {

// The questionnaires that ask the age: social experience of grades 1 to 11, not of
// teachers.
bool asksAge(int q, int c)
{
    return c != 1 && q >= 1 && q <= 5;
}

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

const char16_t *const kQuestionnaires[] = {
    u"Социальный опыт ДОУ", u"Социальный опыт 1 класс", u"Социальный опыт 4 класс",
    u"Социальный опыт 6 класс", u"Социальный опыт 9 класс", u"Социальный опыт 11 класс",
    u"Удовлетворенность дополнительным образованием", u"Удовлетворенность дошкольным образованием",
    u"Удовлетворенность общим образованием",
};

const char16_t *const kCategories[] = {u"Родитель", u"Педагог", u"Обучающийся"};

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
    static const QStringList list = texts(kTerritories);
    return list;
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

QString territoryName(int number)
{
    return number >= 1 && number <= territories().size() ? territories().at(number - 1) : QString();
}

QList<AgeGroup> ageGroups(quint8 code)
{
    // The survey's questionnaire and category, as the start window would have them.
    int q = -1;
    int c = -1;
    for (int qi = 0; qi < questionnaires().size() && q < 0; ++qi) {
        for (int ci = 0; ci < 3; ++ci) {
            if (surveyCode(qi, ci) == code) {
                q = qi;
                c = ci;
                break;
            }
        }
    }
    const AgeLists lists = changeRule(0, q, c);
    if (lists.state == AgeLists::Closed)
        return {AgeGroup{1, QString()}};
    QList<AgeGroup> out;
    const int kinderAnswers = lists.state == AgeLists::AgeAndKindergarten ? 2 : 1;
    for (int k = 0; k < kinderAnswers; ++k) {
        for (int a = 0; a <= lists.lastAge - lists.firstAge; ++a) {
            QString label = ageText(lists.firstAge + a);
            if (kinderAnswers == 2)
                label += k == 0 ? QStringLiteral(", посещал д/сад") : QStringLiteral(", не посещал д/сад");
            out.append(AgeGroup{ageCode(code, a, k), label});
        }
    }
    std::sort(out.begin(), out.end(), [](const AgeGroup &x, const AgeGroup &y) { return x.code < y.code; });
    return out;
}

quint8 surveyCode(int q, int c)
{
    if (q <= 5)
        return quint8(3 * q + 19 + c);
    return quint8(3 * (q - 6) + 10 + c);
}

quint8 ageCode(quint8 code, int a, int k)
{
    switch (code) {
    case 22:
    case 24: return quint8(a + 4 * k + 2);
    case 25:
    case 27: return quint8(a + 10);
    case 28:
    case 30: return quint8(a + 14);
    case 31:
    case 33: return quint8(a + 18);
    case 34:
    case 36: return quint8(a + 22);
    default: return 1;
    }
}

AgeLists changeRule(int territory, int q, int c)
{
    AgeLists out;
    if (territory < 0 || q < 0 || c < 0 || !asksAge(q, c))
        return out;
    out.state = q == 1 ? AgeLists::AgeAndKindergarten : AgeLists::AgeAsked;
    // Grades 1, 4, 6, 9 and 11 take the groups 1-4, 5-8, ..., 17-20.
    switch (surveyCode(q, c)) {
    case 22: case 24: out.firstAge = 1; break;
    case 25: case 27: out.firstAge = 5; break;
    case 28: case 30: out.firstAge = 9; break;
    case 31: case 33: out.firstAge = 13; break;
    case 34: case 36: out.firstAge = 17; break;
    default: break;
    }
    out.lastAge = out.firstAge + 3;
    return out;
}

QString ageText(int entry)
{
    static const std::array<const char16_t *, 20> texts = {
        u"6 лет", u"7 лет", u"8 лет", u"другой возраст",
        u"9 лет", u"10 лет", u"11 лет", u"другой возраст",
        u"11 лет", u"12 лет", u"13 лет", u"другой возраст",
        u"14 лет", u"15 лет", u"16 лет", u"другой возраст",
        u"16 лет", u"17 лет", u"18 лет", u"другой возраст",
    };
    if (entry < 1 || entry > 20)
        return {};
    return QString::fromUtf16(texts[std::size_t(entry - 1)]);
}

bool selectionsComplete(int territory, int q, int c, int age, int kindergarten)
{
    if (territory < 0 || q < 0 || c < 0)
        return false;
    if (asksAge(q, c)) {
        if (age < 0)
            return false;
        if (q == 1 && kindergarten < 0)
            return false;
    }
    return true;
}

QStringList headerLines(const QDate &today, quint8 code, quint8 age, int territory)
{
    return {dateformat::format(QDateTime(today, QTime(0, 0)), QStringLiteral("dd.mm.yyyy")),
            QString::number(code), QString::number(age), QString::number(territory + 1)};
}

bool hasQuestionnaire(quint8 code)
{
    return code != 15 && code != 21 && code != 24;
}

} // namespace start
