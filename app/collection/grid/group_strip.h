// The group strip of a binder page's group band: one tile per group with a fan of its top cards,
// its name and its money line; each tile can be held and dropped like a pile of cards.
#pragma once

#include "app/binders/store/binders.h"
#include "app/collection/grid/binder_card_tile.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QScrollArea;

namespace tandrel {

class GroupBandHeader;

namespace group_strip {

// (width - 32 - 20) / 3, at most 220, never below 0.
double groupTileWidth(double screenWidth);
// groupTileWidth / 0.62.
double groupTileHeight(double screenWidth);
// "Empty" for a group without copies, else "3 cards  ·  $12.40+".
QString groupMoneyLine(const BinderGroupFact &facts);
// "$1,234.50", "-$0.50": whole dollars grouped by "," and two decimals.
QString groupTileMoney(double usd);
// "Group " + name (no second "Group" for a name that starts with it) + ", " + money line + ". Opens the group."
QString groupTileSpoken(const QString &name, const QString &moneyLine);

}  // namespace group_strip

class GroupTile final : public QWidget {
public:
    // `onTap` none: the tile takes no taps. `screenWidth` sizes it; `decodePx` decodes its fan.
    GroupTile(std::shared_ptr<Binder> binder, BinderGroup group, double screenWidth, int decodePx,
        std::function<void()> onTap, QWidget *parent = nullptr);
    const BinderGroup &group() const { return _group; }
    const QString &moneyLine() const { return _money; }
    // Makes the tile a drag source of the layer it lies in; called once it sits inside the page.
    void attach();
    // Read by assistive technology after the tap, in this order.
    void setActions(std::vector<TileAction> actions) { _actions = std::move(actions); }
    const std::vector<TileAction> &actions() const { return _actions; }
    void tap();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _place();
    // The name and money lines as drawn at this width, worked out once for it.
    void _fitLines(int width) const;

    std::shared_ptr<Binder> _binder;
    BinderGroup _group;
    QString _money;
    mutable int _linesWidth = -1;
    mutable QString _nameShown;
    mutable QString _moneyShown;
    mutable QFont _moneyFont;
    std::vector<QWidget *> _fan;
    QWidget *_emptyFan = nullptr;
    std::function<void()> _onTap;
    std::vector<TileAction> _actions;
    bool _pressed = false;
};

// The band: its header, then (unless folded) the strip of group tiles, scrolled sideways. Only the
// tiles that meet the strip's view (and one either side) exist: a binder of 99 groups builds a
// handful of fans, and the rest are made as the strip scrolls to them.
class GroupBand final : public QWidget {
public:
    // `onOpen` runs on a group tile's tap, `onNew` on the header's "New group" button; `actionsFor`
    // gives a group tile's spoken actions.
    GroupBand(std::shared_ptr<Binder> binder, bool folded, std::function<void()> onToggle, double screenWidth,
        int decodePx, std::function<void(const BinderGroup &)> onOpen, std::function<void()> onNew,
        std::function<std::vector<TileAction>(const BinderGroup &)> actionsFor, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The tiles that exist now, in the groups' order.
    std::vector<GroupTile *> tiles() const;
    // The strip's groups, made or not.
    qsizetype groupCount() const { return static_cast<qsizetype>(_groups.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _placeTiles();
    GroupTile *_makeTile(int index);

    std::shared_ptr<Binder> _binder;
    std::vector<BinderGroup> _groups;
    double _screenWidth = 0;
    int _decodePx = 1;
    std::function<void(const BinderGroup &)> _onOpen;
    std::function<std::vector<TileAction>(const BinderGroup &)> _actionsFor;
    QScrollArea *_scroll = nullptr;
    QWidget *_strip = nullptr;
    std::map<int, GroupTile *> _live;
    int _stripHeight = 0;
};

}  // namespace tandrel
