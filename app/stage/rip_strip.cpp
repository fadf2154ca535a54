// The rip strip and the closing of a pack.
#include "app/stage/rip_strip.h"

#include "app/model/card/money_headline.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/toasts.h"
#include "app/stream/rips/rip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Turns the state of a rip into a row of labels with a button that closes the open pack. A notice
// from the session runs `rebuild`, which takes a fresh `RipStripState` and makes the child widgets
// again from it. The button runs `ripNextPack`, which waits for the session to write and then
// reports through a toast. The strip holds the session by reference and a listener in it, so the
// session has to outlive the strip.
RipStripState RipStripState::of(const RipSession &rip)
{
    RipStripState out;
    out.shown = rip.ripping();
    if (!out.shown)
        return out;
    const RipTotals totals = rip.totals();
    out.pack = u"PACK "_s + QString::number(totals.packNumber);
    out.headline = money_headline::tdMoneyHeadline(totals.anyPriced, totals.anyUnpriced, totals.value);
    out.delta = rip::ripDeltaLine(rip.effectiveCost(totals), totals.anyPriced, totals.anyUnpriced, totals.value);
    out.canClose = rip.canCloseCurrentPack();
    return out;
}

RipStrip::RipStrip(RipSession &rip, QWidget *parent)
    : QWidget(parent)
    , _rip(rip)
{
    setObjectName(u"rip-strip"_s);
    setFixedHeight(kHeight);
    _listener = _rip.addListener([this] { rebuild(); });
    rebuild();
}

RipStrip::~RipStrip()
{
    // The listener captures `this`; left in place, a later notice would call into a destroyed
    // strip.
    _rip.removeListener(_listener);
}

void RipStrip::rebuild()
{
    _shown = RipStripState::of(_rip);
    // A widget takes one layout at a time, so the old one goes before the new row is made below.
    delete layout();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Hidden at once but deleted from the event loop, since the rebuild may come from a click
        // on the chip that is being replaced.
        child->hide();
        child->deleteLater();
    }
    _chip = nullptr;
    setVisible(_shown.shown);
    if (!_shown.shown)
        return;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(8);
    const auto text = [this](const QString &t, const QFont &font, const QColor &colour, const QString &name) {
        auto *label = new QLabel(t, this);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        // The colour is written with its alpha, so the half-strength inks keep their transparency
        // in the style sheet.
        label->setStyleSheet(u"color:%1;background:transparent;"_s.arg(colour.name(QColor::HexArgb)));
        return label;
    };
    row->addWidget(text(_shown.pack, kit::mono(11, 600), kit::kInk55, u"rip-strip-pack"_s));
    row->addWidget(text(_shown.headline, kit::font(12, 600), kit::kInk, u"rip-strip-value"_s));
    if (_shown.delta) {
        row->addWidget(text(u"·"_s, kit::font(12), kit::kInk42, u"rip-strip-dot"_s));
        row->addWidget(text(*_shown.delta, kit::font(12), kit::kInk, u"rip-strip-delta"_s));
    }
    row->addStretch(1);
    if (_shown.canClose) {
        auto *chip = new TdButton(
            u"Next pack"_s, [this] { QCoro::connect(rip_strip::ripNextPack(this, _rip), this, [] {}); },
            TdButtonKind::secondary, 18, std::nullopt, {}, this);
        chip->setObjectName(u"rip-strip-next"_s);
        row->addWidget(chip);
        _chip = chip;
    }
}

void RipStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kit::alpha(kit::kPage, 86));
    p.fillRect(QRect(0, 0, width(), 1), kit::kHairline);
}

namespace rip_strip {

// The widget may be destroyed while the write is awaited, so it is held by a guarded pointer and
// looked at again afterwards. A given `toast` is called whether or not the widget still exists. A
// failed write changes the text, not the course: the next cards start a new pack either way.
QCoro::Task<void> ripNextPack(QWidget *context, RipSession &rip, std::function<void(const QString &)> toast)
{
    const QPointer<QWidget> shown(context);
    const bool written = co_await rip.nextPack();
    const QString text = written ? u"Pack closed — the next cards start a new one"_s
                                 : u"The next cards start a new pack, but the break couldn't be saved — press it again "
                                   u"to be sure it sticks"_s;
    if (toast) {
        toast(text);
        co_return;
    }
    if (shown && shown->isVisible())
        theme::tdToastOver(shown, text);
}

}  // namespace rip_strip

}  // namespace tandrel
