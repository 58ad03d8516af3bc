/*
 * Lays a survey out as a flat table for statistics: a list of variables, and for a respondent a
 * row of cells in the same order. The VariableTable constructor puts the header variables first,
 * then lets PageVariables add those of the pages in turn, noting in m_targets which variable a
 * page's row feeds and in m_pageOptions which options a page has. fillRow then needs no search by
 * name: it fills the header cells by kind and sends the answers through m_targets. Everything
 * refers to variables by index, so nothing may be inserted or reordered once the targets are set.
 */
#include "collect/Variables.h"

#include "content/BankLoader.h"
#include "content/Catalogue.h"
#include "content/SatisfactionBank.h"
#include "results/QuestionTable.h"
#include "results/ResultCodes.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace collect {
namespace {

constexpr int RowsPerPage = QuestionRecord::RowCount;

// The answer lists that run from one end of a scale to the other; a single choice over
// any other list (the type of school, the plans after school) is nominal.
const QSet<QStringList> &orderedScales()
{
    // The sets hold whole lists of answer texts, and QStringList compares item by item. A question
    // counts as ordered when its options match one of these lists in wording, number and order.
    static const QSet<QStringList> all = [] {
        QSet<QStringList> out;
        for (const char *name :
             {"ScaleLevel", "ScaleYes", "ScaleAgree", "ScaleAgreePlural", "ScaleVeryGood", "ScaleExcellentPlural",
              "ScaleExcellentNeuter", "ScaleExcellentFeminine", "ScaleMatch", "ScaleMatchPlural", "ScaleLoad"})
            out.insert(bank::answerScale(QLatin1String(name)));
        out.insert(bank::scaleExperience());
        // This scale comes as the text of a drop-down list, so it is split into items before it
        // can be compared.
        out.insert(convention::scaleItemList(bank::dropDownScale(QStringLiteral("ScaleImportance"))));
        return out;
    }();
    return all;
}

// An answer that says the respondent does not know is no position on the scale.
bool isDontKnow(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t.startsWith(QStringLiteral("затрудняюсь")) || t == QStringLiteral("не знаю");
}

// SPSS names: a letter first, then letters, digits and "_", at most 64 bytes.
QString asciiName(const QString &text)
{
    static const QHash<QChar, QString> latin = [] {
        const char16_t *from = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
        const char *to[] = {"a", "b", "v", "g", "d", "e", "e",  "zh", "z",  "i",    "y", "k", "l", "m", "n",  "o", "p",
                            "r", "s", "t", "u", "f", "h", "ts", "ch", "sh", "shch", "",  "y", "",  "e", "yu", "ya"};
        QHash<QChar, QString> out;
        for (int i = 0; from[i]; ++i)
            out.insert(QChar(from[i]), QLatin1String(to[i]));
        return out;
    }();
    QString out;
    // Other characters become "_", but a run of them gives a single one, and hard and soft signs
    // vanish. "8а" with a Cyrillic letter becomes "8a", and "12, б" becomes "12_b".
    for (const QChar ch : text.toLower()) {
        if ((ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')))
            out += ch;
        else if (latin.contains(ch))
            out += latin.value(ch);
        else if (!out.endsWith(QLatin1Char('_')))
            out += QLatin1Char('_');
    }
    return out;
}

// The name is taken as it stands, without the check for duplicates. The VariableTable constructor
// reserves these names afterwards, so that page variables give way to them.
Variable header(Variable::Kind kind, const char *name, const QString &what, Measure measure)
{
    Variable v;
    v.kind = kind;
    v.name = QLatin1String(name);
    v.question = what;
    v.measure = measure;
    return v;
}

} // namespace

QString questionName(const PageInfo &page)
{
    // The leading letter makes the name valid where the label starts with a digit: label "8а"
    // gives "q8a", and page 4 without a label gives "p4". Two pages may share a label, so the
    // result is not yet unique.
    if (page.label.isEmpty())
        return QStringLiteral("p%1").arg(page.page);
    return QStringLiteral("q") + asciiName(page.label);
}

QString Variable::label() const
{
    QString head;
    if (!number.isEmpty())
        head = number + QStringLiteral(". ");
    QString out = head + question;
    if (!item.isEmpty())
        out += QStringLiteral(" — ") + item;
    return out;
}

// Searches the labels in order and gives the first match. An empty string means the value has no
// label, which labelled() relies on.
QString Variable::valueLabel(int value) const
{
    for (const ValueLabel &l : values) {
        if (l.value == value)
            return l.text;
    }
    return {};
}

QString measureText(Measure measure)
{
    switch (measure) {
    case Measure::Nominal:
        return QStringLiteral("номинальная");
    case Measure::Ordinal:
        return QStringLiteral("порядковая");
    case Measure::Scale:
        return QStringLiteral("количественная");
    }
    return {};
}

QString valueLabelsText(const Variable &variable)
{
    QStringList parts;
    for (const ValueLabel &l : variable.values)
        parts << QStringLiteral("%1 = %2").arg(l.value).arg(l.text);
    return parts.join(QStringLiteral("; "));
}

Cell labelled(const Variable &variable, const Cell &cell)
{
    // Text, dates, empty cells and plain numbers pass through unchanged. So does a number without
    // a label of its own, so that a value outside the coded list stays visible.
    if (cell.type != Cell::Number || variable.values.empty())
        return cell;
    const QString text = variable.valueLabel(int(cell.number));
    if (text.isEmpty())
        return cell;
    Cell out;
    out.type = Cell::Text;
    out.text = text;
    return out;
}

// The variables of one page: a coded variable per question, option, ranked item or grid line,
// a text beside every free-text row, and where each row's value goes.
struct VariableTable::PageVariables
{
    // The references are borrowed from the VariableTable constructor, where the object lives for
    // one call of add(). base and onlyText are worked out from page, so page has to be declared
    // before them.
    VariableTable &table;
    const PageInfo &page;
    const std::function<QString(const QString &)> &unique;
    const QString base = questionName(page);
    // all_of is true for an empty range: a page without rows takes the text-only path and adds no
    // variable at all.
    const bool onlyText = std::all_of(page.rows.begin(), page.rows.end(),
                                      [](const RowInfo &r) { return r.kind == results::RowShape::FreeText; });

    void add()
    {
        if (onlyText) {
            for (const RowInfo &r : page.rows)
                textBeside(r);
        } else if (page.kind == kind::SingleChoice) {
            choice();
        } else if (page.kind == kind::ScaleRows || page.kind == kind::Ranking) {
            lines();
        } else {
            options();
        }
    }

    Variable variable(Variable::Kind kind, const QString &name, int row, const QString &item) const
    {
        Variable v;
        v.kind = kind;
        // unique() reserves the name it returns, so each call here must lead to one variable in
        // the table. A second call for the same variable would give it a "_v2" name.
        v.name = unique(name);
        v.number = page.label;
        v.page = page.page;
        v.row = row;
        v.theme = page.theme;
        v.question = page.text;
        v.item = item;
        return v;
    }

    // Pages and rows count from 1, the vector from 0. With 14 rows to a page, page 2 row 3 is (2 -
    // 1) * 14 + 3 - 1 = 16. fillRow computes the same index and must change together with this.
    RowTarget &target(int row) const { return table.m_targets[std::size_t((page.page - 1) * RowsPerPage + row - 1)]; }

    void textBeside(const RowInfo &r)
    {
        // Counts the free-text rows above this one, why-rows left out. The first is "_other", the
        // second "_other2", so the number tells the place among them and not the row.
        int others = 0;
        for (const RowInfo &o : page.rows)
            others += o.kind == results::RowShape::FreeText && !o.why && o.row < r.row;
        const QString suffix = r.why ? QStringLiteral("_why")
                                     : QStringLiteral("_other") + (others ? QString::number(others + 1) : QString());
        // The closing remarks page is a text alone; it has no number.
        const QString name = onlyText && page.label.isEmpty() ? QStringLiteral("remarks") : base + suffix;
        // The index is the size before the push, so it has to be taken first. The coded target of
        // the same row is left alone, as a free-text row can have both.
        target(r.row).text = int(table.m_variables.size());
        table.m_variables.push_back(variable(Variable::Text, name, r.row, r.text));
    }

    void textsBeside()
    {
        for (const RowInfo &r : page.rows) {
            if (r.kind == results::RowShape::FreeText)
                textBeside(r);
        }
    }

    // A single choice: one variable coded by the row ticked, a free-text answer among its values.
    void choice()
    {
        Variable v = variable(Variable::Choice, base, 0, QString());
        QStringList options;
        for (const RowInfo &r : page.rows) {
            // A why-row explains the choice and is no option, so it gets neither a value nor a
            // coded target, just its text variable.
            if (r.why)
                continue;
            v.values.push_back(ValueLabel{r.row, r.text});
            // A free-text option has a value but stays out of the comparison: a known scale
            // followed by an "other" row is still ordinal.
            if (r.kind != results::RowShape::FreeText)
                options << r.text;
            // The value keeps its label but is listed as missing. The text also stays in options,
            // since the scale lists are compared whole.
            if (isDontKnow(r.text))
                v.missing.push_back(r.row);
        }
        v.measure = orderedScales().contains(options) ? Measure::Ordinal : Measure::Nominal;
        const int at = int(table.m_variables.size());
        // The rows of the choice share one variable and fillRow stores the row number in it: a
        // tick in row 3 gives the value 3, which is the value labelled above.
        for (const RowInfo &r : page.rows) {
            if (!r.why)
                target(r.row).coded = at;
        }
        table.m_variables.push_back(std::move(v));
        textsBeside();
    }

    // A grid of scales or a ranking: a variable per line or ranked item.
    void lines()
    {
        // Grid values are places in the page's list, from 1: the second item of scaleItems has the
        // value 2. A ranking gets no value labels, as its numbers are the ranks themselves.
        const bool grid = page.kind == kind::ScaleRows;
        for (const RowInfo &r : page.rows) {
            if (r.kind == results::RowShape::FreeText) {
                textBeside(r);
                continue;
            }
            Variable v = variable(grid ? Variable::Grid : Variable::Rank, base + QStringLiteral("_%1").arg(r.row),
                                  r.row, r.text);
            v.measure = Measure::Ordinal;
            if (grid) {
                for (qsizetype i = 0; i < page.scaleItems.size(); ++i) {
                    v.values.push_back(ValueLabel{int(i + 1), page.scaleItems.at(i)});
                    if (isDontKnow(page.scaleItems.at(i)))
                        v.missing.push_back(int(i + 1));
                }
            }
            target(r.row).coded = int(table.m_variables.size());
            table.m_variables.push_back(std::move(v));
        }
    }

    // Multiple choice, exclusive first and the halves of a pair: an option each, one
    // multiple-response set.
    void options()
    {
        ResponseSet set;
        set.name = base;
        // The set carries the question's number and text because its variables have the texts of
        // single rows as their items.
        set.label = (page.label.isEmpty() ? QString() : page.label + QStringLiteral(". ")) + page.text;
        // Free-text rows get a 0/1 variable here as well, and textsBeside() then adds their
        // wording. One answer in such a row therefore fills two cells.
        for (const RowInfo &r : page.rows) {
            Variable v = variable(Variable::Option, base + QStringLiteral("_%1").arg(r.row), r.row, r.text);
            v.values = {ValueLabel{0, QStringLiteral("не отмечено")}, ValueLabel{1, QStringLiteral("отмечено")}};
            v.group = base;
            const int at = int(table.m_variables.size());
            target(r.row).coded = at;
            // closePage in fillRow goes through this list to turn unticked options into 0. An
            // option missing from it would stay empty.
            table.m_pageOptions[std::size_t(page.page - 1)].push_back(at);
            set.variables.push_back(at);
            table.m_variables.push_back(std::move(v));
        }
        textsBeside();
        table.m_sets.push_back(std::move(set));
    }
};

void VariableTable::addHeaderVariables()
{
    // fillRow stops its header loop at the first kind it does not know, so variables added here
    // need a case there, and page variables must not come between them.
    m_variables.push_back(header(Variable::Id, "id", QStringLiteral("Номер респондента в базе"), Measure::Nominal));
    Variable s = header(Variable::Survey, "survey", QStringLiteral("Анкета"), Measure::Nominal);
    s.values.push_back(ValueLabel{m_survey->code, m_survey->caption});
    m_variables.push_back(std::move(s));
    Variable t = header(Variable::Territory, "terr", QStringLiteral("Территория"), Measure::Nominal);
    for (int n = 1; n <= codes::TerritoryCount; ++n)
        t.values.push_back(ValueLabel{n, codes::territoryName(n)});
    m_variables.push_back(std::move(t));
    Variable a = header(Variable::AgeGroup, "age", QStringLiteral("Возрастная группа"), Measure::Nominal);
    const codes::AgesAsked *asked = codes::agesAsked(m_survey->code);
    // Age values 1 to 4 and kindergarten values 1 and 2 are the two halves of one code, which
    // fillRow splits. The order of the labels here has to follow its arithmetic.
    if (asked && asked->kindergarten) {
        // The file's one code holds the age and the kindergarten answer: two variables here.
        for (int i = 0; i < 4; ++i)
            a.values.push_back(ValueLabel{i + 1, codes::ageText(asked->firstEntry + i)});
        m_variables.push_back(std::move(a));
        Variable k =
            header(Variable::Kindergarten, "kindergarten", QStringLiteral("Посещал детский сад"), Measure::Nominal);
        k.values = {ValueLabel{1, QStringLiteral("посещал детский сад")},
                    ValueLabel{2, QStringLiteral("не посещал детский сад")}};
        m_variables.push_back(std::move(k));
    } else {
        for (const AgeGroupInfo &g : m_survey->ageGroups)
            a.values.push_back(
                ValueLabel{g.code, g.label.isEmpty() ? QStringLiteral("возраст не спрашивается") : g.label});
        m_variables.push_back(std::move(a));
    }
    m_variables.push_back(header(Variable::Date, "date", QStringLiteral("Дата анкетирования"), Measure::Scale));
    m_variables.push_back(header(Variable::FileName, "file", QStringLiteral("Файл результатов"), Measure::Nominal));
    m_variables.push_back(header(Variable::Source, "source",
                                 QStringLiteral("Где файл найден впервые (папка или архив!путь внутри архива)"),
                                 Measure::Nominal));
    Variable school = header(Variable::School, "school", QStringLiteral("Школа"), Measure::Nominal);
    // A school's value is its place in the context's list, from 1. That leaves 0 free to mean "not
    // found" when fillRow looks a name up, and it means the numbers depend on the order of the
    // list.
    for (std::size_t i = 0; i < m_context.schools.size(); ++i) {
        const SchoolInfo &s = m_context.schools[i];
        school.values.push_back(ValueLabel{int(i + 1), s.name});
        m_schoolNumbers.insert(s.name, int(i + 1));
    }
    m_variables.push_back(std::move(school));
    m_variables.push_back(header(Variable::SchoolCode, "school_code", QStringLiteral("Код школы"), Measure::Nominal));
    Variable wave = header(Variable::Wave, "wave", QStringLiteral("Волна (учебный год)"), Measure::Ordinal);
    // The value is the year taken from the wave's text, so waves sort by time. A text that yields
    // no positive year gets no label, and fillRow leaves its cell empty by the same test.
    for (const QString &w : m_context.waves) {
        if (waveYear(w) > 0)
            wave.values.push_back(ValueLabel{waveYear(w), w});
    }
    m_variables.push_back(std::move(wave));
    if (m_context.weight)
        m_variables.push_back(header(Variable::Weight, "weight",
                                     QStringLiteral("Вес респондента (по численности территорий)"), Measure::Scale));
}

VariableTable::VariableTable(const SurveyInfo &survey, const TableContext &context)
    : m_survey(&survey), m_context(context)
{
    // Who answered, and where the file came from.
    addHeaderVariables();

    // Header names go in before any page is handled, so a page variable that wants one of them
    // gets a suffix instead.
    QSet<QString> taken;
    for (const Variable &v : m_variables)
        taken.insert(v.name);
    const std::function<QString(const QString &)> unique = [&taken](const QString &wanted) {
        // Names are compared in lower case because SPSS does not tell case apart. Cutting leaves
        // room for the suffix: 60 characters at first, then 56 plus "_v2", "_v3" and so on, which
        // keeps ASCII names within 64 bytes.
        QString name = wanted.left(60);
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = wanted.left(56) + QStringLiteral("_v%1").arg(n);
        taken.insert(name.toLower());
        return name;
    };

    // Both vectors need their full size before the first page is added, since PageVariables writes
    // into them by index and never enlarges them.
    m_targets.assign(survey.pages.size() * RowsPerPage, RowTarget{});
    m_pageOptions.assign(survey.pages.size(), {});
    for (const PageInfo &page : survey.pages)
        PageVariables{*this, page, unique}.add();
}

// The comparison is exact, case included, and -1 means there is no such variable.
int VariableTable::indexOf(const QString &name) const
{
    for (std::size_t i = 0; i < m_variables.size(); ++i) {
        if (m_variables[i].name == name)
            return int(i);
    }
    return -1;
}

int VariableTable::fillRow(const StoredRespondent &respondent, const std::vector<results::Answer> &answers,
                           std::vector<Cell> &cells) const
{
    // Starts from empty cells, so a vector reused from the last respondent carries nothing over.
    // Cells that nothing below fills stay empty, which stands for no answer.
    cells.assign(m_variables.size(), Cell{});
    auto number = [](Cell &cell, double n) {
        cell.type = Cell::Number;
        cell.number = n;
    };
    auto text = [](Cell &cell, const QString &t) {
        cell.type = t.isEmpty() ? Cell::Empty : Cell::Text;
        cell.text = t;
    };
    for (std::size_t i = 0; i < m_variables.size(); ++i) {
        Cell &cell = cells[i];
        switch (m_variables[i].kind) {
        case Variable::Id:
            number(cell, double(respondent.id));
            break;
        case Variable::Survey:
            number(cell, respondent.survey);
            break;
        case Variable::Territory:
            number(cell, respondent.territory);
            break;
        case Variable::AgeGroup:
        case Variable::Kindergarten: {
            const codes::AgesAsked *asked = codes::agesAsked(respondent.survey);
            if (asked && asked->kindergarten) {
                // The code's place among the survey's codes: four ages, attended, then four not.
                const QList<codes::AgeGroup> groups = codes::ageGroups(quint8(respondent.survey));
                // Works from the code's place in the list, not its value. Place 5 gives age 5 % 4
                // + 1 = 2 and kindergarten 5 / 4 + 1 = 2, not attended. A code that is not in the
                // list leaves both cells empty.
                int at = -1;
                for (qsizetype g = 0; g < groups.size(); ++g) {
                    if (groups[g].code == respondent.ageCode)
                        at = int(g);
                }
                if (at >= 0)
                    number(cell, m_variables[i].kind == Variable::AgeGroup ? at % 4 + 1 : at / 4 + 1);
            } else {
                number(cell, respondent.ageCode);
            }
            break;
        }
        case Variable::School:
            if (const int n = m_schoolNumbers.value(respondent.school); n > 0)
                number(cell, n);
            break;
        case Variable::SchoolCode:
            text(cell, respondent.schoolCode);
            break;
        case Variable::Wave:
            if (const int year = waveYear(respondent.wave); year > 0)
                number(cell, year);
            break;
        case Variable::Weight:
            if (m_context.weight)
                number(cell, m_context.weight(respondent.survey, respondent.territory));
            break;
        case Variable::Date:
            // An invalid date leaves the cell empty. A valid one is stored both as a date and as
            // text.
            if (respondent.startDate.isValid()) {
                cell.type = Cell::DateValue;
                cell.date = respondent.startDate;
                cell.text = respondent.startDate.toString(QStringLiteral("dd.MM.yyyy"));
            }
            break;
        case Variable::FileName:
            text(cell, respondent.fileName);
            break;
        case Variable::Source:
            text(cell, respondent.source);
            break;
        default:
            // The break below leaves just the switch; moving i to the end is what stops the loop.
            i = m_variables.size(); // the header variables come first
            break;
        }
    }

    int doubled = 0;
    int lastPage = 0;
    // Runs when the answers move on to another page. With options in rows 1 to 4 and a tick in row
    // 2, the cells become 0, 1, 0, 0. A page without answers is never closed, so its options stay
    // empty: not answered is kept apart from not ticked. The first call comes with page 0 and does
    // nothing.
    auto closePage = [&](int page) {
        // An option not ticked on a page that has answers is a 0.
        if (page < 1 || page > int(m_pageOptions.size()))
            return;
        for (const int v : m_pageOptions[std::size_t(page - 1)]) {
            if (cells[std::size_t(v)].type == Cell::Empty)
                number(cells[std::size_t(v)], 0);
        }
    };
    for (const results::Answer &a : answers) {
        // The row has to be checked before the index is formed: row 15 of one page would otherwise
        // land on row 1 of the next.
        if (a.page < 1 || a.row < 1 || a.row > RowsPerPage)
            continue;
        const std::size_t at = std::size_t((a.page - 1) * RowsPerPage + a.row - 1);
        if (at >= m_targets.size())
            continue; // the store holds only checked files: a row outside the bank cannot come
        if (a.page != lastPage) {
            closePage(lastPage);
            lastPage = a.page;
        }
        const RowTarget &t = m_targets[at];
        // No continue here, because a free-text option has a coded cell to fill too.
        if (t.text >= 0)
            text(cells[std::size_t(t.text)], a.value);
        if (t.coded < 0)
            continue;
        Cell &cell = cells[std::size_t(t.coded)];
        const Variable &v = m_variables[std::size_t(t.coded)];
        if (v.kind == Variable::Choice) {
            // A further tick on a single-choice page is counted but not stored. Ticks in rows 2
            // and 5 leave the value 2 and add 1 to the result.
            if (cell.type == Cell::Number)
                ++doubled; // answers come in row order: the lowest row stays
            else
                number(cell, a.row);
        } else if (v.kind == Variable::Option) {
            // The presence of the answer is the tick. Its value does not matter here; any wording
            // has gone to the text cell above.
            number(cell, 1);
        } else {
            // Grid lines and ranks hold a number as text. What does not parse is kept as text
            // rather than lost, so such a column may mix numbers and texts.
            bool ok = false;
            const int n = a.value.toInt(&ok);
            if (ok)
                number(cell, n);
            else
                text(cell, a.value);
        }
    }
    // The last page has no page after it to close it, so its unticked options get their zeros
    // here.
    closePage(lastPage);
    return doubled;
}

} // namespace collect
