#include "runner/ResultsReader.h"

namespace results {

SurveyShape shapeOf(int code, const QuestionTable &table, int lastQuestion, std::vector<int> ageCodes)
{
    SurveyShape shape;
    shape.code = code;
    shape.ageCodes = std::move(ageCodes);
    for (int r = 0; r <= lastQuestion; ++r) {
        const QuestionRecord &record = table.row(r);
        PageShape page;
        page.rows.resize(QuestionRecord::RowCount);
        for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
            RowShape &row = page.rows[std::size_t(n - 1)];
            switch (rowMode(record, n)) {
            case RowMode::Absent: break;
            case RowMode::Tick:
                row.kind = convention::isFreeText(record.answerText(n)) ? RowShape::FreeText : RowShape::Tick;
                break;
            case RowMode::DropDown:
                row.kind = RowShape::List;
                row.items = int(convention::scaleItemList(record.scaleItems()).size());
                break;
            }
        }
        shape.pages.push_back(std::move(page));
    }
    return shape;
}

} // namespace results
