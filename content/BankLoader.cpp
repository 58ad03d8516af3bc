/*
 * Turns bank texts from the program's resources into question records. parseStatementBank splits a
 * social-experience bank into groups, whose statements go one by one to statementPage, with
 * closingPage for the remarks. Both page builders take their fixed wording from sharedTexts, which
 * reads the shared file on first use and keeps its sections for the rest of the run.
 */
#include "content/BankLoader.h"

#include <QFile>
#include <QHash>

namespace bank {

QStringList StatementBank::statements() const
{
    QStringList out;
    for (const Group &g : groups)
        out += g.statements;
    return out;
}

StatementBank parseStatementBank(const QString &text)
{
    StatementBank out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // CRLF line ends leave a carriage return on the line; uncut, a blank line would count as a
        // statement.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Headings are tested before comments, since "## " also starts with "#" and would
        // otherwise be skipped.
        if (line.startsWith(QStringLiteral("## "))) {
            out.groups.push_back(Group{line.mid(3), {}});
            continue;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A statement before the first heading still belongs to the bank.
        if (out.groups.empty())
            out.groups.push_back(Group{});
        out.groups.back().statements.append(line);
    }
    return out;
}

QString bankText(int surveyCode)
{
    QFile file(QStringLiteral(":/content/banks/bank%1.txt").arg(surveyCode));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

const QStringList &sharedTexts(const QString &kind, const QString &name)
{
    // Filled once; if the file cannot be opened, the empty table stays and each lookup gives an
    // empty list.
    static const QHash<QString, QStringList> sections = [] {
        QHash<QString, QStringList> out;
        QFile file(QStringLiteral(":/content/banks/scales.txt"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        QStringList *current = nullptr;
        for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.startsWith(QStringLiteral("## "))) {
                // operator[] may move the table's values, so the pointer is taken afresh at each
                // heading. A repeated heading goes on filling its earlier section.
                current = &out[line.mid(3).trimmed()];
                continue;
            }
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || !current)
                continue;
            current->append(line);
        }
        return out;
    }();
    static const QStringList none;
    // The key must spell the heading exactly, as "утверждения: шкала".
    const auto it = sections.constFind(kind + QStringLiteral(": ") + name);
    return it == sections.constEnd() ? none : *it;
}

const QStringList &scaleExperience()
{
    return sharedTexts(QStringLiteral("утверждения"), QStringLiteral("шкала"));
}

QuestionRecord statementPage(int row, const QString &statement)
{
    QuestionRecord r;
    r.texts[QuestionRecord::KindCode] = kind::SingleChoice;
    r.texts[QuestionRecord::QuestionText] = QStringLiteral("Вопрос %1.\r\r").arg(row + 1) + statement;
    r.texts[QuestionRecord::ScaleItems] = convention::TickScale;
    const QStringList &scale = scaleExperience();
    // Answers are numbered from 1, the list from 0.
    for (int n = 1; n <= scale.size(); ++n)
        r.answerText(n) = scale.at(n - 1);
    return r;
}

QuestionRecord closingPage()
{
    QuestionRecord r;
    r.texts[QuestionRecord::KindCode] = kind::PairedFollowUp;
    const QString page = QStringLiteral("последняя страница");
    r.texts[QuestionRecord::QuestionText] =
        QStringLiteral("\r\r") + sharedTexts(page, QStringLiteral("вопрос")).join(QLatin1Char('\r'));
    r.texts[QuestionRecord::CommentText] = sharedTexts(page, QStringLiteral("пояснение")).join(QLatin1Char('\r'));
    r.texts[QuestionRecord::ScaleItems] = convention::TickScale;
    // value(0) gives an empty text where the section is missing; at(0) would need an item.
    r.answerText(1) = sharedTexts(page, QStringLiteral("ответ")).value(0);
    return r;
}

} // namespace bank
