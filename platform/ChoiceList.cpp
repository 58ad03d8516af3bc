#include "platform/ChoiceList.h"

#include <QAbstractItemView>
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
    const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint();
    // The typed key still selects the item it starts, then the list opens to show it.
    QComboBox::keyPressEvent(event);
    if (m_opensOnKey && typed && !view()->isVisible())
        showPopup();
}
