#include "collect/Report.h"

#include "collect/SurveyInfo.h"

#include <QStringList>

#include <algorithm>

// Whether two surveys ask the same questions, their wording with the person taken out.
namespace collect {

QString wordingWithoutPerson(const QString &text)
{
    // Whose words they are: the parent's «Имеет …», «Ему (ей) важно …», the teacher's «Имеют …»,
    // «Им важно …», the pupil's «Я имею …», «Мне важно …». Pronouns go, and each word is kept to
    // its first four letters once a verb's ending of person is cut off.
    static const QStringList pronouns{
        QStringLiteral("я"),     QStringLiteral("мне"),   QStringLiteral("меня"),  QStringLiteral("мной"),
        QStringLiteral("мы"),    QStringLiteral("нам"),   QStringLiteral("нас"),   QStringLiteral("он"),
        QStringLiteral("она"),   QStringLiteral("они"),   QStringLiteral("ему"),   QStringLiteral("ей"),
        QStringLiteral("им"),    QStringLiteral("его"),   QStringLiteral("ее"),    QStringLiteral("их"),
        QStringLiteral("него"),  QStringLiteral("нее"),   QStringLiteral("них"),   QStringLiteral("ним"),
        QStringLiteral("ней"),   QStringLiteral("мой"),   QStringLiteral("моя"),   QStringLiteral("мое"),
        QStringLiteral("мои"),   QStringLiteral("моего"), QStringLiteral("моей"),  QStringLiteral("моих"),
        QStringLiteral("моим"),  QStringLiteral("моему"), QStringLiteral("мою"),   QStringLiteral("свой"),
        QStringLiteral("своя"),  QStringLiteral("свое"),  QStringLiteral("свои"),  QStringLiteral("своего"),
        QStringLiteral("своей"), QStringLiteral("своих"), QStringLiteral("своим"), QStringLiteral("своему"),
        QStringLiteral("свою"),
    };
    QString plain = text.toLower();
    plain.replace(QChar(0x0451), QChar(0x0435));
    for (QChar &ch : plain)
        if (!ch.isLetterOrNumber())
            ch = QLatin1Char(' ');
    // A verb's endings of person and number, the longest first.
    static const QStringList endings{
        QStringLiteral("ются"), QStringLiteral("ется"), QStringLiteral("ятся"), QStringLiteral("ится"),
        QStringLiteral("ешь"),  QStringLiteral("ишь"),  QStringLiteral("юсь"),  QStringLiteral("усь"),
        QStringLiteral("ют"),   QStringLiteral("ет"),   QStringLiteral("ят"),   QStringLiteral("ит"),
        QStringLiteral("ут"),   QStringLiteral("ат"),   QStringLiteral("ю"),    QStringLiteral("у"),
    };
    QStringList words;
    for (QString word : plain.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (pronouns.contains(word))
            continue;
        for (const QString &ending : endings) {
            if (word.endsWith(ending) && word.size() - ending.size() >= 3) {
                word.chop(ending.size());
                break;
            }
        }
        words << word.left(4);
    }
    return words.join(QLatin1Char(' '));
}

namespace {

// Whether two texts say the same once the person is taken out: at least 60 % of the stems of the
// longer one are in the other ("Понимает содержание общечеловеческих ценностей" and "Мне понятны
// общечеловеческие ценности" are one statement; a statement on another matter shares a few
// words at most).
bool sameWording(const QString &a, const QString &b)
{
    QStringList x = wordingWithoutPerson(a).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList y = wordingWithoutPerson(b).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (x.isEmpty() && y.isEmpty())
        return true;
    qsizetype common = 0;
    for (const QString &w : y) {
        const qsizetype at = x.indexOf(w);
        if (at >= 0) {
            ++common;
            x.removeAt(at);
        }
    }
    return double(common) >= 0.6 * double(std::max(x.size() + common, y.size()));
}

} // namespace

std::vector<int> pagesWordedDifferently(int surveyA, int surveyB)
{
    std::vector<int> out;
    const SurveyInfo *a = survey(surveyA);
    const SurveyInfo *b = survey(surveyB);
    if (!a || !b)
        return out;
    for (std::size_t i = 0; i < a->pages.size() && i < b->pages.size(); ++i) {
        const PageInfo &p = a->pages[i];
        const PageInfo &q = b->pages[i];
        bool same = sameWording(p.text, q.text) && p.scaleItems.size() == q.scaleItems.size();
        for (qsizetype k = 0; same && k < p.scaleItems.size(); ++k)
            same = sameWording(p.scaleItems.at(k), q.scaleItems.at(k));
        for (std::size_t r = 0; same && r < p.rows.size() && r < q.rows.size(); ++r)
            same = sameWording(p.rows[r].text, q.rows[r].text);
        if (!same)
            out.push_back(p.page);
    }
    return out;
}

bool sameQuestions(int surveyA, int surveyB)
{
    const SurveyInfo *a = survey(surveyA);
    const SurveyInfo *b = survey(surveyB);
    if (!a || !b || surveyA == surveyB || a->pages.size() != b->pages.size())
        return false;
    for (std::size_t i = 0; i < a->pages.size(); ++i) {
        const PageInfo &p = a->pages[i];
        const PageInfo &q = b->pages[i];
        if (p.kind != q.kind || p.rows.size() != q.rows.size() || p.scaleItems.size() != q.scaleItems.size())
            return false;
        for (std::size_t r = 0; r < p.rows.size(); ++r)
            if (p.rows[r].row != q.rows[r].row || p.rows[r].kind != q.rows[r].kind)
                return false;
    }
    return pagesWordedDifferently(surveyA, surveyB).empty();
}

QStringList comparableSurveys()
{
    QStringList out;
    std::vector<int> placed;
    for (const SurveyInfo &s : surveys()) {
        if (std::find(placed.begin(), placed.end(), s.code) != placed.end())
            continue;
        QStringList group{QString::number(s.code)};
        for (const SurveyInfo &t : surveys()) {
            if (t.code != s.code && sameQuestions(s.code, t.code)) {
                group << QString::number(t.code);
                placed.push_back(t.code);
            }
        }
        if (group.size() > 1)
            out << (group.size() == 2 ? group.join(QStringLiteral(" и "))
                                      : group.mid(0, group.size() - 1).join(QStringLiteral(", "))
                                            + QStringLiteral(" и ") + group.last());
    }
    return out;
}

QString notComparableText(int surveyA, int surveyB)
{
    const QStringList allowed = comparableSurveys();
    return QStringLiteral("Анкеты %1 и %2 задают разные вопросы: их нельзя поставить рядом. Рядом ставятся анкеты с "
                          "одними и теми же вопросами: %3.")
        .arg(surveyA)
        .arg(surveyB)
        .arg(allowed.isEmpty() ? QStringLiteral("таких нет") : allowed.join(QStringLiteral("; ")));
}

} // namespace collect
