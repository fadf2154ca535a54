// The card tiles of the binder page and of the group page: the picture (fetched through TdArt and
// decoded at the column's size, a grey set-code box without one), a graded copy's slab frame, the
// count, price-each and group badges, the foil shimmer, and the name and value under the picture.
#pragma once

#include "app/binders/order/binder_tile_metrics.h"
#include "app/binders/store/binders.h"

#include <QLinearGradient>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

class GainChip;
class GroupMarkPill;
class TdArt;
class TileBadge;

namespace binder_tiles {

// The metrics for the window `context` belongs to (its width and pixel ratio).
BinderTileMetrics binderTileMetrics(const QWidget *context);
BinderTileMetrics binderTileMetricsAt(double windowWidth, double devicePixelRatio);
// The picture of a row's card: TdArt of its address covering the box, a grey box with the set code
// when it has none (or the address is not http(s)), wrapped in the slab frame for a graded copy.
QWidget *binderTileArt(const BinderEntry &row, int decodePx, QWidget *parent);
// The shimmer of a foil tile at phase p (0..1 of the 6 s cycle) for stack index i, over `box`.
QLinearGradient foilGradient(const QRectF &box, double phase, int index);
// "—", or "$" + two decimals with "+" when some copy is unpriced.
QString tileValueText(bool anyPriced, bool anyUnpriced, double value);

}  // namespace binder_tiles

// A spoken action of a tile: its label and what it runs.
struct TileAction {
    QString label;
    std::function<void()> run;
};

// What a tile offers an assistive tool: `press` first, then its actions' labels.
QStringList tileActionNames(const QString &press, const std::vector<TileAction> &actions);
// Runs the action labelled `name`; false when no action of that label can run.
bool runTileAction(const std::vector<TileAction> &actions, const QString &name);

// What one binder tile shows; equal facts leave a reused tile as it is.
struct BinderTileFacts {
    int index = 0;
    QString tileId;
    std::shared_ptr<BinderEntry> top;
    qint64 count = 0;
    double value = 0;
    bool anyPriced = false;
    bool anyUnpriced = false;
    std::optional<qint64> gainCents;
    // The stack's each-price text, given in the by-print stack mode only.
    std::optional<QString> eachText;
    std::optional<std::pair<QString, QString>> groupMark;
    bool selecting = false;
    // In select mode, the copies of the stack the Tray holds from this binder (0 outside it).
    qint64 selected = 0;
    bool ownBinder = true;
    int decodePx = 1;
    bool operator==(const BinderTileFacts &) const = default;
};

// The grey box of a card without a picture: its set code in small type, or an image icon.
class TileArtBox final : public QWidget {
public:
    TileArtBox(QString text, bool icon, QWidget *parent = nullptr);
    const QString &text() const { return _text; }
    bool icon() const { return _icon; }
    // Another card's code, for a tile handed to another stack.
    void setText(QString text);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    bool _icon;
    // The box as last drawn, made again for another size or text.
    QPixmap _drawn;
};

class BinderCardTile final : public QWidget {
public:
    static constexpr double kArtCorner = 6;
    static constexpr double kBadgeInset = 4;

    explicit BinderCardTile(QWidget *parent = nullptr);
    // Shows these facts; the same facts again change nothing.
    void setFacts(const BinderTileFacts &facts);
    const BinderTileFacts &facts() const { return _facts; }
    // Runs on a tap; none: the tile takes no taps.
    void setOnTap(std::function<void()> onTap);
    bool tappable() const { return static_cast<bool>(_onTap); }
    // Read by assistive technology after the press (the tap), in this order.
    void setActions(std::vector<TileAction> actions) { _actions = std::move(actions); }
    const std::vector<TileAction> &actions() const { return _actions; }
    // The foil phase (0..1) the shimmer reads when it paints; none for a tile that is not foil.
    void setFoilPhase(std::function<double()> phase) { _phase = std::move(phase); }
    bool foil() const { return _foil != nullptr; }
    bool graded() const;
    // The box the picture fills (the tile less the two lines under it).
    QRect artRect() const;
    QWidget *art() const { return _art; }
    TileBadge *countBadge() const { return _count; }
    TileBadge *eachBadge() const { return _each; }
    GroupMarkPill *groupPill() const { return _pill; }
    // The select badge ("binder-selected-" + the count, or "all"), or null.
    QWidget *selectBadge() const { return _select; }
    // What assistive technology reads as the tile's value: "2 of 3 in the Tray" for a partly
    // selected stack, else empty.
    QString selectValue() const;
    GainChip *gainChip() const { return _gain; }
    QWidget *shimmer() const { return _foil; }
    QString valueText() const;
    // The name as drawn in the current width.
    QString shownName() const;
    // How often the tile's content was made or its select badge put anew, for the reuse tests and the
    // bench.
    static qint64 contentBuilds();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void _build();
    // The select badge as the facts say, the rest of the tile kept.
    void _putSelectBadge();
    void _place();

    BinderTileFacts _facts;
    bool _made = false;
    std::function<void()> _onTap;
    std::vector<TileAction> _actions;
    std::function<double()> _phase;
    bool _pressed = false;
    QWidget *_art = nullptr;
    // The row and decode size the picture was made for.
    std::shared_ptr<BinderEntry> _artRow;
    int _artDecode = 0;
    TileBadge *_count = nullptr;
    TileBadge *_each = nullptr;
    GroupMarkPill *_pill = nullptr;
    GainChip *_gain = nullptr;
    QWidget *_foil = nullptr;
    QWidget *_select = nullptr;
    // The two lines under the picture, laid out once per content and width: a scroll repaints every
    // tile in view each frame, and shaping their text again was most of that paint.
    mutable QString _nameShown;
    mutable int _nameWidth = -1;
    QStaticText _nameLine;
    QStaticText _valueLine;
    int _linesWidth = -1;
};

// A card of the group page: the picture, the count badge, the finish pill, name and money.
class GroupCardTile final : public QWidget {
public:
    using Action = TileAction;
    GroupCardTile(std::shared_ptr<BinderEntry> entry, qint64 count, int decodePx, std::function<void()> onTap,
        std::function<void()> onLongPress, std::vector<Action> actions, QWidget *parent = nullptr);
    QString moneyText() const { return _money; }
    TileBadge *countBadge() const { return _count; }
    TileBadge *finishPill() const { return _finish; }
    QWidget *art() const { return _art; }
    const std::vector<Action> &actions() const { return _actions; }
    // The unit price times the copies; "—" without a unit price or at 0.
    static QString money(BinderEntry &entry, qint64 count);
    static QString spokenText(const QString &name, qint64 count, const QString &money);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect _artRect() const;
    std::shared_ptr<BinderEntry> _entry;
    QString _money;
    std::function<void()> _onTap;
    std::function<void()> _onLongPress;
    std::vector<Action> _actions;
    QWidget *_art = nullptr;
    TileBadge *_count = nullptr;
    TileBadge *_finish = nullptr;
    qint64 _pressedAt = -1;
};

}  // namespace tandrel
