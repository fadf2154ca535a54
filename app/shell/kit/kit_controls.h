// The kit's other controls: plate and tool buttons, list rows, segmented choices, tags, kickers, the
// accent mark, the full page with its back bar, the scrolling page body, and card thumbnails.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace tandrel {

enum class TdPlateTone { plain, indigo };
QString toString(TdPlateTone tone);

// A raised plate with an icon (icon-font ligature) and an optional label. Its touch target is 48 px high
// (and 48 px wide when icon-only), the plate centred in it; any press in it counts.
class TdPlateButton final : public QAbstractButton {
public:
    struct Look {
        QColor fill;  // surface with the active and pressed overlays laid over it
        QColor outline;
        QColor content;  // icon and label
        bool glow;  // the indigo tone's accent glow
    };
    static Look look(TdPlateTone tone, std::optional<QColor> colour, bool active, bool pressed);

    TdPlateButton(const QString &icon, const QString &label, TdPlateTone tone, int size, int iconSize,
        std::optional<QColor> colour, bool active, bool badge, std::function<void()> onTap, const QString &tooltip = {},
        const QString &semanticLabel = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The plate inside the touch target.
    QRect plateRect() const;
    // The badge dot, overlapping the plate's top-right corner.
    QRectF badgeRect() const;
    // Whether a press is down now (set on press, cleared on release and on cancel).
    bool pressed() const { return isDown(); }
    bool active() const { return _active; }

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override { }

private:
    int _plateWidth() const;
    QString _icon;
    TdPlateTone _tone;
    int _size;
    int _iconSize;
    std::optional<QColor> _colour;
    bool _active;
    bool _badge;
    std::function<void()> _onTap;
};

// A 60 px tile: the icon in accent above a label of at most two lines. Screen readers hear the tooltip.
class TdToolButton final : public QAbstractButton {
public:
    TdToolButton(const QString &icon, const QString &label, const QString &tooltip, std::function<void()> onTap,
        QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The label as laid out: at most two lines, the last cut with an ellipsis.
    QStringList labelLines() const;

    static constexpr int kWidth = 60;
    static constexpr int kMinHeight = 58;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _icon;
    std::function<void()> _onTap;
};

// A list row: leading icon, title with an optional subtitle under it, and a trailing view. A tap
// ripples and calls the action; a row without an action is inert.
class TdRow final : public QWidget {
public:
    TdRow(const QString &title, const QString &subtitle = {}, QWidget *trailing = nullptr,
        std::function<void()> onTap = {}, const QString &leadingIcon = {}, int minHeight = 52,
        QWidget *parent = nullptr);
    bool tappable() const { return static_cast<bool>(_onTap); }
    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    QWidget *trailing() const { return _trailing; }
    // Whether the press ripple shows now.
    bool rippling() const { return _inkOpacity > 0; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *) override;

private:
    std::function<void()> _onTap;
    QLabel *_title;
    QLabel *_subtitle = nullptr;
    QWidget *_trailing;
    bool _down = false;
    void _release();
    QPointF _inkOrigin;
    double _inkSpread = 0;
    double _inkOpacity = 0;
    QVariantAnimation *_spread;
    QVariantAnimation *_fade;
};

// Segments in a row inside one outline; the row scrolls sideways when wider than its room.
class TdSegmented final : public QWidget {
public:
    TdSegmented(QStringList labels, int selected, std::function<void(int)> onSelect, QSet<int> disabled = {},
        int height = 40, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {48, _height}; }

    struct SegmentLook {
        bool outlined;  // the accent outline of the selected segment
        QColor text;
        int weight;
    };
    static SegmentLook segmentLook(bool selected, bool disabled);
    // The segment under a point of the control (its own coordinates), or -1.
    int segmentAt(QPoint point) const;
    // The segments' places in the scrolled row.
    std::vector<QRect> segmentRects() const;
    QScrollArea *scroller() const { return _scroll; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    friend class SegmentRow;
    QStringList _labels;
    int _selected;
    std::function<void(int)> _onSelect;
    QSet<int> _disabled;
    int _height;
    QScrollArea *_scroll;
    QWidget *_row;
};

// A small label in capitals: outlined in accent, or filled.
class TdTag final : public QWidget {
public:
    explicit TdTag(const QString &label, bool filled = false, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QString shownText() const { return _label.toUpper(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _label;
    bool _filled;
};

// A section label in monospace capitals; the colour replaces ink at 42%.
class TdKicker final : public QWidget {
public:
    explicit TdKicker(const QString &text, std::optional<QColor> colour = std::nullopt, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QString shownText() const { return _text.toUpper(); }
    QColor colour() const { return _colour; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    QColor _colour;
};

// A 14 x 2 px accent bar.
class TdMark final : public QWidget {
public:
    explicit TdMark(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// A full page: a 52 px bar with the back button, the title and the actions; the body under it and the
// bottom view, when given, under the body. Back closes the page when the layer it lies in may be popped.
class TdScreen final : public QWidget {
public:
    TdScreen(const QString &title, QWidget *body, QWidget *bottom = nullptr, std::vector<QWidget *> actions = {},
        QWidget *parent = nullptr);
    QAbstractButton *backButton() const { return _back; }
    QLabel *titleLabel() const { return _title; }
    // What the back button does: true when the page was closed.
    bool back();

    static constexpr int kBarHeight = 52;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _fullTitle;
    QAbstractButton *_back;
    QLabel *_title;
};

namespace kit {

// How a page body scrolls: always up and down, never with a frame, its widget kept as wide as the view.
struct ScrollLook {
    // The page shows through the view and everything in it.
    bool seeThrough = true;
    // A sideways scroll bar when the widget is wider than the view.
    bool sideways = false;
};

// A scrolling page body, to be given its widget.
QScrollArea *scrollArea(QWidget *parent = nullptr, ScrollLook look = {});

// A scrolling page body with its widget already given: a column with those margins and spacing.
struct ScrollPage {
    QScrollArea *scroll = nullptr;
    QWidget *inner = nullptr;
    QVBoxLayout *column = nullptr;
};
ScrollPage scrollPage(QMargins margins, int spacing, QWidget *parent = nullptr, ScrollLook look = {});

// Fills `page` with the page colour and gives its whole area to a full page over `body` (see TdScreen),
// which it returns.
TdScreen *framePage(QWidget *page, const QString &title, QWidget *body, std::vector<QWidget *> actions = {});

// The round back arrow of a page's title row (40 × 40, "Back"), keyed `key`.
QAbstractButton *backButton(QWidget *parent, const QString &key);

}  // namespace kit

// A card thumbnail: the art in a box with corners 4, or the set code and number while it comes, when
// it fails and when there is no picture.
class TdCardThumb final : public QWidget {
public:
    TdCardThumb(std::optional<QString> imageUrl, const QString &setCode, std::optional<QString> number, int width,
        int height, QWidget *parent = nullptr);
    // Shows another card in the same views (a reused list row): the picture keeps showing until the
    // new one is decoded; the views inside are made again only between a picture and none.
    void setCard(std::optional<QString> imageUrl, const QString &setCode, std::optional<QString> number);
    // The art view, when there is a URL.
    QWidget *art() const { return _art; }
    // The placeholder's two lines (the second empty without a number).
    QStringList placeholderLines() const;
    // The set code's size: 8.5 from a width of 90, else 8.
    static double setCodeSize(int width) { return width >= 90 ? 8.5 : 8.0; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *_placeholder(QWidget *parent);
    void _clip();
    QString _setCode;
    std::optional<QString> _number;
    QWidget *_art = nullptr;
    QWidget *_outline;
};

}  // namespace tandrel
