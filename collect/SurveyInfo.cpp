/*
 * Gathers what the catalogue, the banks, the code tables and the themes say of a survey into one
 * SurveyInfo. surveys() runs build for the codes that have a bank, on its first call, and keeps
 * the list until the program ends. survey() and the callable from shapeLookup() hand out pointers
 * into that constant list, so callers may hold them but do not own them.
 */
#include "collect/SurveyInfo.h"

#include "content/Catalogue.h"
#include "content/Themes.h"
#include "results/ResultCodes.h"

#include <memory>

namespace collect {
namespace {

// "Вопрос 8а.\r\rТекст" gives "8а" and "Текст"; a page without "Вопрос " has no label.
void splitQuestion(const QString &questionText, QString &label, QString &text)
{
    static const QString prefix = QStringLiteral("Вопрос ");
    QString rest = questionText;
    if (rest.startsWith(prefix)) {
        // The search starts behind the prefix. Without a full stop the label stays empty and the
        // text keeps its prefix.
        const qsizetype stop = rest.indexOf(QLatin1Char('.'), prefix.size());
        if (stop > 0) {
            label = rest.mid(prefix.size(), stop - prefix.size());
            rest = rest.mid(stop + 1);
        }
    }
    // Line breaks inside the text become spaces: a label is one line.
    rest.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    text = rest.simplified();
}

SurveyInfo build(const catalogue::Entry &entry)
{
    SurveyInfo info;
    info.code = entry.code;
    info.questionnaire = codes::questionnaires().value(entry.questionnaire);
    info.category = codes::categories().value(entry.category);

    const Survey survey = catalogue::load(entry.code).value_or(Survey());
    const QuestionTable &table = survey.table;
    const quint8 last = survey.lastQuestion;
    info.caption = survey.caption;

    std::vector<int> ageCodes;
    for (const codes::AgeGroup &g : codes::ageGroups(entry.code)) {
        info.ageGroups.push_back(AgeGroupInfo{g.code, g.label});
        ageCodes.push_back(g.code);
    }
    info.shape = results::shapeOf(entry.code, table, last, ageCodes);

    // lastQuestion is an index and is itself included: a value of 4 gives table rows 0 to 4, which
    // are pages 1 to 5. The shape must hold as many pages.
    for (int r = 0; r <= int(last); ++r) {
        const QuestionRecord &record = table.row(r);
        PageInfo page;
        page.page = r + 1;
        splitQuestion(record.questionText(), page.label, page.text);
        page.comment = QString(record.commentText()).replace(QLatin1Char('\r'), QLatin1Char(' ')).simplified();
        page.kind = record.kindCode();
        if (!convention::isTickScale(record.scaleItems()))
            page.scaleItems = convention::scaleItemList(record.scaleItems());
        const results::PageShape &shape = info.shape.pages[std::size_t(r)];
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            const results::RowShape::Kind kind = shape.rows[std::size_t(n - 1)].kind;
            // Absent rows are dropped but the others keep their numbers, so rows 1, 2 and 5 stay
            // 1, 2 and 5. Answers refer to rows by these numbers; the place in page.rows is not
            // the row number.
            if (kind == results::RowShape::Absent)
                continue;
            page.rows.push_back(RowInfo{n, kind, convention::rowLabel(record.answerText(n)),
                                        convention::isWhyRow(record.answerText(n))});
        }
        page.theme = themes::ofPage(entry.code, page.page);
        info.pages.push_back(std::move(page));
    }
    return info;
}

} // namespace

const std::vector<SurveyInfo> &surveys()
{
    // A local static is initialised once even when several threads make the first call. Codes are
    // tried in rising order, which gives the list its order.
    static const std::vector<SurveyInfo> all = [] {
        std::vector<SurveyInfo> out;
        for (int code = catalogue::FirstCode; code <= catalogue::LastCode; ++code) {
            if (catalogue::hasBank(code))
                out.push_back(build(catalogue::entry(code)));
        }
        return out;
    }();
    return all;
}

const SurveyInfo *survey(int code)
{
    for (const SurveyInfo &s : surveys()) {
        if (s.code == code)
            return &s;
    }
    return nullptr;
}

results::ShapeLookup shapeLookup()
{
    return [](int code) -> const results::SurveyShape * {
        const SurveyInfo *s = survey(code);
        return s ? &s->shape : nullptr;
    };
}

} // namespace collect
