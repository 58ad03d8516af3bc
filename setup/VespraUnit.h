#pragma once

#include "setup/Edition.h"
#include "setup/StartRules.h"

#include <QImage>
#include <QSize>
#include <QWidget>

class ChoiceList;
class QFrame;
class QLabel;
class QPushButton;
class TAnswersForm;
class TInfoForm;
struct ProgramState;

// The emblem as the start window shows it in Image1: the 216 x 145 picture (emblem.rgb beside
// this file) scaled down smoothly to fit the 105 x 97 box, kept ready scaled in
// emblem-small.rgb as plain RGB rows, so that the start decodes and scales nothing. Wraps
// the stored bytes without copying them.
inline constexpr QSize EmblemShownSize(105, 70);
QImage emblemShown();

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

    void setVisible(bool visible) override;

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
