/*
 * Reads a satisfaction bank line by line into question records. A heading opens a page; the lines
 * after it are collected in locals or go straight into the newest record, and finishPage writes
 * out the collected wording and comment at the next heading or at the end. Named scales are looked
 * up in the shared texts. The first problem ends the reading.
 */
#include "content/SatisfactionBank.h"

#include "content/BankLoader.h"

namespace bank {
QStringList answerScale(const QString &name)
{
    return sharedTexts(QStringLiteral("ответы"), name);
}

QString dropDownScale(const QString &name)
{
    return sharedTexts(QStringLiteral("список"), name).join(QLatin1Char('|'));
}

std::vector<QuestionRecord> parseSatisfactionBank(const QString &text, QString *error)
{
    std::vector<QuestionRecord> pages;
    QStringList wording;
    QStringList comment;
    int answers = 0;
    QString problem;

    // Runs before a new page is added, while pages.back() is still the page the collected lines
    // belong to; before the first page it does nothing.
    auto finishPage = [&] {
        if (pages.empty())
            return;
        QuestionRecord &r = pages.back();
        // Appended, because the record already holds the label and its line breaks.
        r.texts[QuestionRecord::QuestionText] += wording.join(QLatin1Char('\r'));
        r.texts[QuestionRecord::CommentText] = comment.join(QLatin1Char('\r'));
        if (r.scaleItems().isEmpty())
            r.texts[QuestionRecord::ScaleItems] = convention::TickScale;
        wording.clear();
        comment.clear();
        answers = 0;
    };
    auto addAnswer = [&](const QString &answer) {
        // Checked before the count is raised, so no answer is written past RowCount; the answers
        // of a named scale are held to it too.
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
            // "= 5 | 1" gives the label "Вопрос 5." and the kind "1"; a line with no bar, or with
            // two, is refused.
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
        // Adds the line number, counted from 1, to problems met in a page's body; the two reported
        // further up carry their own number and leave the loop at once.
        if (!problem.isEmpty())
            problem = QStringLiteral("line %1: ").arg(i + 1) + problem;
    }
    // No heading follows the last page, so it is closed here, after an error as well.
    finishPage();
    // Assigned on success too, which clears an old message.
    if (error)
        *error = problem;
    return pages;
}

} // namespace bank
