// The filing walk's sheets on screen.
#include "app/scan_screen/sheets/filing_sheets.h"

#include "app/binders/store/binder_store.h"
#include "app/scan_screen/sheets/filing_create_binder.h"
#include "app/scan_screen/sheets/filing_sheets_state.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"
#include "app/stage/stream_rip_dialogs.h"
#include "app/stream/rips/stream_rip_control.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::filing_sheets {
namespace {

// The longest a binder name runs on its tile before it is cut with an ellipsis.
constexpr int kNameWidth = 380;

QLabel *wrapped(const QString &text, const QFont &font, const QColor &colour, const QString &name)
{
    return kit::label(text, {.colour = colour, .font = font, .wrap = true, .name = name});
}

// The switch has no default, so a compiler can warn when a new kind lacks an icon; the empty
// string below covers a value outside the enum.
QString iconOf(OfferTile::Kind kind)
{
    switch (kind) {
    case OfferTile::Kind::binder:
        return u"book"_s;
    case OfferTile::Kind::newBinder:
        return u"add"_s;
    case OfferTile::Kind::soldTo:
        return u"person_add"_s;
    case OfferTile::Kind::trash:
        return u"delete"_s;
    }
    return {};
}

// The answers of the offer sheet besides dismissal.
enum OfferAnswer { kTrash = 0, kBinder = 1 };

// A dialog over the kit's barrier: title, body and a row of buttons that answer with their index.
template <typename Answer>
QCoro::Task<std::optional<Answer>> askWith(QPointer<QWidget> context, QString title, QString body,
    std::vector<AskButton<Answer>> buttons, bool barrierDismisses, QString name)
{
    // The page may have gone before the task got to run; the question then counts as unanswered.
    if (!context)
        co_return std::nullopt;
    auto *modal = new KitModal(context->window(), {.maxWidth = 440, .barrierDismisses = barrierDismisses});
    modal->setObjectName(name);
    modal->body()->addWidget(wrapped(title, kit::headline(), kit::kInk, name + u"-title"_s));
    modal->body()->addWidget(wrapped(body, kit::body(), kit::kInk, name + u"-body"_s));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPointer<KitModal> guard(modal);
    for (int i = 0; i < int(buttons.size()); ++i) {
        // The button answers with its position, not its Answer value, so QVariant only ever
        // carries an int and the template works for any answer type. The position is copied
        // because the click comes after the loop has ended.
        auto *button = new TdButton(
            buttons[i].label,
            [guard, i] {
                if (guard)
                    guard->finish(QVariant(i));
            },
            buttons[i].primary ? TdButtonKind::primary : TdButtonKind::ghost, 44);
        button->setObjectName(buttons[i].key);
        row->addWidget(button);
    }
    modal->body()->addLayout(row);
    const std::optional<QVariant> answer = co_await modal->result();
    // Closing the dialog without a button gives none, which callers can tell apart from a button
    // that means cancel.
    if (!answer)
        co_return std::nullopt;
    const int index = answer->toInt();
    // The index goes into the vector unchecked below, so it is bounded here: with three buttons 0
    // to 2 pass, and 3 or -1 counts as no answer.
    if (index < 0 || index >= int(buttons.size()))
        co_return std::nullopt;
    co_return buttons[index].answer;
}

}  // namespace

// The sheet itself answers only with trash or binder; the binder travels beside it in `chosen`.
// Three outcomes must stay apart: none (nothing decided), a route without a binder (trash), and a
// route with one.
QCoro::Task<std::optional<ScannerPageState::GroupRoute>> offerGroup(
    QPointer<QWidget> context, BinderStore *store, ScannerPageState::GroupOffer offer, QString currentGame)
{
    if (!context || !store)
        co_return std::nullopt;
    // The sheet builder reads this by reference, which holds because it lives in the coroutine
    // frame until the sheet has closed. The taps take copies of what they need.
    const BinderOfferSheetState state = binderOfferSheet(offer, currentGame);
    // The binder a tile chose or made, read once the sheet closes.
    auto chosen = std::make_shared<std::shared_ptr<Binder>>();
    const QString game = state.newBinderGame;
    auto asking = theme::showTdSheet(
        [&state, chosen, store, game](KitModal &sheet, QVBoxLayout &body) {
            // The prompts opened from the tiles end later, when this sheet may already be closed,
            // so their callbacks go through a guard and not the reference.
            QPointer<KitModal> guard(&sheet);
            // A name prompt opened from this sheet is still up: another tap opens no second one.
            auto prompting = std::make_shared<bool>(false);
            body.addWidget(wrapped(state.title, kit::headline(), kit::kInk, u"offer-title"_s));
            body.addWidget(wrapped(state.subtitle, kit::body(), kit::kInk55, u"offer-subtitle"_s));
            for (const OfferTile &tile : state.tiles) {
                std::function<void()> tap;
                switch (tile.kind) {
                case OfferTile::Kind::binder:
                    // The tap holds its own shared pointer, so the binder stays alive while the
                    // sheet is open.
                    tap = [guard, chosen, binder = tile.binder] {
                        if (!guard)
                            return;
                        *chosen = binder;
                        // The binder is stored before finishing, because the code after the wait
                        // reads it as soon as it sees this answer.
                        guard->finish(QVariant(int(kBinder)));
                    };
                    break;
                case OfferTile::Kind::newBinder:
                    tap = [guard, chosen, store, game, prompting] {
                        if (!guard || *prompting)
                            return;
                        *prompting = true;
                        // Opens the name sheet over this one. The game is already known, so the
                        // game question is normally skipped; an empty game string would still
                        // count as given.
                        QCoro::connect(collection_screen::createBinder(guard.data(), *store, game), guard.data(),
                            [guard, chosen, prompting](std::shared_ptr<Binder> made) {
                                *prompting = false;
                                // A cancelled name or a failed save leaves the offer open, and
                                // with the flag lowered the user can tap a tile again.
                                if (!made || !guard)
                                    return;
                                *chosen = made;
                                guard->finish(QVariant(int(kBinder)));
                            });
                    };
                    break;
                case OfferTile::Kind::soldTo:
                    // The buyer's binder is made in memory; the filing's save writes it.
                    tap = [guard, chosen, store, game, prompting] {
                        if (!guard || *prompting)
                            return;
                        *prompting = true;
                        // Shares the `prompting` flag with the new-binder tile, so the name prompt
                        // and the buyer prompt can't be open together. Stopping at the buyer
                        // question returns to the offer.
                        QCoro::connect(stream_rip_dialogs::askSoldTo(guard.data()), guard.data(),
                            [guard, chosen, store, game, prompting](std::optional<QString> buyer) {
                                *prompting = false;
                                if (!buyer || !guard)
                                    return;
                                *chosen = store->create(
                                    stream_rip_control::ripBinderName(*buyer, QDateTime::currentDateTime()), game);
                                guard->finish(QVariant(int(kBinder)));
                            });
                    };
                    break;
                case OfferTile::Kind::trash:
                    // Leaves `chosen` untouched; the answer code alone says trash.
                    tap = [guard] {
                        if (guard)
                            guard->finish(QVariant(int(kTrash)));
                    };
                    break;
                }
                // Tiles without a detail get no count label at all, not an empty one.
                QLabel *count
                    = tile.detail.isEmpty() ? nullptr : kit::textLabel(tile.detail, kit::caption(), kit::kInk55);
                auto *row = new TdRow(tile.title, {}, count, tap, iconOf(tile.kind));
                row->setObjectName(tile.key);
                row->setAccessibleName(tile.title);
                // Only binder names come from the user and can be long. With wrapping off, the
                // name is cut to 380 pixels measured in the label's own font, while the tooltip
                // and the accessible name keep it whole.
                if (tile.kind == OfferTile::Kind::binder) {
                    QLabel *name = row->titleLabel();
                    name->setWordWrap(false);
                    name->setText(QFontMetrics(name->font()).elidedText(tile.title, Qt::ElideRight, kNameWidth));
                    name->setToolTip(tile.title);
                }
                body.addWidget(row);
            }
        },
        context.data());
    const std::optional<QVariant> answer = co_await asking;
    // An answer that arrives after the page has gone is dropped, so nothing is filed for it.
    if (!answer || !context)
        co_return std::nullopt;
    if (answer->toInt() == kTrash)
        co_return ScannerPageState::GroupRoute {};
    // Without this test a binder answer with no binder would become an empty route, which means
    // trash.
    if (!*chosen)
        co_return std::nullopt;
    co_return ScannerPageState::GroupRoute {*chosen};
}

// A tap outside gives none, while the Cancel button gives DupChoice::cancel, so the caller has to
// handle both. The texts are built once from the time the question is asked and don't change while
// it is open.
QCoro::Task<std::optional<DupChoice>> askDuplicate(QPointer<QWidget> context, GroupFileSplit split, QString binderName)
{
    DuplicateAskState ask = duplicateAsk(split, binderName, QDateTime::currentDateTime());
    auto asking = askWith<DupChoice>(context, ask.title, ask.body, ask.buttons, true, u"duplicate-ask"_s);
    const std::optional<DupChoice> answer = co_await asking;
    co_return answer;
}

// The barrier is off here, so the answer has to come from a button unless the dialog is closed
// some other way.
QCoro::Task<std::optional<PileChoice>> askPile(QPointer<QWidget> context, QString body, bool showNext, QString title)
{
    PileAskState ask = pileAsk(body, showNext, title);
    auto asking = askWith<PileChoice>(context, ask.title, ask.body, ask.buttons, false, u"pile-ask"_s);
    const std::optional<PileChoice> answer = co_await asking;
    co_return answer;
}

// Fills only the questions that are still empty, so an answer installed earlier, as a test would
// do, is kept. `state` is captured by reference and must outlive these functions; the page may go
// first.
void fillFilingAsks(ScannerPageState &state, QWidget *page)
{
    const QPointer<QWidget> guard(page);
    ScannerPageState::FilingAsks &asks = state.filingAsks;
    if (!asks.offerGroup) {
        // The store and the game are read at each call, so a change made after the filling is
        // picked up.
        asks.offerGroup = [guard, &state](ScannerPageState::GroupOffer offer) {
            return offerGroup(guard, state.binderStore, std::move(offer), state.game);
        };
    }
    if (!asks.askDuplicate) {
        asks.askDuplicate = [guard](GroupFileSplit split, QString binderName) {
            return askDuplicate(guard, std::move(split), std::move(binderName));
        };
    }
    if (!asks.askPile) {
        asks.askPile = [guard](QString body, bool showNext, QString title) {
            return askPile(guard, std::move(body), showNext, std::move(title));
        };
    }
}

}  // namespace tandrel::filing_sheets
