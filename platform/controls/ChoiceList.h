#pragma once

#include <QComboBox>

// A drop-down list that only offers its items. picked() is emitted only when the user
// chooses an item (with the mouse or the keyboard); filling, emptying or selecting from
// the program emits nothing, so the program's own changes never run a user's handler.
// A screen reader hears the list by the name of what it asks (its accessible name, or the
// text of the label whose buddy it is), and its chosen item as its value, on every system.
class ChoiceList : public QComboBox
{
    Q_OBJECT
public:
    explicit ChoiceList(QWidget *parent = nullptr);

    // Typing a key on the closed list opens it.
    void setOpensOnKey(bool on) { m_opensOnKey = on; }

    // The height in pixels of every item of the open list; 0 leaves the style's own. The
    // open list draws its items in the list's own text colour.
    void setItemHeight(int pixels) { m_itemHeight = pixels; }
    int itemHeight() const { return m_itemHeight; }

    void showPopup() override;

    // The face the closed list shows its chosen item in: the list's own, or, where the item
    // is longer than the list is wide ("в зависимости от ситуации"), a narrower one of the same
    // height, made smaller only where even that does not fit.
    QFont closedFont() const;
    // The room the closed list gives the chosen item.
    QRect textRect() const;

signals:
    void picked(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_opensOnKey = false;
    int m_itemHeight = 0;
    bool m_delegateSet = false;
};
