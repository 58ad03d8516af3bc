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

    // Makes the controls if they are not made yet; every use of the memo does it.
    void ensureControls() const;

    QString memoText() const;
    void setMemoText(const QString &text);
    void clearMemo();

public:
    // The controls are made before the window first becomes visible.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void done(int result) override;

private:
    void buildControls();
    void FormShow();
    void Button1Click();
    void Button2Click();
    void keepAsStored();
};
