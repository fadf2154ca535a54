// The application's one dark look: the Fusion style with the kit's palette, "Inter" as the text font,
// the 600 ms tooltip delay, and the kit's controls.
#pragma once

#include "app/shell/kit/kit_colors.h"

#include <QAbstractButton>
#include <QPalette>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QApplication;

namespace tandrel {

namespace theme {

// The palette of the kit's roles (window = page, base = surface, highlight = accent, text = ink...).
QPalette tdPalette();
// Installs the look on the application: style, palette, font and tooltip delay.
void tdTheme(QApplication &app);

}  // namespace theme

enum class TdButtonKind { primary, secondary, ghost };
QString toString(TdButtonKind kind);

// A kit button: a label and/or an icon (icon-font ligature), one of three kinds; without an action it
// is dimmed and ignores presses.
class TdButton final : public QAbstractButton {
public:
    TdButton(const QString &label, std::function<void()> onPressed, TdButtonKind kind = TdButtonKind::primary,
        int height = 44, std::optional<QColor> colour = std::nullopt, const QString &icon = {},
        QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor foreground() const;
    // The icon over the label in the caption font, as wide as the label needs (at least square): a
    // button of a row too narrow for its labels beside their icons. Off, the label goes beside the
    // icon and is cut to the room left, down to the icon alone.
    void setStacked(bool stacked);
    bool stacked() const { return _stacked; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _icon;
    bool _stacked = false;
    TdButtonKind _kind;
    int _height;
    std::optional<QColor> _colour;
    std::function<void()> _action;
};

// The on/off switch; it keeps no value of its own: a tap reports the opposite of what it was given.
class TdToggle final : public QAbstractButton {
public:
    TdToggle(bool value, std::function<void(bool)> onChanged, bool solid = false, QWidget *parent = nullptr);
    // A new value slides the knob and turns the colours over 180 ms, easing out.
    void setValue(bool value);
    bool value() const { return _value; }
    QSize sizeHint() const override { return {46, 28}; }

    // Where the knob is now, 0 (left, off) to 1 (right, on).
    double knob() const { return _knob; }
    struct Look {
        QColor fill, outline, knob;
    };
    // The colours at knob position `t` between off and on.
    static Look look(bool solid, double t);
    static constexpr int kSlideMs = 180;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool _value;
    bool _solid;
    double _knob;  // 0 left .. 1 right
    std::function<void(bool)> _onChanged;
    QVariantAnimation *_slide;
};

// The page backdrop: a radial gradient behind its child.
class TdBackdrop final : public QWidget {
public:
    explicit TdBackdrop(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

// A 1 px line fading in and out over 24 px at each end.
class TdRule final : public QWidget {
public:
    explicit TdRule(QColor colour, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {48, 1}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor _colour;
};

namespace theme {
// The gradient stop `a` of a TdRule of `width` (24 / width within 0..0.5; a width of 0 or less counts as 1).
double ruleFade(double width);
}  // namespace theme

}  // namespace tandrel
