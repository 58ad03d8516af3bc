#include "content/BankLoader.h"

#include <QFile>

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
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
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

const QStringList &scaleExperience()
{
    static const QStringList scale = {
        QStringLiteral("Да"),
        QStringLiteral("Скорее да, чем нет"),
        QStringLiteral("В зависимости от ситуации"),
        QStringLiteral("Скорее нет, чем да"),
        QStringLiteral("Нет"),
    };
    return scale;
}

QuestionRecord statementPage(int row, const QString &statement)
{
    QuestionRecord r;
    r.texts[QuestionRecord::KindCode] = kind::SingleChoice;
    r.texts[QuestionRecord::QuestionText] =
        QStringLiteral("Вопрос %1.\r\r").arg(row + 1) + statement;
    r.texts[QuestionRecord::ScaleItems] = convention::TickScale;
    const QStringList &scale = scaleExperience();
    for (int n = 1; n <= scale.size(); ++n)
        r.answerText(n) = scale.at(n - 1);
    return r;
}

QuestionRecord closingPage()
{
    QuestionRecord r;
    r.texts[QuestionRecord::KindCode] = kind::PairedFollowUp;
    r.texts[QuestionRecord::QuestionText] = QStringLiteral("\r\rЗамечания и предложения");
    r.texts[QuestionRecord::CommentText] =
        QStringLiteral("Если Вы хотите сообщить нам свои замечания и предложения о данном исследовании,\r"
                       "пожалуйста, выскажите Ваши мысли ниже.");
    r.texts[QuestionRecord::ScaleItems] = convention::TickScale;
    r.answerText(1) = QStringLiteral("Текст|Комментарий:");
    return r;
}

} // namespace bank
