#pragma once

#include "platform/controls/Form.h"

class QPlainTextEdit;
class QPushButton;

// The free-text entry dialog: one memo holding the free text of the page on screen.
class TOtvetForm : public Form
{
    Q_OBJECT
public:
    explicit TOtvetForm(QWidget *parent = nullptr);

    QPlainTextEdit *OtvetMemo = nullptr;
    QPushButton *Button1 = nullptr; // "Сохранить"
    QPushButton *Button2 = nullptr; // "Отмена"

    // The memo's text; empty before the dialog was first used.
    QString memoText() const;
    void setMemoText(const QString &text);
    void clearMemo();

protected:
    void buildControls() override;
    void FormShow() override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void done(int result) override;

private:
    void Button1Click();
    void Button2Click();
    void keepAsStored();
};
