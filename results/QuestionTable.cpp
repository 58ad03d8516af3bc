/*
 * Holds the survey's records and reads the text markers that decide how a page behaves. rowMode
 * joins the marker tests: an empty answer text hides the row, and a free-text marker gives a tick
 * box even on a page of drop-down lists.
 */
#include "results/QuestionTable.h"

bool QuestionRecord::isEmpty() const
{
    for (const QString &s : texts) {
        if (!s.isEmpty())
            return false;
    }
    return true;
}

void QuestionRecord::clear()
{
    for (QString &s : texts)
        s.clear();
}

const QuestionRecord &QuestionTable::row(int r) const
{
    // Static, so the returned reference outlives the call.
    static const QuestionRecord empty;
    if (r < 0 || r >= Rows)
        return empty;
    return m_rows[std::size_t(r)];
}

void QuestionTable::clear()
{
    for (QuestionRecord &r : m_rows)
        r.clear();
}

namespace convention {

bool isFreeText(const QString &answerText)
{
    return answerText.contains(QStringLiteral("Текст"));
}

bool isWhyRow(const QString &answerText)
{
    return answerText.size() >= 12 && QStringView(answerText).mid(6, 6) == QStringLiteral("Почему");
}

QString rowLabel(const QString &answerText)
{
    return isFreeText(answerText) ? answerText.mid(6) : answerText;
}

bool isTickScale(const QString &scaleItems)
{
    return scaleItems == TickScale;
}

QStringList scaleItemList(const QString &scaleItems)
{
    // An empty text gives one empty item, not an empty list, so restorePage accepts position 1
    // even there.
    return scaleItems.split(QLatin1Char('|'), Qt::KeepEmptyParts);
}

} // namespace convention

RowMode rowMode(const QuestionRecord &record, int n)
{
    const QString &text = record.answerText(n);
    if (text.isEmpty())
        return RowMode::Absent;
    if (convention::isTickScale(record.scaleItems()) || convention::isFreeText(text))
        return RowMode::Tick;
    return RowMode::DropDown;
}
