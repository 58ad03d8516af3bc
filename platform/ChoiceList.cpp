#include "platform/ChoiceList.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QKeyEvent>

namespace {

// Draws the items as the style's own delegate does, in the list's own text colour (the
// style would take a menu's) and, where one is set, at a fixed height.
class ItemDelegate : public QAbstractItemDelegate
{
public:
    ItemDelegate(QAbstractItemDelegate *drawn, const QComboBox *list, int height)
        : QAbstractItemDelegate(const_cast<QComboBox *>(list)), m_drawn(drawn), m_list(list), m_height(height)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item(option);
        const QColor ink = m_list->palette().color(QPalette::Active, QPalette::Text);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            item.palette.setColor(role, ink);
        m_drawn->paint(painter, item, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize drawn = m_drawn->sizeHint(option, index);
        return m_height > 0 ? QSize(drawn.width(), m_height) : drawn;
    }

private:
    QAbstractItemDelegate *m_drawn;
    const QComboBox *m_list;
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
    // The open list is made when it first opens, so its drawing is set there too.
    if (!m_delegateSet) {
        m_delegateSet = true;
        QAbstractItemDelegate *drawn = itemDelegate();
        setItemDelegate(new ItemDelegate(drawn, this, m_itemHeight));
        // The style's delegate stays alive: the new one draws with it.
        drawn->setParent(this);
    }
    QComboBox::showPopup();
}
