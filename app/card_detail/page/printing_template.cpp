// The printing panel: its price lines, plate, notes and price panel.
#include "app/card_detail/page/printing_template.h"
#include "app/card_detail/prices/price_panel_parts.h"

#include "app/card_detail/copies/copy_kind_parts.h"
#include "app/card_detail/prices/buy_it_plate.h"
#include "app/index/card_lookup.h"
#include "app/market/lanes/card_files.h"
#include "app/market/prices/card_detail.h"
#include "app/model/card/card_languages.h"
#include "app/packs/install/game_packs.h"
#include "app/search/td_art.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/kit/toasts.h"
#include "app/shell/parts/source_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

using copy_kind_parts::FitText;

namespace {

using price_panel_parts::panelLabel;

// The picture of a card image that can't be shown. `_addArt` hands it to TdArt without a parent,
// at the full art width but always 120 high, whatever height the art itself has.
QWidget *brokenArtBox(int width, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"printing-art-broken"_s);
    box->setFixedSize(width, 120);
    // A plain child widget doesn't paint its Window colour by itself. Without this flag the
    // palette set below would have no visible effect.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, kit::kSurface);
    box->setPalette(palette);
    auto *icon = panelLabel(u"broken_image"_s, kit::icons(28), kit::kInk42, u"printing-art-broken-icon"_s, box);
    icon->setAlignment(Qt::AlignCenter);
    // The box has no layout, so the label is placed by hand. That holds because the box has a
    // fixed size.
    icon->setGeometry(0, 0, width, 120);
    return box;
}

}  // namespace

QWidget *card_detail::addToBinderSlot(QWidget *parent)
{
    auto *slot = new QWidget(parent);
    slot->setObjectName(u"add-to-binder-slot"_s);
    // This covers the child button as well, so clicks pass through both. `NoFocus` on the button
    // keeps the keyboard out in the same way.
    slot->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(slot);
    row->setContentsMargins(0, 0, 0, 0);
    auto *button = new TdButton(u"Add to binder"_s, {}, TdButtonKind::secondary, 40, kit::kAccent, u"add"_s, slot);
    button->setObjectName(u"add-to-binder"_s);
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button, 0, Qt::AlignLeft);
    // Kept in the layout while hidden: it holds the button's room.
    QSizePolicy policy = slot->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    slot->setSizePolicy(policy);
    slot->setFixedHeight(40);
    // An explicit hide stays in force when the parent is shown later. A child that was merely not
    // yet shown would appear along with it.
    slot->hide();
    return slot;
}

// The qualified name matters: a bare `foilOnlyTag` would find this method first and call itself
// without end.
std::optional<QString> PrintingTemplate::foilOnlyTag(const QStringList &finishes, const QString &finish)
{
    return card_detail::foilOnlyTag(finishes, finish);
}

// A plain box with the set code in its middle. `_addArt` uses it in two ways: on its own at 120
// high for a printing without an image, and at full card height as a part handed to TdArt.
QWidget *PrintingTemplate::_staticArtBox(const Printing &printing, int width, int height, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"printing-art-static"_s);
    box->setFixedSize(width, height);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, kit::kSurface);
    box->setPalette(palette);
    auto *code = panelLabel(QString(), kit::font(11, 600), kit::kInk55, u"printing-art-set"_s, box);
    // The 16 px taken off are the 8 px margins on each side, so a box 120 wide leaves 104 px for
    // the code. The text is cut once, measured in the label's own font, which is enough because
    // the width is fixed.
    code->setText(QFontMetrics(code->font()).elidedText(printing.set.toUpper(), Qt::ElideRight, width - 16));
    code->setAlignment(Qt::AlignCenter);
    code->setGeometry(8, 0, width - 16, height);
    return box;
}

// Binds the link builder to the running app's lookups. Each closure fetches its hook or
// `GamePacks` instance when called, so a hook set after this returns is still found.
buy_link::Lookups PrintingTemplate::installedLookups()
{
    buy_link::Lookups lookups;
    lookups.magicId = [](const QString &set, const QString &number, const QString &finish) -> std::optional<qint64> {
        const CardLookup::TcgplayerIdHook &hook = CardLookup::tcgplayerIdHook();
        // The hook may be unset; the answer is then no id rather than a call into nothing.
        return hook ? hook(set, number, finish) : std::nullopt;
    };
    lookups.packPicture
        = [](const QString &cn, const QString &game, const QString &id, const QString &mark, const QString &set,
              const QString &tells) { return GamePacks::instance().livePictureOf(cn, game, id, mark, set, tells); };
    lookups.productNames = [](const QString &game, qint64 product, const QRegularExpression &pattern) {
        return GamePacks::instance().pictureProductNames(game, product, pattern);
    };
    return lookups;
}

// Finds the product address for the card and wraps it in a tap handler. It also stores the address
// in `_buyAddress`. With no address the returned function is empty, so a caller must test it
// before calling.
std::function<void()> PrintingTemplate::_buyTap(const CardResult &card)
{
    _buyAddress = buy_link::tcgplayerProductUri(_args.game, card, _args.finish, installedLookups());
    if (!_buyAddress)
        return {};
    // The guarded pointer turns null when the panel is destroyed, so a late tap or a browser reply
    // never reaches a dead widget. The address is copied into the closure for the same reason.
    QPointer<QWidget> self(this);
    return [self, address = *_buyAddress] { QCoro::connect(_openPriceCharting(self, address), qApp, [] {}); };
}

// Both parameters are taken by value because the coroutine keeps its own copies while suspended.
// References could outlive what they point to by the time it resumes.
QCoro::Task<void> PrintingTemplate::_openPriceCharting(QPointer<QWidget> context, QString address)
{
    auto opening = buy_link::openTcgplayerProduct(address);
    const bool opened = co_await std::move(opening);
    // The panel may have been closed or hidden during the wait, so `context` is tested before
    // `isVisible()` is called on it. The message appears only when opening failed and the panel is
    // still on screen.
    if (!opened && context && context->isVisible())
        theme::tdToastOver(context, price_proto_card::browserFailedText(address));
}

PrintingTemplate::PrintingTemplate(PrintingTemplateArgs args, QWidget *parent)
    : QWidget(parent)
    , _args(std::move(args))
{
    // `_loadRecord` must run before the rows are added, since the PriceCharting line, the note and
    // the price panel all read `_record`. The `_add` calls then fill the column from top to
    // bottom, so their order is the order on screen.
    setObjectName(u"printing-template"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Widths below 120 are raised to it: 80 becomes 120, while 300 stays 300.
    const int w = std::max(120, _args.width);
    const bool pcPriced = _loadRecord();
    CardFiles &files = CardFiles::instance();
    const ProtoPrices prices = files.prices();
    const bool loading = files.loading(_args.game, _args.printing.id, _args.finish);
    _addArt(column, w);
    _addPriceRow(column, pcPriced);
    _addPcRow(column, loading);
    _addNote(column);
    _addBody(column);
    _addPanel(column, prices);
}

// The record of the printing; true when its price is PriceCharting's.
bool PrintingTemplate::_loadRecord()
{
    const Printing &printing = _args.printing;
    std::optional<qint64> cents;
    // Rounding guards against binary fractions: 0.29 * 100 comes out just under 29, and plain
    // truncation would give 28 cents. Without a price `cents` stays empty, which is not the same
    // as zero.
    if (_args.price)
        cents = std::llround(*_args.price * 100);
    bool pcPriced = false;
    // Unpriced printings and the games `mtg` and `slab` skip the lookup and count as not priced by
    // PriceCharting. A missing match or missing `tells` goes in as an empty string.
    if (_args.price && _args.game != u"mtg"_s && _args.game != u"slab"_s) {
        pcPriced = CardLookup::pcPriced(_args.game, printing.id, printing.cn, _args.finish,
            _args.matched ? CardLookup::printedKeyOf(*_args.matched) : QString(), _args.language, *_args.price,
            printing.mark, printing.set, _args.tells.value_or(QString()));
    }
    CardFileCard fileCard;
    fileCard.game = _args.game;
    fileCard.id = printing.id;
    fileCard.finish = _args.finish;
    fileCard.lang = _args.language;
    fileCard.cn = printing.cn;
    fileCard.set = printing.set;
    fileCard.setName = printing.setName;
    fileCard.image = printing.img;
    CardFiles &files = CardFiles::instance();
    // Copied into locals so that the callback below captures values and doesn't depend on the
    // panel staying alive.
    const QString game = _args.game, id = printing.id;
    _record = files.cardFor(fileCard, cents, pcPriced ? std::optional<QString>(u"pricecharting"_s) : std::nullopt,
        [game, id](const QString &key) { return GamePacks::instance().pcKeyShared(game, id, key); });
    return pcPriced;
}

// 1. The picture.
void PrintingTemplate::_addArt(QVBoxLayout *column, int w)
{
    const Printing &printing = _args.printing;
    // Without art the 12 px gap below it is left out too, so the price row starts at the top.
    if (_args.showArt) {
        if (!printing.img) {
            column->addWidget(_staticArtBox(printing, w, 120, this));
        } else {
            const QString url = theme::tdCardImageAt(printing.img).value_or(*printing.img);
            // Keeps the card shape of 672 by 936. A width of 336 gives 468, and 300 gives 417.86,
            // rounded to 418; the `936.0` forces floating point, as whole-number division would
            // give 417.
            const int h = int(std::lround(936.0 * w / 672));
            auto *art = new TdArt(url, w, h, thumb_cache::tdDecodePx(devicePixelRatioF(), w), TdArt::Fit::contain,
                false, _staticArtBox(printing, w, h, nullptr), brokenArtBox(w, nullptr), this);
            art->setObjectName(u"printing-art"_s);
            art->setFixedSize(w, h);
            column->addWidget(art);
        }
        column->addSpacing(12);
    }
}

// 2. The price row: the price part, 10 px, the plate.
void PrintingTemplate::_addPriceRow(QVBoxLayout *column, bool pcPriced)
{
    const Printing &printing = _args.printing;
    auto *priceRow = new QHBoxLayout;
    priceRow->setContentsMargins(0, 0, 0, 0);
    priceRow->setSpacing(0);
    const bool sharesEnglish = card_languages::sharesEnglishRow(_args.game, _args.language);
    // Stays empty when no hook is set or the printing has no id.
    std::optional<nlohmann::ordered_json> magicRow;
    if (const CardLookup::PriceRowHook &hook = CardLookup::priceFor(); hook && !printing.id.isEmpty())
        magicRow = hook(printing.id);
    const card_detail::PricePart part = card_detail::printingPricePart(
        _args.price, pcPriced, sharesEnglish, _args.foilOnlyTag, magicRow, _args.finish);
    // The badge goes only with a headline price. Otherwise a single caption takes the place of
    // both, blank if the part has none.
    if (part.headline) {
        auto *headline = new FitText(*part.headline, kit::font(26.4, 600), kit::kInk, Qt::AlignLeft, this, true);
        headline->setObjectName(u"printing-price"_s);
        headline->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        priceRow->addWidget(headline, 0, Qt::AlignVCenter);
        priceRow->addSpacing(8);
        auto *badge = new TdSourceBadge(u"TCG"_s, u"Market"_s, kit::kAccent, this);
        badge->setObjectName(u"printing-source-badge"_s);
        priceRow->addWidget(badge, 0, Qt::AlignVCenter);
    } else {
        auto *caption
            = panelLabel(part.caption.value_or(QString()), kit::font(12), kit::kInk55, u"printing-unpriced"_s, this);
        priceRow->addWidget(caption, 0, Qt::AlignVCenter);
    }
    // The stretch pushes the plate to the right edge. The fixed 10 px keep a gap when the row is
    // too narrow for the stretch to have any width.
    priceRow->addStretch(1);
    priceRow->addSpacing(10);
    const CardResult buyCard(printing.name, printing.set, printing.setName, printing.cn, printing.id, QString(),
        u"binder"_s, printing.img, std::nullopt, printing.finishes, _args.language, printing.mark);
    // The plate is added even when no address was found; it then receives an empty function.
    auto *plate = new BuyItPlate(_buyTap(buyCard), this);
    priceRow->addWidget(plate, 0, Qt::AlignVCenter);
    column->addLayout(priceRow);
}

// 3. The PriceCharting line, with its sold listings when the record links them.
void PrintingTemplate::_addPcRow(QVBoxLayout *column, bool loading)
{
    const std::optional<QString> sold = _record.soldListingsUrl();
    auto *pcRow = new QHBoxLayout;
    pcRow->setContentsMargins(0, 4, 0, 0);
    pcRow->setSpacing(0);
    auto *pcLine = panelLabel(QString(), kit::font(12), kit::kInk55, u"printing-pc-line"_s, this);
    pcLine->setText(card_detail::printingPcLine(_record.pcCents, loading));
    pcRow->addWidget(pcLine);
    // The info button appears only if the record has a link and that link passes the PriceCharting
    // address check. Otherwise the row is text alone.
    if (sold && price_proto::isPricechartingAddress(*sold)) {
        QPointer<QWidget> self(this);
        auto *info = new ProtoInfoButton(
            [self, address = *sold] { QCoro::connect(_openPriceCharting(self, address), qApp, [] {}); }, 13, false,
            this);
        info->setObjectName(u"printing-pc-info"_s);
        pcRow->addWidget(info);
    }
    pcRow->addStretch(1);
    column->addLayout(pcRow);
}

// 4. The note on prints priced through their English twin.
void PrintingTemplate::_addNote(QVBoxLayout *column)
{
    // The 4 px gap belongs to the note, so a printing without one leaves no empty space.
    if (const std::optional<QString> note = card_detail::printingNote(_args.game, _args.language, _record.pcCents)) {
        auto *noteText = new FitText(*note, kit::font(11), kit::kInk55, Qt::AlignLeft, this);
        noteText->setObjectName(u"printing-note"_s);
        noteText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addSpacing(4);
        column->addWidget(noteText);
    }
}

// 6. The body, in order; a panel without copy editors keeps an add button's room above it.
void PrintingTemplate::_addBody(QVBoxLayout *column)
{
    if (_args.noEditors) {
        column->addSpacing(8);
        column->addWidget(card_detail::addToBinderSlot(this));
    }
    for (QWidget *widget : _args.body) {
        // The panel becomes the owner here, and Qt deletes the widgets with it. Entries must not
        // be null, since each is dereferenced.
        widget->setParent(this);
        column->addWidget(widget);
    }
}

// 7. The price panel: a fresh one for another printing, finish or language.
void PrintingTemplate::_addPanel(QVBoxLayout *column, const ProtoPrices &prices)
{
    const Printing &printing = _args.printing;
    column->addSpacing(12);
    // A `panelState` function lets the caller supply the state for this record key, and so keep it
    // beyond one panel. Without it a new state is made for this panel.
    std::shared_ptr<ProtoPriceCardState> state
        = _args.panelState ? _args.panelState(_record.key) : std::make_shared<ProtoPriceCardState>(_record.key);
    _panel = new ProtoPriceCard(_record, prices, comps::_cachedComps(printing.id, _args.language, _args.finish),
        _args.yourValue, std::move(state), this);
    column->addWidget(_panel);
}

}  // namespace tandrel
