/*
 * Turns list indexes into decisions for the start window and keeps no state; changeRule and
 * selectionsComplete both ask agesAsked about the survey, so the lists that open are the ones that
 * must be filled.
 */
#include "setup/StartRules.h"

#include "content/Catalogue.h"
#include "platform/DateFormat.h"

namespace start {
namespace {

// The age lists open for the questionnaire q and category c (both selected) where their
// survey asks the age.
const codes::AgesAsked *agesAsked(int q, int c)
{
    // Also turns away -1, so surveyCode is called here only with indexes inside both lists.
    if (q < 0 || q >= questionnaires().size() || c < 0 || c >= categories().size())
        return nullptr;
    return codes::agesAsked(surveyCode(q, c));
}

} // namespace

AgeLists changeRule(const Selections &s)
{
    AgeLists out;
    const codes::AgesAsked *asked = s.territory < 0 ? nullptr : agesAsked(s.questionnaire, s.category);
    if (!asked)
        return out;
    out.state = asked->kindergarten ? AgeLists::AgeAndKindergarten : AgeLists::AgeAsked;
    out.firstAge = asked->firstEntry;
    // Both ends count, which makes four entries: a firstEntry of 4 gives 4 to 7.
    out.lastAge = asked->firstEntry + 3;
    return out;
}

bool selectionsComplete(const Selections &s)
{
    const int q = s.questionnaire;
    const int c = s.category;
    if (s.territory < 0 || q < 0 || c < 0)
        return false;
    if (const codes::AgesAsked *asked = agesAsked(q, c)) {
        if (s.age < 0)
            return false;
        if (asked->kindergarten && s.kindergarten < 0)
            return false;
    }
    return true;
}

// Territories are numbered from 1 in the header: index 0 is written as 1.
QStringList headerLines(const QDate &today, quint8 code, quint8 age, int territory)
{
    return {dateformat::format(QDateTime(today, QTime(0, 0)), QStringLiteral("dd.mm.yyyy")), QString::number(code),
            QString::number(age), QString::number(territory + 1)};
}

bool hasQuestionnaire(quint8 code)
{
    return catalogue::hasBank(code);
}

} // namespace start
