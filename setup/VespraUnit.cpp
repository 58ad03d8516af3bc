/*
 * Collects a respondent's details in five lists and turns them into the codes and header lines
 * that the rest of a session works from. Picks in the first three lists go through
 * AnketaBoxChange(), which opens, refills or closes the age and kindergarten lists by the rules in
 * start. Button1Click() then checks the selections, writes the shared program state and runs the
 * introduction and the questionnaire in turn. Selections are handled as list indexes, so the order
 * of the items matters and their wording does not. The window stays alive between respondents, and
 * the age selections are cleared after each questionnaire.
 */
#include "setup/VespraUnit.h"

#include "platform/DateFormat.h"
#include "platform/controls/ChoiceList.h"
#include "platform/controls/Look.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/PressGuard.h"
#include "runner/AnswerForm.h"
#include "runner/ProgramState.h"
#include "setup/InfoUnit.h"
#include "setup/StartRules.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QShowEvent>

namespace {

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int pixels)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(look::sansSerif(pixels));
    label->setTextFormat(Qt::PlainText);
    // The size follows from the text and the font, so both are set before this.
    label->adjustSize();
    label->move(x, y);
    return label;
}

ChoiceList *makeList(QWidget *parent, const QString &name, int x, int y, int width, int pixels)
{
    // A list takes its face from a plain holder around it: setting a font on the list
    // itself makes it build its drop-down part at once, which delays the start window.
    auto *holder = new QWidget(parent);
    holder->setObjectName(name + QStringLiteral("Holder"));
    holder->setGeometry(x, y, width, 21);
    holder->setFont(look::sansSerif(pixels));
    // The list sits at the holder's origin and fills it, so the position given by the caller
    // belongs to the holder. Code that moves the list must move its parent instead.
    auto *list = new ChoiceList(holder);
    list->setObjectName(name);
    list->setGeometry(0, 0, width, 21);
    return list;
}

} // namespace

QImage emblemShown()
{
    // Stored uncompressed, so the picture is read where it lies in the program: nothing to
    // unpack, copy or scale before the window opens.
    const QResource stored(QStringLiteral(":/setup/emblem-small.rgb"));
    // The bytes are used as pixels without decoding, so their number must fit exactly: 105 x 70 x
    // 3 = 22050. Otherwise a null image is returned and the emblem's place stays empty.
    if (!stored.isValid() || stored.compressionAlgorithm() != QResource::NoCompression
        || stored.size() != qint64(EmblemShownSize.width()) * EmblemShownSize.height() * 3)
        return {};
    // The row length is passed because the rows are packed: 105 x 3 = 315 bytes, while QImage
    // would otherwise assume rows padded to a multiple of four, here 316. The image points into
    // the program's resource data, which outlives the local QResource.
    return QImage(stored.data(), EmblemShownSize.width(), EmblemShownSize.height(), EmblemShownSize.width() * 3,
                  QImage::Format_RGB888);
}

// Builds the controls and their connections but selects nothing; the starting selections are made
// in FormShow(). The edition is copied, while the state is only referenced and must outlive the
// window.
TForm1::TForm1(ProgramState &state, const Edition &edition, QWidget *parent)
    : QWidget(parent), m_state(state), m_edition(edition)
{
    pressguard::install();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Программа электронного анкетирования"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint);
    setFixedSize(481, 354);
    setFont(look::sansSerif(11));
    setAutoFillBackground(true);
    // The lists and the date field write in navy; the window's palette gives it to them
    // all at once, and the button panel keeps the ordinary button text.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::buttonHighlight());
    // Navy while enabled only: a locked list still looks locked.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Text, look::navy());
        pal.setColor(g, QPalette::ButtonText, look::navy());
    }
    setPalette(pal);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 481, 41);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    look::fill(Panel1, Qt::white);
    Label1 = new QLabel(QStringLiteral("Пожалуйста, заполните все поля для начала работы"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(1, 1, 479, 39);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(look::sansSerif(13));
    look::paint(Label1, {QPalette::WindowText}, look::navy());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 40, 105, 97);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAccessibleName(QStringLiteral("Эмблема"));
    // The pixmap is made from the image here, so the label does not hold on to the wrapped bytes.
    Image1->setPixmap(QPixmap::fromImage(emblemShown()));

    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Дата"), 286, 88, 13);
    // The date field only shows the date: a sunken white field that takes no focus.
    Edit1 = new QLabel(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(330, 83, 89, 24);
    Edit1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Edit1->setFocusPolicy(Qt::NoFocus);
    Edit1->setFont(look::sansSerif(13));
    Edit1->setIndent(3);
    Edit1->setAccessibleName(QStringLiteral("Дата"));
    look::fill(Edit1, Qt::white);
    look::paint(Edit1, {QPalette::WindowText}, look::navy());

    Label3 = makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Территория"), 15, 144, 13);
    TerrBox = makeList(this, QStringLiteral("TerrBox"), 104, 136, 316, 13);
    // Items go in exactly as start lists them, since their indexes are later handed back to start
    // to work out the codes.
    TerrBox->addItems(start::territories());
    Label4 = makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Анкета"), 47, 183, 13);
    AnketaBox = makeList(this, QStringLiteral("AnketaBox"), 104, 176, 316, 11);
    AnketaBox->addItems(start::questionnaires());
    Label6 = makeLabel(this, QStringLiteral("Label6"), QStringLiteral("Категория"), 26, 224, 13);
    CategorBox = makeList(this, QStringLiteral("CategorBox"), 104, 216, 121, 13);
    CategorBox->addItems(start::categories());
    Label5 = makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Возраст"), 272, 224, 13);
    // Left empty here: AnketaBoxChange() adds the age groups that suit the other selections.
    YearsBox = makeList(this, QStringLiteral("YearsBox"), 336, 216, 84, 12);
    KinderGardenLabel =
        makeLabel(this, QStringLiteral("KinderGardenLabel"), QStringLiteral("Ребёнок посещал  д/сад"), 242, 262, 11);
    KinderGardenBox = makeList(this, QStringLiteral("KinderGardenBox"), 376, 253, 44, 11);
    // "Да" is index 0 and "Нет" is index 1; the age code is worked out from this index, so the
    // order must stay.
    KinderGardenBox->addItems({QStringLiteral("Да"), QStringLiteral("Нет")});
    // A screen reader names each list by its label, not by the item it shows.
    const std::pair<QLabel *, ChoiceList *> labelled[] = {{Label3, TerrBox},
                                                          {Label4, AnketaBox},
                                                          {Label6, CategorBox},
                                                          {Label5, YearsBox},
                                                          {KinderGardenLabel, KinderGardenBox}};
    for (const auto &[label, list] : labelled) {
        label->setBuddy(list);
        // simplified() reduces the double space in the kindergarten label to one for the spoken
        // name.
        list->setAccessibleName(label->text().simplified());
    }

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 354 - 57, 481, 57);
    Panel2->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    Panel2->setAutoFillBackground(true);
    {
        QPalette panel = Panel2->palette();
        panel.setColor(QPalette::Window, Qt::white);
        // Children inherit the window's palette, so the navy button text has to be replaced for
        // the panel in each colour group.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            panel.setColor(g, QPalette::ButtonText, QApplication::palette().color(g, QPalette::ButtonText));
        Panel2->setPalette(panel);
    }
    Button1 = new QPushButton(QStringLiteral("Начать анкетирование"), Panel2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 13, 241, 33);
    Button1->setFont(look::sansSerif(13));
    Button2 = new QPushButton(QStringLiteral("Выход"), Panel2);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(360, 13, 105, 33);
    Button2->setFont(look::sansSerif(13));
    // Enter presses the button that has the focus, as Space does.
    Button1->setAutoDefault(true);
    Button2->setAutoDefault(true);

    // Only these three lists decide which ages may be asked. The age and kindergarten lists are
    // not connected, as their values are simply read when Button1 is pressed.
    for (ChoiceList *list : {TerrBox, AnketaBox, CategorBox})
        connect(list, &ChoiceList::picked, this, &TForm1::AnketaBoxChange);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

    // Each call places the second widget after the first, so the calls form one chain and their
    // order matters. The age lists come after the buttons: Tab leads from the category to Button1
    // first.
    setTabOrder(TerrBox, AnketaBox);
    setTabOrder(AnketaBox, CategorBox);
    setTabOrder(CategorBox, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, YearsBox);
    setTabOrder(YearsBox, KinderGardenBox);
}

// The pointers are borrowed, not owned. Either may be null, in which case Button1Click() skips
// that window.
void TForm1::setWindows(TInfoForm *info, TAnswersForm *answers)
{
    m_info = info;
    m_answers = answers;
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The presets apply when the window first opens, not when it comes back from being
    // minimised.
    if (!event->spontaneous() && !m_shown) {
        // Also ends the centring in setVisible(), which therefore happens only before the first
        // show.
        m_shown = true;
        FormShow();
    }
}

void TForm1::setVisible(bool visible)
{
    // Centred on the screen before it is first shown: the window system is told the window's
    // place when it is made, and has no move to report back before the window is drawn.
    if (visible && !m_shown && !isVisible()) {
        look::fitToScreen(this, QSize(481, 354));
        look::centreOnScreen(this);
    }
    // This call delivers the show event that sets m_shown, so the placing above has to come before
    // it.
    QWidget::setVisible(visible);
}

// Sets the starting selections, once in the window's life. With a preset category of 1, the
// questionnaire list is locked at index 5 and the category list at index 1, leaving the territory
// for the respondent to pick. Without presets all three lists start unselected. The age lists
// start disabled either way, until AnketaBoxChange() opens them.
void TForm1::FormShow()
{
    // Only for display: Button1Click() takes the current date itself for the header lines.
    Edit1->setText(dateformat::systemShortDate(QDate::currentDate()));
    YearsBox->setCurrentIndex(-1);
    KinderGardenBox->setCurrentIndex(-1);
    KinderGardenBox->setEnabled(false);
    YearsBox->setEnabled(false);
    if (m_edition.locksLists()) {
        AnketaBox->setEnabled(false);
        CategorBox->setEnabled(false);
        AnketaBox->setCurrentIndex(PresetQuestionnaireIndex);
        CategorBox->setCurrentIndex(m_edition.PresetCategoryIndex);
    } else {
        AnketaBox->setCurrentIndex(-1);
        CategorBox->setCurrentIndex(-1);
    }
    TerrBox->setCurrentIndex(-1);
    TerrBox->setFocus(Qt::OtherFocusReason);
}

// Removes the selections but leaves the items and the enabled state alone, so the next respondent
// can pick an age at once with the other three lists unchanged.
void TForm1::clearAgeSelections()
{
    YearsBox->setCurrentIndex(-1);
    KinderGardenBox->setCurrentIndex(-1);
}

start::Selections TForm1::readLists() const
{
    // The values fill the fields by position: territory, questionnaire, category, age,
    // kindergarten. All are int, so a swapped pair would still compile.
    return start::Selections{TerrBox->currentIndex(), AnketaBox->currentIndex(), CategorBox->currentIndex(),
                             YearsBox->currentIndex(), KinderGardenBox->currentIndex()};
}

// Every change starts the age questions afresh, so an age or kindergarten answer picked under the
// earlier selections cannot be carried over to a survey it was not given for.
void TForm1::AnketaBoxChange()
{
    const start::AgeLists lists = start::changeRule(readLists());
    if (lists.state == start::AgeLists::Closed) {
        clearAgeSelections();
        YearsBox->setEnabled(false);
        KinderGardenBox->setEnabled(false);
        return;
    }
    YearsBox->clear();
    YearsBox->setEnabled(true);
    KinderGardenBox->setCurrentIndex(-1);
    KinderGardenBox->setEnabled(lists.state == start::AgeLists::AgeAndKindergarten);
    // Both ends are included, and rows count from 0 whatever the first entry is. With entries 3 to
    // 5 the list gets three rows, and row 0 shows ageText(3). The index read back is therefore a
    // row, not an age entry.
    for (int entry = lists.firstAge; entry <= lists.lastAge; ++entry)
        YearsBox->addItem(start::ageText(entry));
    // Nothing is preselected after refilling, so the respondent has to choose an age.
    YearsBox->setCurrentIndex(-1);
}

// The state is complete before either window opens, because both read it. The survey code is
// worked out before the age code, which depends on it.
void TForm1::Button1Click()
{
    const start::Selections s = readLists();
    // Checked before the conversions below, since an unselected territory of -1 would turn into
    // 255 as a quint8.
    if (!start::selectionsComplete(s)) {
        MessageBox::showMessage(this, start::IncompleteMessage);
        return;
    }
    m_state.territoryIndex = quint8(s.territory);
    m_state.surveyCode = start::surveyCode(s.questionnaire, s.category);
    m_state.ageCode = start::ageCode(m_state.surveyCode, s.age, s.kindergarten);
    // Replaces the sheet of the previous respondent, which is destroyed here; pointers into it
    // must not be kept between runs.
    m_state.responseSheet = std::make_unique<ResponseSheet>();
    const QStringList header =
        start::headerLines(QDate::currentDate(), m_state.surveyCode, m_state.ageCode, s.territory);
    // The header takes the rows from 0 up, ahead of anything the questionnaire adds.
    for (qsizetype i = 0; i < header.size(); ++i)
        m_state.responseSheet->insert(i, header.at(i));

    // For such a code the new state and sheet stay in place, and so do the age selections, because
    // the clearing at the end is not reached.
    if (!start::hasQuestionnaire(m_state.surveyCode))
        return;
    // exec() returns only when the dialog is closed. Its result is not looked at, so the
    // questionnaire follows however the introduction ended.
    if (m_info)
        m_info->exec();
    if (m_answers)
        m_answers->exec();
    clearAgeSelections();
}

void TForm1::Button2Click()
{
    // Once no window is left open, Qt by default ends the event loop that runProgram() is waiting
    // in.
    close();
}
