#pragma once

#include "setup/Edition.h"
#include "setup/StartRules.h"

#include <QWidget>

class ChoiceList;
class QFrame;
class QLabel;
class QPushButton;
class TAnswersForm;
class TInfoForm;
struct ProgramState;

// The start window: territory, questionnaire, category and, where asked, the age group and
// kindergarten; Start opens the introduction and the questionnaire.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    TForm1(ProgramState &state, const Edition &edition, QWidget *parent = nullptr);

    // The windows that Start shows, created after this one.
    void setWindows(TInfoForm *info, TAnswersForm *answers);

    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Edit1 = nullptr;
    QLabel *Label3 = nullptr;
    ChoiceList *TerrBox = nullptr;
    QLabel *Label4 = nullptr;
    ChoiceList *AnketaBox = nullptr;
    QLabel *Label6 = nullptr;
    ChoiceList *CategorBox = nullptr;
    QLabel *Label5 = nullptr;
    ChoiceList *YearsBox = nullptr;
    QLabel *KinderGardenLabel = nullptr;
    ChoiceList *KinderGardenBox = nullptr;
    QFrame *Panel2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

    void AnketaBoxChange();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void clearAgeSelections();
    // What the five lists hold selected.
    start::Selections readLists() const;

    ProgramState &m_state;
    Edition m_edition;
    TInfoForm *m_info = nullptr;
    TAnswersForm *m_answers = nullptr;
    bool m_shown = false;
};
