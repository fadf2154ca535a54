// The controls of printings lists: the set search field, a sort chip that flips its direction, one
// printing as a picture tile, and the lazily built row of such tiles. They keep no list state: their
// owner keeps the query and the sort, computes the list and builds them again.
#pragma once

#include "app/index/card_detail.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLineEdit;
class QPainter;
class QToolButton;

namespace tandrel {

class TdLongPress;

// A filled field with a magnifier, the hint "Search sets (Base, Commander)" and a clear button
// ("Clear search") while it holds text; every change is reported.
class PrintSearchField final : public QWidget {
public:
    PrintSearchField(QString query, std::function<void(const QString &)> onChange, QWidget *parent = nullptr);
    // The owner rebuilt with its query: an empty one empties the field without reporting it.
    void setQuery(const QString &query);
    QString text() const;
    QLineEdit *edit() const { return _edit; }

private:
    void _changed(const QString &text);
    std::function<void(const QString &)> _onChange;
    QLineEdit *_edit = nullptr;
    QToolButton *_clear = nullptr;
    bool _quiet = false;
};

// One sort chip, 34 px high: the label while inactive; the forward or reverse label and a flip arrow
// while active. Read as "<shown text>, sorting" or "<label>, not sorting".
class PrintSortChip final : public QWidget {
public:
    struct Labels {
        QString keyWord, label, forward, reverse;
    };
    PrintSortChip(Labels labels, bool active, bool reversed, std::function<void()> onTap, std::function<void()> onFlip,
        QWidget *parent = nullptr);
    QString shownText() const;
    bool active() const { return _active; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Labels _labels;
    bool _active;
    bool _reversed;
};

// What a print tile shows.
struct PrintTileData {
    QString tileKey;
    QString setCode;
    QString setName;
    QString cn;
    std::optional<QString> image;
    std::optional<QString> stamp;
    QString priceText;
    qint64 ownedCount = 0;
    bool owned = false;
};

// How a tile looks, decided from its data and whether it is the page's printing (current) or the
// chosen one (selected).
struct PrintTileLook {
    enum class Frame { none, thin, strong };
    // A picture is fetched; without one the set box shows and nothing loads.
    bool picture = false;
    // The accent wash over the picture (owned copies).
    bool fill = false;
    Frame frame = Frame::none;
    bool caret = false;
    bool check = false;
    QString setChip;
    bool setChipAccent = false;
    // "×2"; none at a count of 0.
    std::optional<QString> countBadge;
    // None when there is no price text.
    std::optional<QString> priceChip;
    // The set name, or the set code in capitals when the name is empty.
    QString setLine;
    // "#12", then the stamp note drawn lighter.
    QString numberLine;
    std::optional<QString> stamp;
    // "<set>, #<number>, <price text>".
    QString spoken;
    bool highlighted = false;
};

namespace print_controls {

PrintTileLook printTileLook(const PrintTileData &data, bool current, bool selected);

}  // namespace print_controls

// One printing as a tile of the binder tile's size: the picture (or the set box), the set chip, the
// count badge, the price chip, the caret and check mark, and the set and number under it. A tap runs
// `onTap`; a press held 500 ms runs `onLongPress` when given.
class PrintTile final : public QAbstractButton {
public:
    PrintTile(PrintTileData data, bool current, bool selected, double width, int decodePx,
        std::function<void()> onTap = {}, std::function<void()> onLongPress = {}, QWidget *parent = nullptr);
    const PrintTileData &data() const { return _data; }
    const PrintTileLook &look() const { return _look; }
    // The press-and-hold the tile sits in; none without a hold action.
    TdLongPress *press() const { return _press; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override { }

private:
    PrintTileData _data;
    PrintTileLook _look;
    TdLongPress *_press = nullptr;
};

// A horizontally scrolling row of tiles ("print-tile-list"), one tile width plus 10 px apart and 16 px
// in at both ends, with fades over the ends. Only the tiles within 120 px of the visible part exist;
// tiles that scroll away are dropped.
class PrintTileRow final : public QWidget {
public:
    using TileAt = std::function<QWidget *(QWidget *parent, int index)>;
    // What the tile at an index shows, as a key: a new list keeps a built tile whose key it has.
    using KeyAt = std::function<QString(int index)>;
    PrintTileRow(
        int count, TileAt tileAt, double tileWidth, double tileHeight, QWidget *parent = nullptr, KeyAt keyAt = {});
    // A new list; the row scrolls back to its start unless told to stay. Built tiles are dropped, but
    // with `keyAt` a tile whose key the new list shows in view is kept for it.
    void setTiles(int count, TileAt tileAt, KeyAt keyAt = {}, bool keepScroll = false);
    // Keeps up to `tiles` built tiles that a new list leaves out, hidden, by their key, so that a later
    // list showing them again (a sort flipped back, a letter typed and taken back) takes them instead of
    // building them; the oldest kept go first. Only for keys that say all a tile shows (0 by default:
    // a tile a new list does not show in view is deleted).
    void keepSpareTiles(int tiles);
    int spareTiles() const { return int(_spare.size()); }
    // The colour the ends fade from: the background the row lies on (the page's by default).
    void setFadeColour(const QColor &colour);
    int count() const { return _count; }
    // The tile at the index when it is built.
    QWidget *tileAt(int index) const;
    int builtTiles() const { return static_cast<int>(_built.size()); }
    QScrollArea *list() const { return _scroll; }
    // Scrolls the tile at the index into view (and builds it).
    void showTile(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _fill();
    int _count;
    TileAt _tileAt;
    KeyAt _keyAt;
    void _trimSpares(int keep);
    QHash<QString, QPointer<QWidget>> _spare;
    // The spare tiles' keys, oldest first.
    QList<QString> _spareOrder;
    int _keepSpares = 0;
    double _tileWidth;
    double _tileHeight;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    QWidget *_fadeLeft = nullptr;
    QWidget *_fadeRight = nullptr;
    std::map<int, QPointer<QWidget>> _built;
    std::map<int, QString> _keys;
};

}  // namespace tandrel
