#include "platform/ChoiceList.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QKeyEvent>

namespace {

// Draws the items as the style's own delegate does, at a fixed height.
class FixedHeightDelegate : public QAbstractItemDelegate
{
public:
    FixedHeightDelegate(QAbstractItemDelegate *drawn, int height, QObject *parent)
        : QAbstractItemDelegate(parent), m_drawn(drawn), m_height(height)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_drawn->paint(painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(m_drawn->sizeHint(option, index).width(), m_height);
    }

private:
    QAbstractItemDelegate *m_drawn;
    int m_height;
};

} // namespace

ChoiceList::ChoiceList(QWidget *parent) : QComboBox(parent)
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

void ChoiceList::showPopup()
{
    // The open list is made when it first opens, so the item height is set there too.
    if (m_itemHeight > 0 && !m_itemHeightSet) {
        m_itemHeightSet = true;
        QAbstractItemDelegate *drawn = itemDelegate();
        setItemDelegate(new FixedHeightDelegate(drawn, m_itemHeight, this));
        // The style's delegate stays alive: the new one draws with it.
        drawn->setParent(this);
    }
    QComboBox::showPopup();
}
