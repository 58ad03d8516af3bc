#include "setup/StartRules.h"

#include "platform/DateFormat.h"

#include <array>

namespace start {
namespace {

// The questionnaires that ask the age: social experience of grades 1 to 11, not of
// teachers.
bool asksAge(int q, int c)
{
    return c != 1 && q >= 1 && q <= 5;
}

} // namespace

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
