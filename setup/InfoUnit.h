#pragma once

#include <QDialog>

class QTextEdit;
class QPushButton;
struct ProgramState;

// The introduction shown before a questionnaire: a fixed text chosen by the survey code.
class TInfoForm : public QDialog
{
    Q_OBJECT
public:
    explicit TInfoForm(const ProgramState &state, QWidget *parent = nullptr);

    QTextEdit *InfoMemo = nullptr;
    QPushButton *CloseButton = nullptr;

    void ensureControls();

    // The paragraphs shown, one per line of the text.
    QStringList shownLines() const;

public:
    // The controls are made before the window first becomes visible.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();

    const ProgramState &m_state;
};
