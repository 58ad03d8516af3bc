/*
 * Fills a read-only page with a fixed text and lets one button end the dialog. buildControls()
 * makes the widgets that FormShow() fills, so it has to run first. The survey code is read through
 * a reference to the shared program state, so the start window must store it there before it runs
 * this dialog.
 */
#include "setup/InfoUnit.h"

#include "platform/controls/Look.h"
#include "runner/ProgramState.h"
#include "setup/IntroTexts.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>

TInfoForm::TInfoForm(const ProgramState &state, QWidget *parent)
    : Form(QStringLiteral("InfoForm"), QStringLiteral("Введение"), QSize(582, 499), look::navy(), parent),
      m_state(state)
{ }

void TInfoForm::buildControls()
{
    InfoMemo = new QTextEdit(this);
    InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
    InfoMemo->setGeometry(0, 0, 582, 499);
    InfoMemo->setReadOnly(true);
    // The text takes no focus, which leaves the keyboard to the button and the dialog.
    InfoMemo->setFocusPolicy(Qt::NoFocus);
    InfoMemo->setFrameStyle(QFrame::NoFrame);
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    InfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    InfoMemo->setLineWrapMode(QTextEdit::WidgetWidth);
    InfoMemo->setAcceptRichText(false);
    InfoMemo->setFont(look::arialNarrow(16));
    InfoMemo->setAccessibleName(QStringLiteral("Введение"));
    look::paint(InfoMemo, {QPalette::Base}, look::navy());
    look::paint(InfoMemo, {QPalette::Text}, Qt::white);

    CloseButton = new QPushButton(QStringLiteral("ОК"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setGeometry(252, 466, 89, 25);
    CloseButton->setFont(look::sansSerif(13));
    CloseButton->setDefault(true);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TInfoForm::keyPressEvent(QKeyEvent *event)
{
    // The questionnaire starts from "ОК": Escape does not close the introduction.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TInfoForm::FormShow()
{
    InfoMemo->clear();
    // Looked up on every call, because the same dialog serves respondents with different survey
    // codes.
    const QStringList lines = intro::linesFor(m_state.surveyCode);
    InfoMemo->setPlainText(lines.join(QLatin1Char('\n')));
    // Every paragraph centred.
    QTextCursor cursor(InfoMemo->document());
    // Without the selection only the paragraph holding the cursor would be aligned.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(centred);
    // With both scroll bars off, the page is brought back to its first line here.
    InfoMemo->moveCursor(QTextCursor::Start);
    CloseButton->setFocus(Qt::OtherFocusReason);
}

QStringList TInfoForm::shownLines() const
{
    // Splitting an empty text would give a list of one empty string, not an empty list; the null
    // test covers a call before buildControls().
    if (!InfoMemo || InfoMemo->document()->isEmpty())
        return {};
    return InfoMemo->toPlainText().split(QLatin1Char('\n'));
}
