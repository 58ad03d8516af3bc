#include "platform/ChoiceList.h"

#include <QKeyEvent>

ChoiceList::ChoiceList(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, &ChoiceList::picked);
}

void ChoiceList::keyPressEvent(QKeyEvent *event)
{
    if (m_opensOnKey && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        showPopup();
        return;
    }
    QComboBox::keyPressEvent(event);
}
