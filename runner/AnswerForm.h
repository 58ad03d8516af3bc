#pragma once

#include "results/PageAnswers.h"
#include "results/ResultsFile.h"
#include "results/Survey.h"
#include "runner/ProgramState.h"

#include "platform/controls/Form.h"

#include <array>
#include <functional>

class ChoiceList;
class QFrame;
class QLabel;
class QPushButton;
class TOtvetForm;
class TickBox;

// The questionnaire window: one question a page, fourteen answer rows reused for every
// page, and the buttons to go back, on and out.
class TAnswersForm : public Form
{
    Q_OBJECT
public:
    TAnswersForm(ProgramState &state, QWidget *parent = nullptr);

    // The entry dialog whose memo holds the page's free text; created after this window.
    void setEntryDialog(TOtvetForm *dialog) { m_otvet = dialog; }

    // What fills the table when the window is shown; the program's start-up gives it the
    // catalogue. Without one the table stays empty.
    using BankLoader = SurveyLoader;
    void setBankLoader(BankLoader loader) { m_loader = std::move(loader); }

    struct AnswerRow
    {
        TickBox *radio = nullptr;  // AnswerNRadio
        QLabel *label = nullptr;   // AnswerN
        ChoiceList *box = nullptr; // AnswerNBox
    };

    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel3 = nullptr;
    QLabel *AnswerLabel = nullptr;
    QLabel *CommentLabel = nullptr;
    QPushButton *PrevBut = nullptr;
    QPushButton *NextBut = nullptr;
    QPushButton *ExitBut = nullptr;
    std::array<AnswerRow, QuestionRecord::RowCount> rows;

    // Row n, 1..14.
    AnswerRow &row(int n) { return rows[std::size_t(n - 1)]; }

    void ShowPage();
    void CommitPage();
    void RestorePage();

    void NextButClick();
    void PrevButClick();
    void ExitButClick();
    // The release of a mouse button over row k's tick box (or its toggle by the keyboard).
    void AnswerRadioMouseUp(int k);

    // The state of the page's controls.
    PageAnswers readControls() const;

    // How the window saves a results file; results::saveNew unless a test sets another.
    using Saver = std::function<results::SaveResult(const QByteArray &folder, const QString &name,
                                                    const QByteArray &bytes, const results::SaveResult *previous)>;
    void setSaver(Saver saver) { m_saver = std::move(saver); }

    // Whether the answers on the pages, the one on screen with them, differ from those the
    // respondent last confirmed on the last page.
    bool changedSinceConfirmed() const;

protected:
    void buildControls() override;
    void FormShow() override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void finish();
    bool save();
    void writeControls(const PageAnswers &answers);
    void closeWindow(int result);
    const QuestionRecord &currentRecord() const;
    void buildRows();

    ProgramState &m_state;
    TOtvetForm *m_otvet = nullptr;
    BankLoader m_loader;
    bool m_closing = false;
    // The results file as the respondent last confirmed it ("Сохранить ответы и выйти?"
    // answered OK): every save and every retry writes exactly these bytes, whatever the
    // respondent changed on the pages since without confirming it again.
    QByteArray m_confirmed;
    // The respondent's last save failed: exit warns that the answers would be lost.
    bool m_saveFailed = false;
    results::SaveResult m_lastSave;
    Saver m_saver;
};

// The exit question after a failed save.
inline const QString UnsavedExitQuestion =
    QStringLiteral("Ответы не сохранены. Если выйти сейчас, они будут потеряны.\n\nПопробовать сохранить их еще раз?");

// Shown under the thank-you text while the answers are being written.
inline const QString SavingNote = QStringLiteral("Ответы сохраняются, подождите...");

// The exit question after a save whose file stands in the folder, unconfirmed by the system.
QString landedExitQuestion(const QString &fileName);

// Added to either question when the respondent changed answers after confirming them: what
// "Сохранить еще раз" saves, and how to save the changed ones.
inline const QString ChangedSinceConfirmedNote =
    QStringLiteral("Вы изменили ответы после того, как подтвердили их на последней странице. Кнопка "
                   "\"Сохранить еще раз\" сохранит ответы такими, какими они были подтверждены. Чтобы сохранить "
                   "измененные ответы, нажмите \"Отмена\", перейдите на последнюю страницу и нажмите \"Закончить\".");
