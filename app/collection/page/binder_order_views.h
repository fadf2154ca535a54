// The binder page's order controls: a sort chip (body with its position badge, divider and direction
// arrow), a shelf header that folds its shelf, the stack-mode switch, and the show/hide sets sheet.
#pragma once

#include "app/binders/order/binder_sets.h"
#include "app/binders/order/binder_shelves.h"
#include "app/binders/order/binder_sort.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tandrel {

class TdToggle;

// One sort field's chip. Active when the queue holds the field: the body shows the key's position
// in a circle before the label, and an arrow after a divider flips the key's direction.
class BinderSortChip final : public QWidget {
public:
    // `position` counts from 1 (0: not in the queue) among `keys` keys.
    BinderSortChip(BinderSort sort, int position, int keys, bool reversed, std::function<void()> onBody,
        std::function<void()> onArrow, QWidget *parent = nullptr);
    bool active() const { return _position > 0; }
    QAbstractButton *body() const { return _body; }
    // Null while inactive.
    QAbstractButton *arrow() const { return _arrow; }

    // "Name, sort 1 of 3" / "Name, not sorting".
    static QString bodySpoken(BinderSort sort, int position, int keys);
    // "Name order: A to Z".
    static QString arrowSpoken(BinderSort sort, bool reversed);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _position;
    QAbstractButton *_body;
    QAbstractButton *_arrow = nullptr;
};

// A shelf's header: caret, label and copy count in capitals, and the value at the right. A tap
// anywhere folds or opens the shelf.
class BinderShelfHeader final : public QAbstractButton {
public:
    BinderShelfHeader(const QString &key, const QString &label, const ShelfTotals &totals, bool folded,
        std::function<void()> onTap, QWidget *parent = nullptr);
    bool folded() const { return _folded; }
    QString title() const;
    QString valueText() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool _folded;
    QLabel *_caret;
    QLabel *_title;
    QLabel *_value;
};

class BinderStackSwitch;

// The switch's state: `_on` follows the owner's value whenever the owner gives a different one.
class _BinderStackSwitchState final {
public:
    explicit _BinderStackSwitchState(bool on)
        : _on(on)
    {
    }
    bool on() const { return _on; }
    // The row was tapped: the new value.
    bool flip() { return _on = !_on; }
    void follow(bool on) { _on = on; }

private:
    bool _on;
};

// "Stack prints by card name": on for name mode. The whole row takes the tap; a note may follow.
class BinderStackSwitch final : public QAbstractButton {
public:
    BinderStackSwitch(bool on, std::function<void(bool)> onChanged, std::optional<QString> note = std::nullopt,
        QWidget *parent = nullptr);
    // The owner's value; taken when it differs from the last one given.
    void setOn(bool on);
    const _BinderStackSwitchState &state() const { return _state; }
    TdToggle *toggle() const { return _toggle; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void _sync();
    _BinderStackSwitchState _state;
    bool _given;
    std::function<void(bool)> _onChanged;
    QLabel *_text;
    TdToggle *_toggle;
};

class BinderSetsSheet;

// The sheet's own copy of the hidden keys, its order and its find text.
class _BinderSetsSheetState final {
public:
    _BinderSetsSheetState(std::vector<BinderSetFact> facts, QSet<QString> hidden)
        : _facts(std::move(facts))
        , _hidden(std::move(hidden))
    {
    }
    const QSet<QString> &hidden() const { return _hidden; }
    bool byCount() const { return _byCount; }
    void setByCount(bool on) { _byCount = on; }
    const QString &find() const { return _find; }
    void setFind(QString text) { _find = std::move(text); }
    // The facts in the chosen order, then filtered by the find text.
    std::vector<BinderSetFact> shown(binder_sets::TextFold fold) const;
    // Each edit gives the new hidden set.
    const QSet<QString> &toggle(const QString &key);
    const QSet<QString> &showAll();
    const QSet<QString> &hideAll();

private:
    std::vector<BinderSetFact> _facts;
    QSet<QString> _hidden;
    bool _byCount = false;
    QString _find;
};

// "Sets in this binder": a find field, Show all and Hide all, A to Z or Most cards, and one row per set
// that a tap hides or shows; `onChanged` hears each new hidden set at once.
class BinderSetsSheet final : public QWidget {
public:
    BinderSetsSheet(std::vector<BinderSetFact> facts, QSet<QString> hidden,
        std::function<void(QSet<QString>)> onChanged, QWidget *parent = nullptr);
    const _BinderSetsSheetState &state() const { return _state; }

private:
    void _changed(const QSet<QString> &hidden);
    void _rebuildList();
    _BinderSetsSheetState _state;
    std::function<void(QSet<QString>)> _onChanged;
    QLineEdit *_findField;
    QWidget *_list;
    QVBoxLayout *_listColumn;
};

namespace binder_order_views {
// The chips' field order; a followed shared binder's page leaves Gain out.
std::vector<BinderSort> chipSorts(bool shared);
}  // namespace binder_order_views

namespace collection_screen {
// The tile's picture of a stack's top row: in the acrylic slab case when the row is graded, else as
// it is. The picture becomes the case's child.
QWidget *binderTileArt(const BinderEntry &row, QWidget *picture, QWidget *parent = nullptr);
}  // namespace collection_screen

}  // namespace tandrel
