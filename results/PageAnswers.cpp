/*
 * Turns the state of one page's controls into sheet lines and back. commitPage first drops the
 * page's old lines and then appends a line for each ticked row or chosen list item, so committing
 * a page again leaves no stale answers; restorePage reads such lines and lets rowMode decide how a
 * value is taken. List positions count from 1 in the sheet and from 0 in PageAnswers, so the two
 * functions shift by one in opposite directions.
 */
#include "results/PageAnswers.h"

QString joinedLines(const QString &text)
{
    QString out = text;
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    out.remove(QChar::LineSeparator);
    out.remove(QChar::ParagraphSeparator);
    // NUL, tabs and the other control characters would reach the file raw, where no reader
    // expects them (a null character ends the text for many, and a database cannot hold it).
    for (QChar &c : out)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return out;
}

void commitPage(ResponseSheet &sheet, int currentQuestion, const QuestionRecord &record, const PageAnswers &answers)
{
    const QString prefix = sheet::pagePrefix(currentQuestion + 1);
    // removeAt moves the next line into position i, so i advances only when the line stays.
    for (qsizetype i = 0; i < sheet.count();) {
        if (sheet.at(i).startsWith(prefix))
            sheet.removeAt(i);
        else
            ++i;
    }
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        const QString rowPrefix = prefix + QString::number(n) + QLatin1Char(',');
        if (answers.isTicked(n)) {
            const bool free = convention::isFreeText(record.answerText(n));
            sheet.append(rowPrefix + (free ? joinedLines(answers.memo) : QStringLiteral("1")));
        }
        // For currentQuestion 2, row 4 and item index 2 the line reads "3,4,3".
        if (answers.selection(n) >= 0)
            sheet.append(rowPrefix + QString::number(answers.selection(n) + 1));
    }
}

PageAnswers restorePage(const ResponseSheet &sheet, int currentQuestion, const QuestionRecord &record)
{
    PageAnswers out;
    const QString prefix = sheet::pagePrefix(currentQuestion + 1);
    const qsizetype itemCount = convention::scaleItemList(record.scaleItems()).size();
    for (const QString &line : sheet.lines()) {
        if (!line.startsWith(prefix))
            continue;
        const sheet::AnswerLine a = sheet::parseAnswerLine(line);
        if (a.row < 1 || a.row > QuestionRecord::RowCount)
            continue;
        switch (rowMode(record, a.row)) {
        case RowMode::Tick:
            // Several free-text lines on one page: the last in sheet order stays.
            if (convention::isFreeText(record.answerText(a.row)))
                out.memo = a.value;
            out.setTicked(a.row, true);
            break;
        case RowMode::DropDown: {
            bool ok = false;
            const int position = a.value.toInt(&ok);
            // A value that is not a number, or a position beyond the present list such as 6 with
            // five items, becomes -1, so the drop-down never gets an index it lacks.
            out.setSelection(a.row, ok && position >= 1 && position <= itemCount ? position - 1 : -1);
            break;
        }
        case RowMode::Absent:
            break;
        }
    }
    return out;
}
