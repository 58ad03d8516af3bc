#include "platform/controls/ChoiceList.h"

#include "platform/controls/Look.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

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

// What a screen reader hears of a list: its name is what the list asks (its accessible name,
// else its label's text), never the item chosen, which is its value. Qt's own interface for a
// drop-down list on Linux gives the chosen item as the name too.
class ChoiceListAccessible : public QAccessibleWidget
{
public:
    explicit ChoiceListAccessible(ChoiceList *list) : QAccessibleWidget(list, QAccessible::ComboBox) { }

    QString text(QAccessible::Text t) const override
    {
        auto *list = static_cast<ChoiceList *>(widget());
        switch (t) {
        case QAccessible::Name: {
            if (!list->accessibleName().isEmpty())
                return list->accessibleName();
            for (const QLabel *label : list->window()->findChildren<QLabel *>())
                if (label->buddy() == list)
                    return label->text().simplified();
            return {};
        }
        case QAccessible::Value:
            return list->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        st.expandable = true;
        st.expanded = static_cast<ChoiceList *>(widget())->view()->isVisible();
        return st;
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            static_cast<ChoiceList *>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *choiceListAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("ChoiceList") && object && object->isWidgetType())
        return new ChoiceListAccessible(static_cast<ChoiceList *>(object));
    return nullptr;
}

} // namespace

ChoiceList::ChoiceList(QWidget *parent) : QComboBox(parent)
{
    static const bool factory = [] {
        QAccessible::installFactory(&choiceListAccessible);
        return true;
    }();
    Q_UNUSED(factory)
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

QRect ChoiceList::textRect() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
}

QFont ChoiceList::closedFont() const
{
    const QString text = currentText();
    const int room = textRect().width() - 2;
    QFont f = font();
    if (text.isEmpty() || QFontMetrics(f).horizontalAdvance(text) <= room)
        return f;
    const int pixels = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
    QFont narrow = look::arialNarrow(pixels);
    narrow.setBold(f.bold());
    narrow.setItalic(f.italic());
    for (int px = pixels; px > 6 && QFontMetrics(narrow).horizontalAdvance(text) > room; --px)
        narrow.setPixelSize(px - 1);
    return narrow;
}

void ChoiceList::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.setFont(closedFont());
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}
