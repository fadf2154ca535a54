// The controls of printings lists: the set search field, a sort chip that flips its direction, and
// one printing as a picture tile. They keep no list state: their owner keeps the query and the sort.
#pragma once

#include "app/index/card_detail.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPainter;
class QToolButton;

namespace tandrel {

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
// while active.
class PrintSortChip final : public QWidget {
public:
    struct Labels {
        QString keyWord, label, forward, reverse;
    };
    PrintSortChip(Labels labels, bool active, bool reversed, std::function<void()> onTap,
        std::function<void()> onFlip, QWidget *parent = nullptr);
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

// One printing as a tile of the binder tile's size: art (or the set code on a plain field), set chip,
// count badge, price chip, and the set name and number under it. Taps go to `onTap` when given.
class PrintTile final : public QAbstractButton {
public:
    PrintTile(PrintTileData data, bool current, double width, int decodePx, std::function<void()> onTap = {},
        QWidget *parent = nullptr);
    const PrintTileData &data() const { return _data; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void _paintFace(QPainter &p);
    PrintTileData _data;
    bool _current;
    double _width;
    QWidget *_art = nullptr;
};

}  // namespace tandrel
