/*
 * Shows candidate printings one per page and reports a single answer through a callback. The
 * constructor takes over the state, builds a page for each option up front and sets them between
 * the counter and the bar of arrows and answer buttons. The state owns the position: arrows and
 * keys go through turnTo(), which asks the state first and then copies the result to the pager and
 * the counter. The answer buttons and the back control end in _finish(), which passes on the first
 * answer and drops later ones.
 */
#include "app/scan_screen/sheets/variant_confirm_screen.h"

#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

// Width over height; _optionBody() fixes the frame's height first and derives the width with this.
constexpr double kCardAspect = 488.0 / 680.0;

// Card names and captions pass through here. The UI test requires such labels to be plain text,
// because a QLabel left to detect the format itself would render markup found in a name.
QLabel *textLabel(const QString &text, int pointSize, const QColor &colour, QWidget *parent, bool bold = false)
{
    return kit::label(text, {.colour = colour, .pointSize = pointSize, .bold = bold, .wrap = true}, parent);
}

// The picture's stand-in: an outlined card with a picture mark.
QLabel *imageIcon(QWidget *parent)
{
    auto *icon = textLabel(u"▣"_s, 28, kit::kInk42, parent);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

QFrame *boxed(const QString &text, const QColor &border, bool accentMark, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(u"confirmBox"_s);
    // The selector keeps the border on the box itself; without it the labels inside would inherit
    // the border too. HexArgb keeps the colour's alpha, which plain name() would drop.
    box->setStyleSheet(
        u"#confirmBox { border: 1px solid %1; border-radius: 8px; }"_s.arg(border.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    if (accentMark)
        row->addWidget(new TdMark(box), 0, Qt::AlignTop);
    row->addWidget(textLabel(text, 10, kit::kInk55, box), 1);
    return box;
}

}  // namespace

// `state` and `done` are moved from in the initialisers, so the body reads `_state`.
VariantConfirmScreen::VariantConfirmScreen(
    VariantConfirmState state, std::function<void(std::optional<int>)> done, QWidget *parent)
    : QWidget(parent)
    , _state(std::move(state))
    , _done(std::move(done))
{
    // Lets the screen take keyboard focus by Tab or click, which keyPressEvent() needs to see the
    // arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    _pager = new QStackedWidget;
    // Pages are added in option order, so a pager index is also the option's position in the
    // state; turnTo() relies on this.
    for (const VariantOption &option : _state.options())
        _pager->addWidget(_optionBody(option));
    _pager->setCurrentIndex(_state.current());

    auto *bottom = new QWidget;
    auto *bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(16, 10, 16, 14);
    bar->setSpacing(10);
    // With a single option there is nothing to turn to, so `_previous` and `_next` stay null.
    if (_state.options().size() > 1) {
        _previous = new TdButton(
            u"‹"_s, [this] { turnTo(_state.current() - 1); }, TdButtonKind::ghost);
        _next = new TdButton(
            u"›"_s, [this] { turnTo(_state.current() + 1); }, TdButtonKind::ghost);
        bar->addWidget(_previous);
        bar->addWidget(_next);
    }
    _refuse = new TdButton(
        _state.refuseLabel(), [this] { _finish(VariantConfirmState::refuse()); }, TdButtonKind::secondary);
    // The position is read when the button is pressed, not when it is built, so the answer is the
    // page then in view.
    _confirm = new TdButton(
        VariantConfirmState::confirmLabel(), [this] { _finish(_state.confirm()); }, TdButtonKind::primary, 44,
        std::nullopt, u"check"_s);
    bar->addWidget(_refuse, 1);
    bar->addWidget(_confirm, 1);

    _counter = textLabel(_state.counterText(), 11, kit::kInk55, nullptr);
    _page = new TdScreen(VariantConfirmState::title(), _pager, bottom, {_counter}, this);
    QObject::connect(_page->backButton(), &QAbstractButton::clicked, this, [this] { _finish(std::nullopt); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_page);
}

void VariantConfirmScreen::turnTo(int position)
{
    // The state ignores a position outside the options, so the pager and counter are set from
    // current(), not from `position`. On the last of three pages, current() is 2; asking for 3
    // leaves it at 2 and the counter at "3 of 3".
    _state.turnTo(position);
    _pager->setCurrentIndex(_state.current());
    _counter->setText(_state.counterText());
}

void VariantConfirmScreen::keyPressEvent(QKeyEvent *event)
{
    // The ends need no check here, since turnTo() tolerates -1 and one past the last page. Other
    // keys go to the base class, so that a parent can still handle them.
    if (event->key() == Qt::Key_Left)
        turnTo(_state.current() - 1);
    else if (event->key() == Qt::Key_Right)
        turnTo(_state.current() + 1);
    else
        QWidget::keyPressEvent(event);
}

// Delivers the answer but neither hides nor deletes the screen; that is left to the receiver.
void VariantConfirmScreen::_finish(std::optional<int> answer)
{
    if (!_done)
        return;
    // The callback is taken out of the member before it runs. A second press, or a call back into
    // this method from inside `done`, then finds `_done` empty, and the callable stays alive even
    // if it deletes this screen.
    auto done = std::exchange(_done, nullptr);
    done(answer);
}

QWidget *VariantConfirmScreen::_optionBody(const VariantOption &option)
{
    auto *scroll = kit::scrollArea(nullptr, {.seeThrough = false, .sideways = true});
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(8);

    // The picture: a card-shaped frame in a box 52 % of the screen's height.
    const QScreen *screen = this->screen();
    // The size is worked out once, while the page is built. With 1000 usable pixels of height the
    // frame is 520 high and 520 * 488 / 680 = 373.2 wide, cut to 373; with no screen, 800 gives
    // 416 by 298.
    const double screenHeight = screen ? screen->availableGeometry().height() : 800.0;
    const double frameHeight = screenHeight * 0.52;
    const double frameWidth = frameHeight * kCardAspect;
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    auto *frame = new QFrame(body);
    frame->setObjectName(u"cardFrame"_s);
    frame->setFixedSize(static_cast<int>(frameWidth), static_cast<int>(frameHeight));
    frame->setStyleSheet(u"#cardFrame { border-radius: 12px; background: %1; }"_s.arg(kit::kSurface.name()));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // The picture has up to three stages: the large image, the card's own img() as its fallback,
    // and the picture mark behind that. Without a large image the mark is used directly.
    const std::optional<QString> large = theme::tdCardImageAt(option.card.img());
    if (large) {
        QWidget *fallback = option.card.img() ? static_cast<QWidget *>(new TdArt(*option.card.img(), frameWidth,
                                frameHeight, 672, TdArt::Fit::contain, true, nullptr, imageIcon(nullptr)))
                                              : imageIcon(nullptr);
        frameLayout->addWidget(new TdArt(*large, frameWidth, frameHeight, thumb_cache::tdDecodePx(ratio, frameWidth),
            TdArt::Fit::contain, true, nullptr, fallback, frame));
    } else {
        frameLayout->addWidget(imageIcon(frame));
    }
    column->addWidget(frame, 0, Qt::AlignHCenter);

    auto *hint = textLabel(_state.zoomHint(), 9, kit::kInk42, body);
    // The object names set on these labels are how the UI tests find them; they repeat on each
    // page, so a lookup has to start from one page.
    hint->setObjectName(u"zoomHint"_s);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    auto *nameRow = new QHBoxLayout;
    auto *name = textLabel(option.card.name(), 18, kit::kInk, body, true);
    name->setObjectName(u"cardName"_s);
    nameRow->addWidget(name, 1);
    // English goes unmarked; another language gets a badge, "ja" showing as "JA".
    if (option.card.lang() != u"en"_s)
        nameRow->addWidget(textLabel(option.card.lang().toUpper(), 9, kit::kAccent, body, true), 0, Qt::AlignVCenter);
    column->addLayout(nameRow);

    auto *caption = textLabel(VariantConfirmState::captionLine(option), 10, kit::kInk55, body);
    caption->setObjectName(u"caption"_s);
    column->addWidget(caption);

    if (option.note)
        column->addWidget(boxed(*option.note, kit::kAccent, true, body));

    auto *divider = new QFrame(body);
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: %1;"_s.arg(kit::kHairline.name(QColor::HexArgb)));
    column->addWidget(divider);

    auto *priceRow = new QHBoxLayout;
    priceRow->addWidget(new TdKicker(u"This printing"_s, std::nullopt, body));
    priceRow->addStretch(1);
    auto *price = textLabel(VariantConfirmState::priceText(option), 14, kit::kInk, body, true);
    price->setObjectName(u"price"_s);
    priceRow->addWidget(price);
    column->addLayout(priceRow);
    // A priced option yields no reason, so the label is left out altogether rather than left
    // empty.
    if (const std::optional<QString> reason = VariantConfirmState::unpricedCaption(option)) {
        auto *why = textLabel(*reason, 9, kit::kInk42, body);
        why->setObjectName(u"unpricedReason"_s);
        why->setAlignment(Qt::AlignRight);
        column->addWidget(why);
    }
    // The foot note belongs to the state, not to one option, so the same box is repeated on each
    // page.
    if (_state.footNote())
        column->addWidget(boxed(*_state.footNote(), kit::kHairline, false, body));
    // Takes up the spare height, so that a short page stays packed at the top.
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

}  // namespace tandrel
