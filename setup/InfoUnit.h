#pragma once

#include "platform/controls/Form.h"

class QTextEdit;
class QPushButton;
struct ProgramState;

// The introduction shown before a questionnaire: a fixed text chosen by the survey code.
class TInfoForm : public Form
{
    Q_OBJECT
public:
    explicit TInfoForm(const ProgramState &state, QWidget *parent = nullptr);

    QTextEdit *InfoMemo = nullptr;
    QPushButton *CloseButton = nullptr;

    // The paragraphs shown, one per line of the text.
    QStringList shownLines() const;

protected:
    void buildControls() override;
    void FormShow() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const ProgramState &m_state;
};
