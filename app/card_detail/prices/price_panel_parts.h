// The small painted pieces of the price panel: labels, chips and tabs, the page dots, a graded row
// and the veil over a long graded list.
#pragma once

#include "app/card_detail/prices/price_proto_card.h"
#include "app/market/prices/price_panel.h"
#include "app/market/sale/tabular_text.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tandrel::price_panel_parts {

using namespace Qt::Literals::StringLiterals;

using price_proto_card::_faint;
using TextStyle = price_proto_card::TextStyle;

// Paints the price panel's chips, tabs, page dots, graded rows and one-line texts, and holds the
// helpers that make and drop such widgets. The buttons don't change their own choice: a tap first
// puts the check mark back as it was, then calls the owner's callback. The owner answers by
// building new widgets or, for a tab, by calling setActive. Since that callback may drop the very
// button being tapped, it has to be the last thing a click handler does, and old widgets go
// through discard instead of delete.
inline const QColor kHighInk = kit::alpha(kit::argb(0xFF5BD08A), 85);
inline const QColor kLowInk = kit::alpha(kit::argb(0xFFEE8378), 85);
inline const QColor kDotGrey = kit::argb(0xFF595D6C);

inline QLabel *panelLabel(
    const QString &text, const QFont &font, const QColor &ink, const QString &key, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text keeps QLabel from guessing at rich text, so a string holding something like <b>
    // is shown letter for letter.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setObjectName(key);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    return label;
}

// One line cut with an ellipsis at the width it is given.
class ElidedLabel final : public QWidget {
public:
    // The full text is kept and also serves as the accessible name; only the painted copy is cut.
    // The height is fixed here from the font, and both size hints read it back through height().
    ElidedLabel(QString text, TextStyle style, const QString &key, QWidget *parent)
        : QWidget(parent)
        , _text(std::move(text))
        , _style(std::move(style))
    {
        setObjectName(key);
        setAccessibleName(_text);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(QFontMetricsF(_style.font).height())));
    }
    const QString &text() const { return _text; }
    QSize sizeHint() const override { return {40, height()}; }
    // A minimum width of 0 lets a layout squeeze the line below its text's width instead of
    // widening the panel. The ellipsis is worked out again at each paint, so it follows the width.
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(_style.font);
        p.setPen(_style.colour);
        const QString shown = QFontMetricsF(_style.font).elidedText(_text, Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    QString _text;
    TextStyle _style;
};

// A rounded chip or pill: accent fill and outline when chosen, a faint outline otherwise. The condition
// button shows the condition's short name when the full one and its caret do not fit.
class PanelChip final : public QAbstractButton {
public:
    PanelChip(QString label, bool chosen, double px, std::function<void()> onTap, QWidget *parent, bool caret = false,
        QString conditionCode = {})
        : QAbstractButton(parent)
        , _chosen(chosen)
        , _px(px)
        , _caret(caret)
        , _code(std::move(conditionCode))
    {
        setText(std::move(label));
        setCheckable(true);
        setChecked(chosen);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The property repeats the text that is painted. For a condition button that text depends
        // on the width, so resizeEvent sets the property again after each change of size.
        setProperty("shownLabel", shownLabel());
        // A checkable button flips its own check mark before it emits clicked, so the mark is set
        // back first. The choice is fixed for the chip's lifetime: a chip looks chosen only when
        // it was built that way, and the callback has to lead to a new one.
        connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
            setChecked(_chosen);
            if (onTap)
                onTap();
        });
    }
    QFont face() const { return kit::font(_px, _chosen ? 600 : 400); }
    double fullWidth() const { return QFontMetricsF(face()).horizontalAdvance(text()); }
    QString shownLabel() const
    {
        if (_code.isEmpty())
            return text();
        // The full width is measured on text(), never on the shortened label, so a chip that grows
        // wide again can get its full name back.
        return price_panel::conditionButtonLabel(_code, fullWidth(), width());
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF m(face());
        // Without a caret the 16 px are the two side margins of 8. With one, painting takes 16 +
        // 11 = 27 px beside the text, so 31 leaves 4 px to spare.
        const double extra = _caret ? 31 : 16;
        return {int(std::ceil(m.horizontalAdvance(text()) + extra)), int(std::ceil(m.height() + 10))};
    }
    QSize minimumSizeHint() const override { return {24, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractButton::resizeEvent(event);
        setProperty("shownLabel", shownLabel());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(_chosen ? kit::kAccent : kit::kHairline, 1));
        p.setBrush(_chosen ? kit::alpha(kit::kAccent, 14) : QColor(Qt::transparent));
        p.drawRoundedRect(box, 6, 6);
        const QColor ink = _chosen ? kit::kAccent : kit::kInk42;
        const QString label = shownLabel();
        QFont f = face();
        const double room = width() - 16 - (_caret ? 11 : 0);
        double px = _px;
        // Shrinks the text in steps of 0.5 px until it fits, and stops at 6 px even if it is still
        // too wide. A 100 px chip with a caret has 100 - 16 - 11 = 73 px of room for its label.
        while (px > 6 && QFontMetricsF(f).horizontalAdvance(label) > room) {
            px -= 0.5;
            kit::setLogicalPx(f, px);
        }
        p.setFont(f);
        p.setPen(ink);
        const QRectF textBox(8, 0, room, height());
        p.drawText(textBox, (_caret ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, label);
        if (_caret) {
            // The caret starts 3 px after the text and is 8 px wide, which is the 11 px taken off
            // the room above. With a label that fills 73 px it runs from 84 to 92, leaving the
            // right margin of 8. The min keeps it inside when the label is still too wide at 6 px.
            const double x = 8 + std::min(room, QFontMetricsF(f).horizontalAdvance(label)) + 3;
            const double y = height() / 2.0;
            QPainterPath caret;
            caret.moveTo(x, y - 2);
            caret.lineTo(x + 8, y - 2);
            caret.lineTo(x + 4, y + 2.5);
            caret.closeSubpath();
            p.setPen(Qt::NoPen);
            p.fillPath(caret, ink);
        }
    }

private:
    bool _chosen;
    double _px;
    bool _caret;
    QString _code;  // a condition button's condition: its label gets shorter when narrow
};

// A tab: full ink, weight 500 and an accent underline when it is the page shown.
class PanelTab final : public QAbstractButton {
public:
    PanelTab(const QString &label, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setObjectName(u"proto-tab-"_s + label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The tap only asks for a page. The tab stays as it was until the owner calls setActive,
        // so tab and pager can't disagree while the page is still sliding. The callback is called
        // unchecked and must not be empty.
        connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
            setChecked(_active);
            onTap();
        });
    }
    void setActive(bool active)
    {
        _active = active;
        setChecked(active);
        update();
    }
    QSize sizeHint() const override
    {
        // Measured at weight 500 whether active or not, although an inactive tab is painted at
        // 400: the width stays the same when the page switches, and the row does not shift.
        const QFontMetricsF m(kit::font(13, 500));
        return {int(std::ceil(m.horizontalAdvance(text()))) + 2, int(std::ceil(m.height())) + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(kit::font(13, _active ? 500 : 400));
        p.setPen(_active ? kit::kInk : kit::kInk42);
        // The text area ends 4 px above the bottom and the underline takes the last 2 px, so 2 px
        // stay free between them.
        p.drawText(QRectF(0, 0, width(), height() - 4), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (_active)
            p.fillRect(QRectF(0, height() - 2, width(), 2), kit::kAccent);
    }

private:
    bool _active = false;
};

// The two page dots, recomputed at every movement of the pager.
class PageDots final : public QWidget {
public:
    explicit PageDots(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"proto-page-dots"_s);
        setFixedSize(6 + 14 + 5 + 14, 6);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setPosition(double v)
    {
        // The same position can arrive again, for instance after a rebuild of the panel; it needs
        // no repaint.
        if (v == _v)
            return;
        _v = v;
        update();
    }
    double dotWidth(int i) const { return price_panel::dotWidth(_v, i); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Right-aligned: the second dot ends at the right edge.
        double x = width() - dotWidth(0) - 5 - dotWidth(1);
        for (int i = 0; i < 2; ++i) {
            // The emphasis mixes the colour channel by channel: 0 gives the grey, 1 the accent,
            // and 0.5 a colour halfway between. Both dots therefore change gradually during a drag
            // instead of swapping at the middle.
            const double t = price_panel::dotEmphasis(_v, i);
            QColor c;
            c.setRgbF(kDotGrey.redF() + (kit::kAccent.redF() - kDotGrey.redF()) * t,
                kDotGrey.greenF() + (kit::kAccent.greenF() - kDotGrey.greenF()) * t,
                kDotGrey.blueF() + (kit::kAccent.blueF() - kDotGrey.blueF()) * t);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(x, 0, dotWidth(i), 6), 3, 3);
            x += dotWidth(i) + 5;
        }
    }

private:
    double _v = 0;
};

// A graded price row: label, the "ANY CO." tag, the price; tinted when selected.
class GradeRow final : public QAbstractButton {
public:
    GradeRow(ProtoGradeRow row, bool selected, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent)
        , _row(std::move(row))
        , _selected(selected)
    {
        setObjectName(u"proto-grade-"_s + _row.key);
        setCheckable(true);
        setChecked(selected);
        // The graded list is 138 px high, exactly three rows of 46, so a change here has to go
        // together with the heights in ProtoPriceCard::_gradedPage.
        setFixedHeight(46);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(_row.label + (_row.anyCompany ? u", any company"_s : QString()) + u", "_s
            + price_proto::protoMoneyOrDash(_row.cents));
        connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
            setChecked(_selected);
            onTap();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 2.5 px above and below makes the tinted box 41 px high and keeps it clear
        // of the neighbouring rows.
        const QRectF box = QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5);
        if (_selected) {
            p.setPen(QPen(kit::alpha(kit::kAccent, 60), 1));
            p.setBrush(kit::alpha(kit::kAccent, 10));
            p.drawRoundedRect(box, 8, 8);
        }
        const QString price = price_proto::protoMoneyOrDash(_row.cents);
        const QFont priceFont = kit::font(14, 600);
        const double priceW = tabular_text::width(price, priceFont);
        const QFont labelFont = kit::font(13.5, 500);
        const QFontMetricsF lm(labelFont);
        const double tagW = _row.anyCompany ? QFontMetricsF(kit::mono(9, 600)).horizontalAdvance(u"ANY CO."_s) + 6 : 0;
        // The price and the tag get their width first and the label takes the rest. In a 300 px
        // row with a 60 px price and a 40 px tag that is 300 - 24 - 60 - 12 - 40 = 164 px; the max
        // stops a very narrow row from giving a negative width.
        const double room = std::max(0.0, width() - 24 - priceW - 12 - tagW);
        const QString label = lm.elidedText(_row.label, Qt::ElideRight, room);
        p.setFont(labelFont);
        p.setPen(kit::kInk);
        p.drawText(QRectF(12, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        if (_row.anyCompany) {
            p.setFont(kit::mono(9, 600));
            p.setPen(kit::kInk42);
            // Placed after the label as cut, not after its full text, so the tag follows the
            // ellipsis closely.
            p.drawText(QRectF(12 + lm.horizontalAdvance(label) + 6, 0, tagW, height()),
                Qt::AlignLeft | Qt::AlignVCenter, u"ANY CO."_s);
        }
        p.setPen(_row.cents ? kit::kInk : kit::kInk42);
        const QFontMetricsF pm(priceFont);
        tabular_text::draw(
            p, QPointF(width() - 12 - priceW, (height() - pm.height()) / 2 + pm.ascent()), price, priceFont);
    }

private:
    ProtoGradeRow _row;
    bool _selected;
};

// Takes a widget out of the tree at once (so nothing finds it again) and deletes it once the events at
// hand are done: it may be the button whose tap is being handled.
inline void discard(QWidget *widget)
{
    widget->hide();
    // From here no parent owns the widget, so the deleteLater below is what frees it, once control
    // is back in the event loop.
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The veil over the bottom of a long graded list: the page's colour from none at 78 % of the height to
// 75 % at the bottom, so the rows there show at 25 %.
class GradeFade final : public QWidget {
public:
    // The veil is a child of the scroll area itself and not of its content, so it stays put while
    // the rows move under it. It lets the mouse through, so the rows below can still be tapped.
    explicit GradeFade(QScrollArea *list)
        : QWidget(list)
    {
        setObjectName(u"proto-grade-fade"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        list->installEventFilter(this);
        raise();
    }
    static QLinearGradient veil(double height)
    {
        QLinearGradient g(0, 0, 0, height);
        g.setColorAt(0, Qt::transparent);
        // On a 138 px list the fade starts at about 108 px, so at rest it touches only the third
        // row, which runs from 92 to 138.
        g.setColorAt(0.78, kit::alpha(kit::kPage, 0));
        g.setColorAt(1, kit::alpha(kit::kPage, 75));
        return g;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Follows the list's size, since no layout manages the veil. The event is passed on and
        // not consumed, because the list needs it for its own layout.
        if (event->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget *>(watched)->rect());
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), veil(height()));
    }
};

inline QWidget *divider(QWidget *parent)
{
    auto *rule = new TdRule(kit::kHairline, parent);
    rule->setFixedHeight(1);
    return rule;
}

}  // namespace tandrel::price_panel_parts
