/*
 * Shows a survey one page at a time, moves the answers between the controls and the response sheet
 * in the program state, and writes the finished sheet to a results file. FormShow loads the survey
 * and ShowPage draws the current page, filling it from the sheet. Next and Previous commit the
 * controls before the page number changes, because commit and restore both work on the current
 * page. After the last page the confirmed answers are frozen as bytes, and each save attempt
 * writes those bytes. A failed save leaves the window open and changes what the exit button asks.
 */
#include "runner/AnswerForm.h"

#include "platform/controls/ChoiceList.h"
#include "platform/controls/Look.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/PressGuard.h"
#include "platform/controls/TickBox.h"
#include "results/PageRules.h"
#include "results/ResultsFile.h"
#include "runner/Otvet.h"
#include "runner/PageView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Tops of the label, the tick box and the list of rows 1 to 14 inside the middle panel.
struct RowTops
{
    int label, tick, list;
};
// Label tops step by 29 or 30 pixels. Row 14's list starts at 408 and is 21 high, so it ends at
// 429, inside the 450 pixels of the middle panel.
constexpr std::array<RowTops, 14> kRowTops = {{
    {21, 24, 24},
    {50, 53, 53},
    {79, 82, 83},
    {109, 111, 112},
    {138, 140, 142},
    {168, 170, 171},
    {197, 199, 201},
    {227, 228, 230},
    {256, 257, 260},
    {286, 287, 289},
    {315, 316, 319},
    {345, 345, 348},
    {374, 374, 378},
    {404, 404, 408},
}};

// The keyboard visits the lists of rows 4 and 5 before those of rows 2 and 3.
constexpr std::array<int, 14> kListTabOrder = {1, 4, 5, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14};

QFrame *makePanel(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setGeometry(geometry);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    look::fill(panel, look::buttonHighlight());
    return panel;
}

} // namespace

// Only the form itself is set up here. The panels, rows and buttons do not exist until
// buildControls has run, and ShowPage uses them without checking.
TAnswersForm::TAnswersForm(ProgramState &state, QWidget *parent)
    : Form(QStringLiteral("AnswersForm"), QStringLiteral("Анкета"), QSize(619, 662), Qt::white, parent), m_state(state)
{
    setFont(look::sansSerif(11));
}

// The panels come first because they are the parents of everything else. The tab order comes last
// because it links widgets that must already exist. The panel heights 153, 450 and 59 add up to
// the form's 662.
void TAnswersForm::buildControls()
{
    Panel1 = makePanel(this, QStringLiteral("Panel1"), QRect(0, 0, 619, 153));
    Panel2 = makePanel(this, QStringLiteral("Panel2"), QRect(0, 153, 619, 450));
    Panel3 = makePanel(this, QStringLiteral("Panel3"), QRect(0, 603, 619, 59));

    AnswerLabel = new QLabel(QStringLiteral("Здесь будет вопрос"), Panel1);
    AnswerLabel->setObjectName(QStringLiteral("AnswerLabel"));
    AnswerLabel->setGeometry(1, 1, 617, 104);
    AnswerLabel->setAlignment(Qt::AlignCenter);
    AnswerLabel->setWordWrap(true);
    AnswerLabel->setTextFormat(Qt::PlainText);
    AnswerLabel->setFont(look::sansSerif(13, true));
    look::paint(AnswerLabel, look::TextRoles, look::navy());

    CommentLabel = new QLabel(QStringLiteral("Здесь будет комментарий"), Panel1);
    CommentLabel->setObjectName(QStringLiteral("CommentLabel"));
    // The top works out at 104, so the label ends at 152, one pixel above the panel's bottom edge.
    CommentLabel->setGeometry(1, 153 - 1 - 48, 617, 48);
    CommentLabel->setAlignment(Qt::AlignCenter);
    CommentLabel->setWordWrap(true);
    CommentLabel->setTextFormat(Qt::PlainText);
    CommentLabel->setFont(look::arial(12, true));
    look::paint(CommentLabel, look::TextRoles, look::blue());

    buildRows();

    const QFont buttonFont = look::sansSerif(13);
    auto makeButton = [&](const QString &name, const QString &caption, const QRect &geometry) {
        auto *b = new QPushButton(caption, Panel3);
        b->setObjectName(name);
        b->setGeometry(geometry);
        b->setFont(buttonFont);
        // Enter presses the button that has the focus; elsewhere it presses NextBut.
        b->setAutoDefault(true);
        return b;
    };
    PrevBut = makeButton(QStringLiteral("PrevBut"), QStringLiteral("Предыдущий"), QRect(16, 16, 137, 33));
    NextBut = makeButton(QStringLiteral("NextBut"), QStringLiteral("Следующий"), QRect(168, 16, 137, 33));
    ExitBut = makeButton(QStringLiteral("ExitBut"), QStringLiteral("Выход"), QRect(408, 16, 97, 33));
    NextBut->setDefault(true);
    connect(PrevBut, &QPushButton::clicked, this, &TAnswersForm::PrevButClick);
    connect(NextBut, &QPushButton::clicked, this, &TAnswersForm::NextButClick);
    connect(ExitBut, &QPushButton::clicked, this, &TAnswersForm::ExitButClick);

    QWidget *previous = nullptr;
    // Each call puts the widget right after the one from the previous call, so the order of the
    // calls is the tab order. The first call only remembers its widget.
    auto chain = [&previous](QWidget *w) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    };
    for (int n : kListTabOrder)
        chain(row(n).box);
    // Tick boxes follow after all fourteen lists, not row by row.
    for (int n = 1; n <= QuestionRecord::RowCount; ++n)
        chain(row(n).radio);
    chain(PrevBut);
    chain(NextBut);
    chain(ExitBut);
}

void TAnswersForm::buildRows()
{
    const QFont rowFont = look::sansSerif(11);
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        const RowTops &top = kRowTops[std::size_t(n - 1)];
        AnswerRow &r = row(n);

        r.box = new ChoiceList(Panel2);
        r.box->setObjectName(QStringLiteral("Answer%1Box").arg(n));
        r.box->setGeometry(464, top.list, 150, 21);
        r.box->setFont(rowFont);
        r.box->setOpensOnKey(true);
        r.box->setItemHeight(13);
        look::paint(r.box, look::TextRoles, look::navy());

        r.radio = new TickBox(Panel2);
        r.radio->setObjectName(QStringLiteral("Answer%1Radio").arg(n));
        r.radio->setGeometry(10, top.tick, 17, n == 2 ? 20 : 17);

        r.label = new QLabel(QString::number(n), Panel2);
        r.label->setObjectName(QStringLiteral("Answer%1").arg(n));
        r.label->setGeometry(31, top.label, 430, 25);
        r.label->setWordWrap(true);
        r.label->setTextFormat(Qt::PlainText);
        r.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        r.label->setFont(rowFont);
        look::paint(r.label, look::TextRoles, look::navy());

        // The row number is captured by value, so each box keeps its own: releasing the mouse on
        // row 9 calls AnswerRadioMouseUp(9) long after the loop has ended.
        connect(r.radio, &TickBox::mouseUp, this, [this, n](Qt::MouseButton) { AnswerRadioMouseUp(n); });
    }
}

// The reference points into the shared table and belongs to the page current at the call. Fetch it
// again after a page turn, and do not hold it across FormShow, which replaces the table.
const QuestionRecord &TAnswersForm::currentRecord() const
{
    return m_state.questionTable.row(m_state.currentQuestion);
}

// Each showing starts at page 0 with no memory of earlier save attempts. The response sheet is
// left alone, so answers it already holds reappear through RestorePage.
void TAnswersForm::FormShow()
{
    m_closing = false;
    m_confirmed.clear();
    m_saveFailed = false;
    m_lastSave = {};
    m_state.questionTable.clear();
    m_state.currentQuestion = 0;
    // Calling an empty std::function throws, so a missing loader is treated like a code without a
    // survey: the table stays empty.
    if (std::optional<Survey> survey = m_loader ? m_loader(m_state.surveyCode) : std::nullopt) {
        m_state.questionTable = std::move(survey->table);
        m_state.lastQuestion = survey->lastQuestion;
        setWindowTitle(survey->caption);
    }
    ShowPage();
}

// Redraws everything for the current page in a fixed order: old input is cleared, the rows are
// shown and their lists filled, then the stored answers are put back. Input not yet committed is
// lost, so callers that want it kept call CommitPage first.
void TAnswersForm::ShowPage()
{
    // A key or button held down while the page turns acts on nothing of the new page.
    for (AnswerRow &r : rows) {
        r.radio->dropPress();
        r.radio->setChecked(false);
        r.box->clear();
    }
    for (QPushButton *b : {PrevBut, NextBut, ExitBut})
        b->setDown(false);
    // One memo dialog serves all pages, and readControls takes its text for the current page. Left
    // uncleared, text typed on one page would be read as part of the next.
    if (m_otvet)
        m_otvet->clearMemo();
    const PageView view = pageView(currentRecord(), m_state.currentQuestion, m_state.lastQuestion);
    NextBut->setEnabled(view.nextEnabled);
    NextBut->setText(view.nextCaption);
    ExitBut->setEnabled(view.exitEnabled);
    PrevBut->setEnabled(view.prevEnabled);
    AnswerLabel->setText(view.question);
    CommentLabel->setText(view.comment);
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        AnswerRow &r = row(n);
        const PageView::Row &shown = view.row(n);
        r.label->setVisible(shown.mode != RowMode::Absent);
        r.radio->setVisible(shown.mode == RowMode::Tick);
        r.box->setVisible(shown.mode == RowMode::DropDown);
        if (shown.mode == RowMode::Absent)
            continue;
        r.label->setText(shown.label);
        r.radio->setAccessibleName(shown.label);
        r.box->setAccessibleName(shown.label);
        // Filling an empty combo box can select its first item, so the selection is reset to -1.
        // Otherwise a list the respondent never touched would count as answered.
        if (!shown.items.isEmpty()) {
            r.box->addItems(shown.items);
            r.box->setCurrentIndex(-1);
        }
    }
    // This has to follow the filling of the lists, since an index can be selected only once its
    // item exists.
    RestorePage();
    // The second click of a double-click on "Следующий" never turns the page just drawn.
    pressguard::settle(this);
}

// Takes a snapshot without touching the sheet, so it also serves checks that must not store
// anything. Hidden rows are read too, but ShowPage has already unticked and emptied them.
PageAnswers TAnswersForm::readControls() const
{
    PageAnswers a;
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        const AnswerRow &r = rows[std::size_t(n - 1)];
        a.setTicked(n, r.radio->isChecked());
        a.setSelection(n, r.box->currentIndex());
    }
    if (m_otvet)
        a.memo = m_otvet->memoText();
    return a;
}

void TAnswersForm::writeControls(const PageAnswers &a)
{
    for (int n = 1; n <= QuestionRecord::RowCount; ++n) {
        row(n).radio->setChecked(a.isTicked(n));
        row(n).box->setCurrentIndex(a.selection(n));
    }
    if (m_otvet) {
        if (a.memo.isEmpty())
            m_otvet->clearMemo();
        else
            m_otvet->setMemoText(a.memo);
    }
}

// Stores under the current page number, so it must run before that number changes: going from page
// 3 to 4, the answers are committed while it is still 3.
void TAnswersForm::CommitPage()
{
    if (!m_state.responseSheet)
        return;
    commitPage(*m_state.responseSheet, m_state.currentQuestion, currentRecord(), readControls());
}

void TAnswersForm::RestorePage()
{
    if (!m_state.responseSheet)
        return;
    writeControls(restorePage(*m_state.responseSheet, m_state.currentQuestion, currentRecord()));
}

// The controls are checked before anything is committed, so a refused or ignored press leaves both
// the sheet and the page as they were.
void TAnswersForm::NextButClick()
{
    // The page check needs a sheet to refer to, so an empty one stands in when the program state
    // has none.
    static const ResponseSheet noSheet;
    const ResponseSheet &sheet = m_state.responseSheet ? *m_state.responseSheet : noSheet;
    const rules::Verdict v = rules::checkPage(m_state.questionTable, m_state.currentQuestion, readControls(), sheet);
    if (v.outcome == rules::Verdict::Ignore)
        return;
    if (v.outcome == rules::Verdict::Refuse) {
        MessageBox::show(this, v.message, rules::RefusalCaption, MessageBox::Ok);
        return;
    }
    CommitPage();
    // lastQuestion is an index counted from 0: with a value of 5 there are six pages, and pressing
    // Next on page 5 finishes instead of moving on to 6.
    if (m_state.currentQuestion == m_state.lastQuestion) {
        finish();
        return;
    }
    ++m_state.currentQuestion;
    ShowPage();
}

// Runs after the last page has been committed. If the respondent declines, ShowPage replaces the
// thanks with the question and restores the answers just stored.
void TAnswersForm::finish()
{
    AnswerLabel->setText(QStringLiteral("Благодарим за ваши ответы!"));
    const MessageBox::Answer answer = MessageBox::show(this, QStringLiteral("Сохранить ответы и выйти?"),
                                                       QStringLiteral("Информация"), MessageBox::OkCancel);
    if (answer != MessageBox::Accepted) {
        ShowPage();
        return;
    }
    // The answers are fixed at the moment of consent. A later retry from the exit dialog writes
    // these same bytes, even if the page has been edited since.
    if (m_state.responseSheet)
        m_confirmed = sheet::inPageOrder(*m_state.responseSheet).toBytes();
    save();
}

QString landedExitQuestion(const QString &fileName)
{
    return QStringLiteral("Файл %1 с вашими ответами уже записан в папку, но система не подтвердила, что он "
                          "сохранен на диске. Если выйти сейчас, файл останется в папке.\n\n"
                          "Попробовать подтвердить сохранение еще раз?")
        .arg(fileName);
}

// Commits the visible page to a copy of the sheet, so edits not yet stored are counted while the
// real sheet stays unchanged. If the respondent picks another item after a failed save, the bytes
// differ and the result is true. Without a sheet it is false.
bool TAnswersForm::changedSinceConfirmed() const
{
    if (!m_state.responseSheet)
        return false;
    ResponseSheet now = *m_state.responseSheet;
    commitPage(now, m_state.currentQuestion, currentRecord(), readControls());
    return sheet::inPageOrder(now).toBytes() != m_confirmed;
}

// Writes m_confirmed, not what the controls show now. On success it closes the window and returns
// true; on failure it reports the error and leaves the window open.
bool TAnswersForm::save()
{
    const QByteArray &folder = m_state.workingFolder;
    const QString name = results::fileName(QDateTime::currentDateTime());
    // The file name is made from the clock anew on each try, so the failed attempt's result is
    // handed over to tell the saver what that attempt left. A first try passes null.
    const results::SaveResult *previous = m_saveFailed ? &m_lastSave : nullptr;
    results::SaveResult saved;
    {
        // A save may take seconds (a slow stick syncing): the window says so and takes no
        // press meanwhile; what was pressed during it is dropped once it is over.
        const QString comment = CommentLabel->text();
        // The states are remembered rather than simply switched back on. On a retry from
        // ExitButClick all three buttons are already disabled and must stay so until that method
        // ends.
        const bool buttons[] = {PrevBut->isEnabled(), NextBut->isEnabled(), ExitBut->isEnabled()};
        CommentLabel->setText(SavingNote);
        for (QPushButton *b : {PrevBut, NextBut, ExitBut})
            b->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The save blocks the event loop, so the note must be painted at once; a queued update
        // would appear only after the save was over.
        repaint();
        saved = m_saver ? m_saver(folder, name, m_confirmed, previous)
                        : results::saveNew(folder, name, m_confirmed, previous);
        QApplication::restoreOverrideCursor();
        CommentLabel->setText(comment);
        PrevBut->setEnabled(buttons[0]);
        NextBut->setEnabled(buttons[1]);
        ExitBut->setEnabled(buttons[2]);
        pressguard::settleAll();
    }
    if (!saved.ok) {
        // The answers stay in the sheet and on the page; the next press tries again.
        m_saveFailed = true;
        // Kept for two readers: the next try receives it as the previous result, and ExitButClick
        // uses it to choose its question and to clear up leftovers.
        m_lastSave = saved;
        MessageBox::show(this, results::failureText(saved, folder), QStringLiteral("Ошибка сохранения"),
                         MessageBox::Ok);
        return false;
    }
    m_saveFailed = false;
    m_lastSave = {};
    const QString left = results::leftoverText(saved, folder);
    if (!left.isEmpty())
        MessageBox::show(this, left, QStringLiteral("Информация"), MessageBox::Ok);
    closeWindow(QDialog::Accepted);
    return true;
}

// Going back does not run the page rules, so a half-filled page can be left. The rules apply when
// Next is pressed on it again.
void TAnswersForm::PrevButClick()
{
    if (m_state.currentQuestion == 0)
        return;
    CommitPage();
    --m_state.currentQuestion;
    ShowPage();
}

void TAnswersForm::ExitButClick()
{
    // The focus goes back where it was when the respondent stays (on "Выход" when it was
    // pressed): disabling the buttons moves it away.
    const QPointer<QWidget> focused = focusWidget();
    ExitBut->setEnabled(false);
    PrevBut->setEnabled(false);
    NextBut->setEnabled(false);
    if (m_saveFailed) {
        // A file that stands in the folder is not lost by leaving; one that does not is.
        const bool landed = m_lastSave.landed;
        QString question = landed ? landedExitQuestion(m_lastSave.fileName) : UnsavedExitQuestion;
        if (changedSinceConfirmed())
            question += QStringLiteral("\n\n") + ChangedSinceConfirmedNote;
        // Cancel matches neither branch below, so the respondent simply stays. The middle choice
        // reads as leaving when the file is in the folder and as discarding when it is not; both
        // return Discarded.
        const MessageBox::Answer answer =
            MessageBox::show(this, question, QStringLiteral("Внимание!"),
                             landed ? MessageBox::RetryLeaveCancel : MessageBox::RetryDiscardCancel);
        if (answer == MessageBox::Accepted) {
            save();
        } else if (answer == MessageBox::Discarded) {
            // The respondent's choice is final: what a failed try left holding the answers
            // goes with them, never to become a results file at the next start.
            const QByteArray &folder = m_state.workingFolder;
            results::SaveResult dropped = results::dropLeftovers(folder, m_lastSave);
            QString left;
            if (landed) {
                // The clean-up returns a fresh result, so the landed file's state and name are
                // copied in from the failed save before the message is composed.
                dropped.landed = true;
                dropped.fileName = m_lastSave.fileName;
                left = results::leftoverText(dropped, folder);
            } else {
                left = results::discardedLeftoverText(dropped, folder);
            }
            if (!left.isEmpty())
                MessageBox::show(this, left, QStringLiteral("Внимание!"), MessageBox::Ok);
            closeWindow(QDialog::Rejected);
        }
    } else {
        const MessageBox::Answer answer = MessageBox::show(this, QStringLiteral("Ответы на анкету не будут сохранены."),
                                                           QStringLiteral("Внимание!"), MessageBox::OkCancel);
        if (answer == MessageBox::Accepted)
            closeWindow(QDialog::Rejected);
    }
    ExitBut->setEnabled(true);
    PrevBut->setEnabled(true);
    NextBut->setEnabled(true);
    // After a successful save or a confirmed exit the window is hidden, so focus is restored only
    // when the respondent stays. The QPointer turns null if the widget was destroyed meanwhile.
    if (isVisible() && focused && focused->isVisible() && focused->isEnabled())
        focused->setFocus(Qt::OtherFocusReason);
}

// The row rules work on a snapshot and may change the ticks of other rows, so all fourteen are
// written back, not just row k.
void TAnswersForm::AnswerRadioMouseUp(int k)
{
    const QuestionRecord &record = currentRecord();
    PageAnswers a = readControls();
    const bool openDialog = rules::applyRowRelease(record, a, k);
    for (int n = 1; n <= QuestionRecord::RowCount; ++n)
        row(n).radio->setChecked(a.isTicked(n));
    if (!openDialog || !m_otvet)
        return;
    m_otvet->setWindowTitle(convention::rowLabel(record.answerText(k)));
    m_otvet->exec();
    // Closing the dialog with no text withdraws the tick, so the row is not left ticked with an
    // empty answer.
    if (m_otvet->memoText().isEmpty())
        row(k).radio->setChecked(false);
}

void TAnswersForm::closeWindow(int result)
{
    // Set before done(), so that a close event arising from it does not ask the exit question a
    // second time.
    m_closing = true;
    done(result);
}

void TAnswersForm::closeEvent(QCloseEvent *event)
{
    // The close box asks first, as the exit button does: answers are never dropped by a
    // stray click.
    event->ignore();
    if (!m_closing)
        ExitButClick();
}

void TAnswersForm::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the questionnaire.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would answer Escape by rejecting the dialog, bypassing the exit question. Other
        // keys still reach it, including Enter, which presses the default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
