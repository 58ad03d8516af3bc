#include "runner/PageView.h"

namespace {

QString shownText(QString text)
{
    // The banks break lines with a lone CR.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

PageView pageView(const QuestionRecord &record, int currentQuestion, int lastQuestion)
{
    PageView v;
    v.question = shownText(record.questionText());
    v.comment = shownText(record.commentText());
    v.nextCaption = currentQuestion == lastQuestion ? FinishCaption : NextCaption;
    v.prevEnabled = currentQuestion != 0;
    // The exit button is available on every page.
    v.nextEnabled = true;
    v.exitEnabled = true;
    // A list row's items, and a free-text row's hidden list too, come from the page's scale.
    const QStringList items =
        convention::isTickScale(record.scaleItems()) ? QStringList() : convention::scaleItemList(record.scaleItems());
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        PageView::Row &r = v.rows[std::size_t(n - 1)];
        r.mode = rowMode(record, n);
        if (r.mode == RowMode::Absent)
            continue;
        r.label = convention::rowLabel(record.answerText(n));
        r.items = items;
    }
    return v;
}
