#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The free-text entry dialog: one memo holding the free text of the page on screen.
class TOtvetForm : public QDialog
{
    Q_OBJECT
public:
    explicit TOtvetForm(QWidget *parent = nullptr);

    QPlainTextEdit *OtvetMemo = nullptr;
    QPushButton *Button1 = nullptr; // "Сохранить"
    QPushButton *Button2 = nullptr; // "Отмена"

    QString memoText() const;
    void setMemoText(const QString &text);
    void clearMemo();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void done(int result) override;

private:
    void FormShow();
    void Button1Click();
    void Button2Click();
    void keepAsStored();
};
