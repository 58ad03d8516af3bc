#include "content/SatisfactionBank.h"

#include <QHash>

namespace bank {
namespace {

QStringList withLast(QStringList six)
{
    six.append(QStringLiteral("затрудняюсь ответить"));
    return six;
}

const QHash<QString, QStringList> &answerScales()
{
    static const QHash<QString, QStringList> scales = [] {
        QHash<QString, QStringList> s;
        s[QStringLiteral("ScaleLevel")] = withLast({QStringLiteral("высокий"), QStringLiteral("довольно высокий"),
            QStringLiteral("на среднем уровне"), QStringLiteral("довольно низкий"), QStringLiteral("низкий")});
        s[QStringLiteral("ScaleYes")] = withLast({QStringLiteral("да"), QStringLiteral("скорее да, чем нет"),
            QStringLiteral("и да, и нет"), QStringLiteral("скорее нет, чем да"), QStringLiteral("нет")});
        s[QStringLiteral("ScaleYesWhy")] = s[QStringLiteral("ScaleYes")] + QStringList{QStringLiteral("Текст|Почему?")};
        s[QStringLiteral("ScaleAgree")] = withLast({QStringLiteral("полностью согласен"),
            QStringLiteral("в основном согласен"), QStringLiteral("частично согласен"),
            QStringLiteral("в основном не согласен"), QStringLiteral("полностью не согласен")});
        s[QStringLiteral("ScaleAgreePlural")] = withLast({QStringLiteral("полностью согласны"),
            QStringLiteral("в основном согласны"), QStringLiteral("частично согласны"),
            QStringLiteral("в основном не согласны"), QStringLiteral("полностью не согласны")});
        s[QStringLiteral("ScaleVeryGood")] = withLast({QStringLiteral("очень хорошие"), QStringLiteral("хорошие"),
            QStringLiteral("удовлетворительные"), QStringLiteral("неудовлетворительные"), QStringLiteral("недопустимые")});
        s[QStringLiteral("ScaleExcellentPlural")] = withLast({QStringLiteral("отличные"), QStringLiteral("хорошие"),
            QStringLiteral("удовлетворительные"), QStringLiteral("неудовлетворительные"), QStringLiteral("недопустимые")});
        s[QStringLiteral("ScaleExcellentNeuter")] = withLast({QStringLiteral("отличное"), QStringLiteral("хорошее"),
            QStringLiteral("удовлетворительное"), QStringLiteral("неудовлетворительное"), QStringLiteral("недопустимое")});
        s[QStringLiteral("ScaleExcellentFeminine")] = withLast({QStringLiteral("отличная"), QStringLiteral("хорошая"),
            QStringLiteral("удовлетворительная"), QStringLiteral("неудовлетворительная"), QStringLiteral("недопустимая")});
        s[QStringLiteral("ScaleMatch")] = withLast({QStringLiteral("полностью соответствует"),
            QStringLiteral("в основном соответствует"), QStringLiteral("частично соответствует"),
            QStringLiteral("в основном не соответствует"), QStringLiteral("полностью не соответствует")});
        s[QStringLiteral("ScaleMatchPlural")] = withLast({QStringLiteral("полностью соответствуют"),
            QStringLiteral("в основном соответствуют"), QStringLiteral("частично соответствуют"),
            QStringLiteral("в основном не соответствуют"), QStringLiteral("полностью не соответствуют")});
        s[QStringLiteral("ScaleLoad")] = withLast({QStringLiteral("очень высокий, невыполнимый"),
            QStringLiteral("высокий, но выполнимый"), QStringLiteral("нормальный, средний"),
            QStringLiteral("низкий"), QStringLiteral("очень низкий")});
        return s;
    }();
    return scales;
}

} // namespace

QStringList answerScale(const QString &name)
{
    return answerScales().value(name);
}

QString dropDownScale(const QString &name)
{
    if (name == QStringLiteral("RankItems7"))
        return QStringLiteral("1|2|3|4|5|6|7");
    if (name == QStringLiteral("RankItems8"))
        return QStringLiteral("1|2|3|4|5|6|7|8");
    if (name == QStringLiteral("ScaleImportance"))
        return QStringLiteral("очень важно|важно|в зависимости от ситуации|не важно|"
                              "совершенно не важно|затрудняюсь ответить");
    return {};
}

std::vector<QuestionRecord> parseSatisfactionBank(const QString &text, QString *error)
{
    std::vector<QuestionRecord> pages;
    QStringList wording;
    QStringList comment;
    int answers = 0;
    QString problem;

    auto finishPage = [&] {
        if (pages.empty())
            return;
        QuestionRecord &r = pages.back();
        r.texts[QuestionRecord::QuestionText] += wording.join(QLatin1Char('\r'));
        r.texts[QuestionRecord::CommentText] = comment.join(QLatin1Char('\r'));
        if (r.scaleItems().isEmpty())
            r.texts[QuestionRecord::ScaleItems] = convention::TickScale;
        wording.clear();
        comment.clear();
        answers = 0;
    };
    auto addAnswer = [&](const QString &answer) {
        if (answers >= QuestionRecord::RowCount) {
            problem = QStringLiteral("more than 14 answers");
            return;
        }
        pages.back().answerText(++answers) = answer;
    };

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size() && problem.isEmpty(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString marker = line.left(2);
        const QString rest = line.mid(2);
        if (marker == QStringLiteral("= ")) {
            finishPage();
            const QStringList parts = rest.split(QLatin1Char('|'));
            if (parts.size() != 2) {
                problem = QStringLiteral("line %1: a page needs \"= LABEL | KIND\"").arg(i + 1);
                break;
            }
            QuestionRecord r;
            r.texts[QuestionRecord::KindCode] = parts.at(1).trimmed();
            r.texts[QuestionRecord::QuestionText] =
                QStringLiteral("Вопрос ") + parts.at(0).trimmed() + QStringLiteral(".\r\r");
            pages.push_back(r);
            continue;
        }
        if (pages.empty()) {
            problem = QStringLiteral("line %1: text before the first page").arg(i + 1);
            break;
        }
        if (marker == QStringLiteral("~ ")) {
            comment.append(rest);
        } else if (marker == QStringLiteral("* ")) {
            const QString items = dropDownScale(rest);
            if (items.isEmpty())
                problem = QStringLiteral("unknown drop-down scale ") + rest;
            pages.back().texts[QuestionRecord::ScaleItems] = items;
        } else if (marker == QStringLiteral("- ")) {
            addAnswer(rest);
        } else if (marker == QStringLiteral("+ ")) {
            const QStringList scale = answerScale(rest);
            if (scale.isEmpty())
                problem = QStringLiteral("unknown answer scale ") + rest;
            for (const QString &a : scale)
                addAnswer(a);
        } else {
            wording.append(line);
        }
        if (!problem.isEmpty())
            problem = QStringLiteral("line %1: ").arg(i + 1) + problem;
    }
    finishPage();
    if (error)
        *error = problem;
    return pages;
}

} // namespace bank
