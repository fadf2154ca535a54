// The last-card panel's widgets.
#include "app/scan_screen/controls/last_card_widgets.h"

#include "app/market/prices/spread_stack.h"
#include "app/scan_screen/controls/last_card.h"
#include "app/scan_screen/session/graded_prices_block.h"
#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/session/session_games.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The label is made without a parent; a layout that takes it gives it one, and a caller without a
// layout must set the parent itself, as the hint does.
QLabel *textLabel(const QString &text, int pixelSize, const QColor &colour, bool bold = false, const QString &name = {})
{
    return kit::label(text, {.colour = colour, .pixelSize = pixelSize, .bold = bold, .name = name});
}

QLabel *kicker(const QString &text)
{
    // The spacing is set on a copy of the label's font, so the copy has to be handed back with
    // setFont, or the label would keep its normal spacing.
    QLabel *label = textLabel(text, 11, kit::kInk55, true);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    label->setFont(font);
    return label;
}

// A whole area that calls its action on a click.
class Tappable final : public QWidget {
public:
    // The action may be empty: the release handler tests it before the call, so a bar without a
    // toggle action just does nothing.
    explicit Tappable(std::function<void()> action, QWidget *parent = nullptr)
        : QWidget(parent)
        , _action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget that got the press, even when the pointer has left
        // it. The rectangle test lets the user cancel a click by dragging off before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _action)
            _action();
    }

private:
    std::function<void()> _action;
};

// A dark grey rounded box, with the image icon when asked: the picture's placeholder, and the
// picture itself when the card has no image address or it could not be had.
class DarkBox final : public QWidget {
public:
    explicit DarkBox(bool icon, QWidget *parent = nullptr)
        : QWidget(parent)
        , _icon(icon)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The radius matches the mask that PictureBox puts on a loaded picture, so the corners
        // look the same before and after the picture comes. Change both together.
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, kit::kRaised);
        if (_icon) {
            p.setPen(kit::kThumbInk);
            QFont font(QString::fromUtf16(kit::kIconFamily));
            // The icon grows with the box but stays at least 12 px: a box 240 px high gives 40,
            // and one 60 px high would give 10 and so gets 12.
            font.setPixelSize(std::max(12, height() / 6));
            p.setFont(font);
            p.drawText(rect(), Qt::AlignCenter, u"image"_s);
        }
    }

private:
    bool _icon;
};

// The panel is built anew at every page rebuild, the new one before the old one goes; the
// picture view of the card shown last passes from panel to panel (and is kept hidden between
// them), so that a picture is fetched and decoded once per card, not once per rebuild.
struct LatestArt {
    // Test this pointer and not the raw one: a QPointer turns null by itself when the view is
    // destroyed along with its panel, while the raw pointer would keep the old address.
    QPointer<TdArt> art;
    TdArt *held = nullptr;  // the same view, reachable while it is kept without a parent
    // The address and the decode size together decide whether the view can be used again.
    QString url;
    int decodePx = 0;
};
// One slot shared by all picture boxes, touched from widget code only, so it belongs to the GUI
// thread and has no lock.
LatestArt gLatestArt;

// The card picture: the card's image cropped to fill, on a dark grey placeholder, with rounded
// corners; the dark grey box with an image icon when the card has no image address.
class PictureBox final : public QWidget {
public:
    PictureBox(std::optional<QString> url, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , _url(std::move(url))
        , _onTap(std::move(onTap))
    {
        setObjectName(u"last-card-picture"_s);
        setCursor(Qt::PointingHandCursor);
        // An empty address counts as no address, so the rest of the class can read the optional as
        // a usable one whenever it is set.
        if (_url && _url->isEmpty())
            _url.reset();
        // The box is chosen once, here. A box with an address makes no view yet, because the
        // decode size depends on the width, which is known only at the first resize.
        if (!_url) {
            _box = new DarkBox(true, this);
            // The child covers the whole widget and would otherwise take the mouse events meant
            // for this class's own release handler.
            _box->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    ~PictureBox() override
    {
        // The latest view outlives its panel until the next panel takes it or another card's comes.
        if (_art && _art->parentWidget() == this && gLatestArt.art == _art) {
            // This runs before the QWidget base destroys its children, so cutting the parent link
            // here is what saves the view. Hiding comes first because a widget without a parent is
            // a window of its own. If a newer box already took the view, or another card's view is
            // the latest, nothing is done, and a view still inside this box goes with it.
            _art->hide();
            _art->setParent(nullptr);
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (_box) {
            _box->setGeometry(rect());
            return;
        }
        // Without a real size there is no decode size to ask for, so the view waits for a later
        // resize.
        if (width() <= 0 || height() <= 0)
            return;
        // Taken at the first usable resize, and again if the view was destroyed or now sits in
        // another box. Ordinary later resizes keep the view and its decode size and only change
        // its geometry.
        if (!_art || _art->parentWidget() != this)
            _takeArt();
        _art->setFixedSize(size());
        _art->move(0, 0);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        // The mask is made anew at each resize because it is in the view's own pixels; an old one
        // would cut a grown picture short.
        _art->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && _onTap)
            _onTap();
    }

private:
    void _takeArt()
    {
        // The width is multiplied out for the screen's pixel ratio by the cache's own rule, so
        // this must run with the final width of the box.
        const int decodePx = thumb_cache::tdDecodePx(devicePixelRatioF(), width());
        LatestArt &latest = gLatestArt;
        // A view decoded larger than needed will do, a smaller one will not: one held at 400
        // serves a request for 300, but a request for 500 builds a new view. The address must
        // match exactly.
        if (latest.art && latest.url == *_url && latest.decodePx >= decodePx) {
            _art = latest.art;
            // Taking the view as a child also hands over its ownership: it now lives as long as
            // this box, unless the destructor lets it go again.
            _art->setParent(this);
        } else {
            // A kept view of another card goes; one still inside an older panel goes with it.
            if (latest.art && !latest.art->parentWidget())
                delete latest.art.data();
            _art = new TdArt(*_url, width(), height(), decodePx, TdArt::Fit::cover, true, new DarkBox(false),
                new DarkBox(true), this);
            latest = {_art, _art, *_url, decodePx};
        }
        // Set on kept and new views alike, so that a tap on the picture reaches the box and opens
        // the card.
        _art->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A kept view was hidden when its old box went, and a child added to a parent already on
        // screen stays hidden until it is shown.
        _art->show();
    }

    std::optional<QString> _url;
    std::function<void()> _onTap;
    QWidget *_box = nullptr;
    QPointer<TdArt> _art;
};

}  // namespace

// Builds one of three forms: folded (no body), unfolded without a card (a hint only), or the full
// picture, details and extras. The early returns leave the other pointers null, and _place relies
// on that to tell the forms apart. No geometry is set here, since the size is not known yet.
LastCardPanel::LastCardPanel(Spec spec, QWidget *parent)
    : QWidget(parent)
    , _spec(std::move(spec))
{
    setObjectName(u"last-card-panel"_s);
    // paintEvent fills the whole rectangle itself, so Qt need not fill the background first.
    setAutoFillBackground(false);
    if (_spec.showBar) {
        _bar = new Tappable(_spec.onToggle, this);
        _bar->setObjectName(u"last-card-toggle"_s);
        auto *row = new QHBoxLayout(_bar);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(10);
        row->addWidget(kicker(u"LAST CARD"_s));
        if (_spec.folded && _spec.entry) {
            QLabel *line = textLabel(last_card::lastCardFoldedLine(*_spec.entry), 12, kit::kInk55);
            line->setObjectName(u"last-card-folded-line"_s);
            // The layout ignores the width the text would like, so a long line is cut rather than
            // forcing the panel wider.
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(line, 1);
        } else {
            // Takes the free room in place of the folded line, which keeps the chevron at the
            // right edge.
            row->addStretch(1);
        }
        QLabel *chevron = textLabel(_spec.folded ? u"⌃"_s : u"⌄"_s, 16, kit::kInk55, false, u"last-card-chevron"_s);
        chevron->setToolTip(_spec.folded ? last_card::showTip : last_card::hideTip);
        // The same tip is put on the bar, so it shows over the whole clickable area and not just
        // over the chevron.
        _bar->setToolTip(chevron->toolTip());
        row->addWidget(chevron);
    }
    if (_spec.folded)
        return;

    _body = new QWidget(this);
    _body->setObjectName(u"last-card-body"_s);
    if (!_spec.entry) {
        _hint = textLabel(last_card::emptyHint, 13, kit::kInk55, false, u"last-card-hint"_s);
        // The hint is in no layout, so it gets its parent here and its geometry from _place.
        _hint->setParent(_body);
        _hint->setAlignment(Qt::AlignCenter);
        return;
    }
    // A reference into the panel's own copy of the spec, so it stays valid while the children are
    // built.
    const ScanEntry &entry = *_spec.entry;
    // Shared by the picture and the button. It reads the entry through the panel when clicked,
    // which holds because both are children of the panel and cannot outlive it.
    const auto open = [this] {
        if (_spec.onOpen && _spec.entry)
            _spec.onOpen(*_spec.entry);
    };
    _picture = new PictureBox(entry.result.img(), open, _body);

    _details = new QWidget(_body);
    _details->setObjectName(u"last-card-details"_s);
    auto *details = new QVBoxLayout(_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    QLabel *name = textLabel(entry.result.name(), 20, kit::kInk, true, u"last-card-name"_s);
    name->setWordWrap(true);
    details->addWidget(name);
    details->addSpacing(4);
    details->addWidget(textLabel(last_card::lastCardSetLine(entry.result), 13, kit::kInk55, false, u"last-card-set"_s));
    details->addSpacing(6);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (const QString &chip : last_card::lastCardChips(entry)) {
        QLabel *label = textLabel(chip, 11, kit::kTagInk, true, u"last-card-chip"_s);
        // name() gives the colour as #rrggbb without alpha, so the fill is drawn opaque.
        label->setStyleSheet(u"background:%1;border-radius:6px;padding:2px 6px;"_s.arg(kit::kTagFill.name()));
        chips->addWidget(label);
    }
    chips->addStretch(1);
    details->addLayout(chips);
    details->addSpacing(10);
    details->addWidget(textLabel(last_card::lastCardPrice(entry), 22, kit::kAccent, true, u"last-card-price"_s));
    details->addWidget(textLabel(u"Market price"_s, 11, kit::kInk55));
    if (_spec.choices) {
        details->addSpacing(12);
        // From here the choices block belongs to the details block and is deleted with the panel.
        _spec.choices->setParent(_details);
        details->addWidget(_spec.choices);
    }
    details->addSpacing(6);
    auto *openButton = new TdButton(u"Open card"_s, open, TdButtonKind::ghost, 32, std::nullopt, u"open_in_new"_s);
    openButton->setObjectName(u"last-card-open"_s);
    details->addWidget(openButton, 0, Qt::AlignLeft);
    details->addStretch(1);

    _extras = new QWidget(_body);
    _extras->setObjectName(u"last-card-extras"_s);
    auto *extras = new QVBoxLayout(_extras);
    extras->setContentsMargins(0, 0, 0, 0);
    extras->setSpacing(0);
    // The spread of the card in its chosen finish (a new key is a new loader, and so a new lookup);
    // then the graded prices of the shipped table.
    extras->addWidget(kicker(u"TCGPLAYER SPREAD"_s));
    extras->addSpacing(4);
    const CardResult &card = entry.result;
    auto *spread = new TdSpreadStackLoader(card.id(), card.lang(), entry.finish, Qt::AlignLeft);
    spread->setObjectName(u"last-card-spread-"_s + card.id() + u'|' + card.lang() + u'|' + entry.finish);
    extras->addWidget(spread, 0, Qt::AlignLeft);
    extras->addSpacing(12);
    extras->addWidget(kicker(u"GRADED"_s));
    extras->addSpacing(4);
    // Holding the shared pointer keeps the table alive during the lookup. With no table loaded the
    // list is empty, so that case shows the same text as a card without graded prices.
    const std::shared_ptr<const GradedPrices> graded = GradedPrices::loaded();
    const QList<GradedRow> gradedRows = graded
        ? graded->lookup(session_store::sessionGameOf(entry), entry.result.id(), entry.finish, entry.result.img(),
            entry.result.lang(), entry.result.setName())
        : QList<GradedRow>();
    if (gradedRows.isEmpty()) {
        extras->addWidget(textLabel(last_card::noGraded, 12, kit::kInk55, false, u"last-card-graded-none"_s));
    } else {
        extras->addWidget(graded_block::priceRow(gradedRows, 14, 4, u"last-card-graded"_s));
        extras->addSpacing(4);
        extras->addWidget(textLabel(
            QString::fromLatin1(GradedPrices::kCredit), 11, kit::kInk42, false, u"last-card-graded-credit"_s));
    }
    extras->addStretch(1);
}

void LastCardPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The surface goes first, since it covers the top row on which the hairline is then drawn.
    p.fillRect(rect(), kit::kSurface);
    p.fillRect(QRect(0, 0, width(), 1), kit::kHairline);
}

void LastCardPanel::resizeEvent(QResizeEvent *)
{
    _place();
}

void LastCardPanel::_place()
{
    // Row 0 is the hairline and the bar fills rows 1 to 33. The body starts at row 35 with a bar
    // and at row 1 without one, so a panel 235 px high with a bar has a body of 200.
    const int barHeight = _bar ? 34 : 0;
    if (_bar)
        _bar->setGeometry(0, 1, width(), 33);
    if (!_body)
        return;
    _body->setGeometry(0, barHeight + 1, width(), std::max(0, height() - barHeight - 1));
    const double w = _body->width();
    const double h = _body->height();
    if (_hint) {
        _hint->setGeometry(0, 0, int(w), int(h));
        return;
    }
    const QSizeF picture = last_card::pictureSize(h);
    // Setting this geometry is what resizes the picture box and so makes it take or build its
    // view.
    _picture->setGeometry(12, 0, int(std::lround(picture.width())), int(std::lround(picture.height())));
    const double left = 12 + picture.width() + 14;
    const double room = std::max(0.0, w - left - 12);
    _sideBySide = last_card::sideBySide(w, picture.width());
    if (_sideBySide) {
        // For a body 800 wide and a picture 150 wide, left is 176 and room is 612, so each half is
        // 298. The details start at 176 and the extras at 490, which ends them at 788, 12 short of
        // the edge.
        const double half = (room - 16) / 2;
        _details->setGeometry(int(left), 0, int(half), int(h - 8));
        _extras->setGeometry(int(left + half + 16), 0, int(half), int(h - 8));
    } else {
        // Stacked, the details get their wished height first and the extras what is left. With h
        // 200 and a wish of 120 the extras start at 132 and get 60; with a wish of 190 they get 0.
        const int detailsHeight = std::min(int(h - 8), _details->sizeHint().height());
        _details->setGeometry(int(left), 0, int(room), detailsHeight);
        _extras->setGeometry(int(left), detailsHeight + 12, int(room), std::max(0, int(h - 8) - detailsHeight - 12));
    }
}

}  // namespace tandrel
