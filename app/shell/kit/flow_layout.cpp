// The kit's flow layout.
#include "app/shell/kit/flow_layout.h"

#include <algorithm>

namespace tandrel {

FlowLayout::FlowLayout(int gap, int runGap, QWidget *parent)
    : QLayout(parent)
    , _gap(gap)
    , _runGap(runGap)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items. takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items[index] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

// As wide and as high as the largest item minimums, since in the narrowest case each item has a
// run to itself.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items) {
        size = size.expandedTo(item->minimumSize());
    }
    return size;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect &rect, bool place) const
{
    int x = rect.x();
    int y = rect.y();
    int runHeight = 0;
    for (QLayoutItem *item : _items) {
        const QSize hint = item->sizeHint();
        // right() is x + width - 1, hence the + 1. In a width of 100 with a gap of 10, items 40
        // wide start at 0 and 50; a third would end at 140 and wraps. The first test keeps an item
        // wider than the rect from leaving an empty run before it.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += runHeight + _runGap;
            runHeight = 0;
        }
        if (place) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + _gap;
        runHeight = std::max(runHeight, hint.height());
    }
    return y + runHeight - rect.y();
}

}  // namespace tandrel
