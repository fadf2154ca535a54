// The Search tab's result rules: the binder a new copy goes into, the copy a result stands for, and the
// share code of the "Open a shared binder" sheet.
#include "app/search_tab/search_actions.h"

#include "app/market/cart/cart_service.h"
#include "app/packs/magic/pack_printings.h"
#include "app/share/binder_share.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace search_screen {

namespace {

// Settles what a search result acts on: which binder takes a new copy, which owned copy is opened
// or carted, and which printing stands in for a card that isn't owned. The choices over owned rows
// rest on one price comparison in which a missing price counts as zero, and they hand back null or
// an empty pick when there is nothing to choose from. The printing rules feed each other: a list
// of printings is narrowed to one, which is then built into an entry. The last part keeps the
// shared-binder sheet's text and its parsed code in step.
double priceOrZero(const std::shared_ptr<const BinderEntry> &row)
{
    // The unit price is worked out and cached on the row, which is why it is not a const read.
    return std::const_pointer_cast<BinderEntry>(row)->unitPriceUsd().value_or(0);
}

}  // namespace

std::vector<std::shared_ptr<Binder>> bindersOfGame(
    const std::vector<std::shared_ptr<Binder>> &binders, const QString &game)
{
    std::vector<std::shared_ptr<Binder>> out;
    for (const auto &binder : binders) {
        if (binder && binder->game() == game)
            out.push_back(binder);
    }
    return out;
}

// Two or more matching binders give ask; null binders and those of another game don't count.
AddTarget addTargetFor(const std::vector<std::shared_ptr<Binder>> &binders, const QString &game)
{
    const std::size_t count = bindersOfGame(binders, game).size();
    return count == 0 ? AddTarget::throwaway : count == 1 ? AddTarget::only : AddTarget::ask;
}

std::shared_ptr<Binder> temporaryBinder(const QString &game)
{
    BinderInit init;
    init.game = game;
    return std::make_shared<Binder>(u"search-tmp"_s, u"Search"_s, init);
}

// Returns the caller's own row with const cast away, not a copy, so changes to it reach the
// binder. Null when no row is usable.
std::shared_ptr<BinderEntry> dearestRow(const std::vector<std::shared_ptr<const BinderEntry>> &rows)
{
    std::shared_ptr<const BinderEntry> kept;
    double top = 0;
    for (const auto &row : rows) {
        if (!row)
            continue;
        const double price = priceOrZero(row);
        // The first non-null row is taken even without a price, and the strict comparison keeps
        // the earlier row on a tie: no price, 5, 5 gives the second.
        if (!kept || price > top) {
            kept = row;
            top = price;
        }
    }
    return std::const_pointer_cast<BinderEntry>(kept);
}

// Quantity picks the binder and price only the row within it: three copies at 1 beat one copy at
// 50 elsewhere.
OwnedOpen ownedOpenPick(const SearchOwned &owned)
{
    OwnedOpen pick;
    // Starts below zero so that a binder whose rows add up to 0 can still be picked.
    qint64 most = -1;
    const std::vector<std::shared_ptr<const BinderEntry>> *rowsOfBest = nullptr;
    for (const auto &[binder, rows] : owned.byBinder) {
        if (!binder || rows.empty())
            continue;
        qint64 quantity = 0;
        for (const auto &row : rows)
            quantity = binders::clampedSum(quantity, row->qty());
        if (quantity > most) {
            most = quantity;
            pick.binder = std::const_pointer_cast<Binder>(binder);
            rowsOfBest = &rows;
        }
    }
    if (rowsOfBest)
        pick.row = dearestRow(*rowsOfBest);
    return pick;
}

std::shared_ptr<BinderEntry> ownedCartEntry(const SearchOwned &owned)
{
    std::vector<std::shared_ptr<const BinderEntry>> every;
    for (const auto &[binder, rows] : owned.byBinder)
        every.insert(every.end(), rows.begin(), rows.end());
    const std::shared_ptr<BinderEntry> dearest = dearestRow(every);
    if (!dearest)
        return nullptr;
    std::shared_ptr<BinderEntry> copy = cart::cloneEntry(*dearest);
    // Set on the clone, so the owned row keeps its quantity.
    copy->setQty(1);
    return copy;
}

// Magic takes the first printing with an image, or else the first of all; other games take the
// dearest, image or not, the earlier one on a tie.
std::optional<Printing> facePrinting(const QList<Printing> &printings, bool magic)
{
    if (printings.isEmpty())
        return std::nullopt;
    if (magic) {
        for (const Printing &p : printings) {
            if (p.img && !p.img->isEmpty())
                return p;
        }
        return printings.first();
    }
    const Printing *kept = &printings.first();
    for (const Printing &p : printings) {
        if (p.price.value_or(0) > kept->price.value_or(0))
            kept = &p;
    }
    return *kept;
}

std::shared_ptr<BinderEntry> unownedFaceEntry(const SearchDoc &doc, const QString &game,
    const QList<Printing> &printings, bool magic, const SheetPrice &sheetPrice)
{
    const std::optional<Printing> printing = facePrinting(printings, magic);
    if (!printing)
        return nullptr;
    std::optional<double> price = printing->price;
    // The sheet is asked only when the printing has no price at all; a price of 0 is kept. The
    // printing is already chosen by now, so a sheet price can't change which one is used.
    if (!price && sheetPrice && !printing->id.isEmpty())
        price = sheetPrice(printing->id);
    std::optional<QString> priceText;
    if (price)
        priceText = QString::number(*price);
    CardResult card(doc.name(), printing->set.toUpper(), printing->setName, printing->cn, printing->id, QString(),
        u"search"_s, printing->img, priceText,
        printing->finishes.isEmpty() ? CardResult::defaultFinishes() : printing->finishes, u"en"_s, printing->mark);
    return std::make_shared<BinderEntry>(std::move(card), game, price);
}

// Without card data the list is empty, which unownedFaceEntry turns into null.
QList<Printing> packPrintingsFor(const SearchDoc &doc, const std::shared_ptr<const JsonMap> &cards)
{
    return cards ? pack_printings::packPrintingsOf(doc.game(), *cards, doc) : QList<Printing>();
}

}  // namespace search_screen

void OpenSharedBinderSheetState::setText(const QString &text)
{
    _text = text;
    _code = binder_share::parseShareCode(text);
}

// The reverse of setText: the code is stored without parsing and the text is derived from it.
void OpenSharedBinderSheetState::setScanned(const QString &code)
{
    _text = binder_share::formatShareCode(code);
    _code = code;
}

std::optional<QString> OpenSharedBinderSheetState::hint() const
{
    // Blank text gets no hint, so the sheet doesn't complain before anything is typed.
    if (_text.trimmed().isEmpty() || _code)
        return std::nullopt;
    return u"That doesn't look like a share code yet."_s;
}

QString OpenSharedBinderSheetState::typedForm(const QString &text)
{
    // Text with a slash may be a link, whose path can be case-sensitive, so it stays as typed;
    // "ab12" becomes "AB12".
    return text.contains(u'/') ? text : text.toUpper();
}

}  // namespace tandrel
