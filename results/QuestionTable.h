#pragma once

#include <QString>
#include <QStringList>

#include <array>

// One page of a survey: 18 text slots. Behaviour is carried by text markers, not flags.
struct QuestionRecord
{
    enum Slot { KindCode = 0, QuestionText = 1, CommentText = 2, ScaleItems = 3, AnswerText1 = 4 };
    static constexpr int SlotCount = 18;
    static constexpr int RowCount = 14;

    std::array<QString, SlotCount> texts;

    const QString &kindCode() const { return texts[KindCode]; }
    const QString &questionText() const { return texts[QuestionText]; }
    const QString &commentText() const { return texts[CommentText]; }
    const QString &scaleItems() const { return texts[ScaleItems]; }
    // Answer row n, 1..14.
    const QString &answerText(int n) const { return texts[AnswerText1 + n - 1]; }
    QString &answerText(int n) { return texts[AnswerText1 + n - 1]; }

    bool isEmpty() const;
    void clear();
};

// The survey being answered: 47 rows; row r is the question of page r + 1.
class QuestionTable
{
public:
    static constexpr int Rows = 47;

    QuestionRecord &row(int r) { return m_rows[std::size_t(r)]; }
    // Reading outside 0..46 gives an empty record, so the row after the last question
    // and the row before the first can always be read.
    const QuestionRecord &row(int r) const;

    void clear();

private:
    std::array<QuestionRecord, Rows> m_rows;
};

// Kind codes.
namespace kind {
inline const QString SingleChoice = QStringLiteral("1");
inline const QString MultipleChoice = QStringLiteral("2");
inline const QString ScaleRows = QStringLiteral("3");
inline const QString Ranking = QStringLiteral("4");
inline const QString PairedFollowUp = QStringLiteral("5");
inline const QString ExclusiveFirst = QStringLiteral("6");
} // namespace kind

// The text conventions of the banks. Character positions count characters of the
// Windows-1251 text, which are QChars one for one.
namespace convention {

inline const QString TickScale = QStringLiteral("Да|Нет");

// An answer text holding "Текст" anywhere is a free-text row.
bool isFreeText(const QString &answerText);
// Characters 7 to 12 are exactly "Почему".
bool isWhyRow(const QString &answerText);
// What the row shows: a free-text row loses its first six characters.
QString rowLabel(const QString &answerText);
// ScaleItems exactly "Да|Нет" puts the page in tick mode.
bool isTickScale(const QString &scaleItems);
// The drop-down items: split at every '|', empty parts kept.
QStringList scaleItemList(const QString &scaleItems);

} // namespace convention

// How a row of a drawn page looks.
enum class RowMode { Absent, Tick, DropDown };
RowMode rowMode(const QuestionRecord &record, int n);
