#include "runner/Otvet.h"

#include "platform/Cp1251.h"
#include "platform/controls/Look.h"
#include "results/PageAnswers.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

TOtvetForm::TOtvetForm(QWidget *parent)
    : Form(QStringLiteral("OtvetForm"), QStringLiteral("Введите текст"), QSize(393, 117), look::skyBlue(), parent)
{
    setFont(look::sansSerif(11));
}

void TOtvetForm::buildControls()
{
    OtvetMemo = new QPlainTextEdit(this);
    OtvetMemo->setObjectName(QStringLiteral("OtvetMemo"));
    OtvetMemo->setGeometry(8, 8, 377, 57);
    OtvetMemo->setFont(look::arial(13));
    look::paint(OtvetMemo, {QPalette::Text}, look::navy());
    OtvetMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    OtvetMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    OtvetMemo->setTabChangesFocus(true);
    OtvetMemo->setAccessibleName(QStringLiteral("Текст ответа"));
    OtvetMemo->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Сохранить"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(112, 80, 75, 25);
    Button2 = new QPushButton(QStringLiteral("Отмена"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(200, 80, 75, 25);
    // Neither button is the default, nor becomes it with the focus, so neither is drawn as
    // one; Enter presses only the button that has the focus (keyPressEvent), Escape none.
    for (QPushButton *b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(Button1, &QPushButton::clicked, this, &TOtvetForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TOtvetForm::Button2Click);

    setTabOrder(OtvetMemo, Button1);
    setTabOrder(Button1, Button2);
}

QString TOtvetForm::memoText() const
{
    return OtvetMemo ? OtvetMemo->toPlainText() : QString();
}

void TOtvetForm::setMemoText(const QString &text)
{
    ensureControls();
    OtvetMemo->setPlainText(text);
}

void TOtvetForm::clearMemo()
{
    ensureControls();
    OtvetMemo->clear();
}

void TOtvetForm::FormShow()
{
    OtvetMemo->setFocus(Qt::OtherFocusReason);
    OtvetMemo->moveCursor(QTextCursor::End);
}

bool TOtvetForm::eventFilter(QObject *watched, QEvent *event)
{
    // Enter neither starts a new line nor closes the dialog: the answer stays one line.
    if (watched == OtvetMemo && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TOtvetForm::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the dialog either; only the buttons and the close box do.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (event->key() == Qt::Key_Escape || enter) {
        event->accept();
        // Enter on a focused button presses it, at once, as Space would at its release.
        if (enter && !event->isAutoRepeat())
            for (QPushButton *b : {Button1, Button2})
                if (focusWidget() == b)
                    b->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TOtvetForm::Button1Click()
{
    accept();
}

void TOtvetForm::Button2Click()
{
    clearMemo();
    reject();
}

// The memo shows exactly what will be stored: one line, in characters the results file
// can hold.
void TOtvetForm::keepAsStored()
{
    const QString text = memoText();
    if (text.isEmpty())
        return;
    const QString stored = cp1251::representable(joinedLines(text));
    if (stored != text)
        setMemoText(stored);
}

void TOtvetForm::done(int result)
{
    // However the dialog closes ("Сохранить", the close box), the text is kept as stored.
    keepAsStored();
    QDialog::done(result);
}
