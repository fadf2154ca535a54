// What the Search tab does with a result, as rules that need no screen: which binder a new copy of a
// game goes into, the copy a result puts in the Tray or opens on the card page, the printing a card the
// user does not own shows, and the share code typed into the "Open a shared binder" sheet.
#pragma once

#include "app/binders/store/binders.h"
#include "app/index/search_core.h"
#include "app/model/card/printing.h"
#include "app/search/search_screen_state.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class JsonMap;

// Where a new copy of a card of one game goes: no binder of the game, exactly one, or several.
enum class AddTarget { throwaway, only, ask };

namespace search_screen {

// The binders of `game`, in store order.
std::vector<std::shared_ptr<Binder>> bindersOfGame(
    const std::vector<std::shared_ptr<Binder>> &binders, const QString &game);
// 0 binders of the game: throwaway; 1: only; more: ask.
AddTarget addTargetFor(const std::vector<std::shared_ptr<Binder>> &binders, const QString &game);
// The binder of a card page opened on a card the user does not own: "search-tmp", "Search", of `game`;
// never put in the store.
std::shared_ptr<Binder> temporaryBinder(const QString &game);

// The row with the highest unit price in US dollars (no price counts 0; only a strictly higher price
// replaces the kept row, so the first of equals stays); null for no rows.
std::shared_ptr<BinderEntry> dearestRow(const std::vector<std::shared_ptr<const BinderEntry>> &rows);

// Where an owned card opens: the binder holding most copies of it (the first of equals), on its
// dearest row of the card. Both null when nothing is owned.
struct OwnedOpen {
    std::shared_ptr<Binder> binder;
    std::shared_ptr<BinderEntry> row;
};
OwnedOpen ownedOpenPick(const SearchOwned &owned);
// A fresh copy of the dearest row over every binder, quantity 1; null when nothing is owned.
std::shared_ptr<BinderEntry> ownedCartEntry(const SearchOwned &owned);

// The printing a result shows when the user holds no copy. Magic (`magic` true): the first printing
// with a picture, else the first. A pack game: the dearest (no price counts 0, the first of equals
// stays). None for an empty list.
std::optional<Printing> facePrinting(const QList<Printing> &printings, bool magic);
// The US-dollar price of a Magic printing id from the day's price sheet, or none.
using SheetPrice = std::function<std::optional<double>(const QString &id)>;
// A new copy (1, "nm", "nonfoil", added now) of the face printing for the document, named by the
// document, of `game`; priced at the printing's own price, else at `sheetPrice` of its id when given.
// Null when there is no printing to make it from.
std::shared_ptr<BinderEntry> unownedFaceEntry(const SearchDoc &doc, const QString &game,
    const QList<Printing> &printings, bool magic, const SheetPrice &sheetPrice);
// The printings of a pack game's document in its loaded card map; empty when the pack is not loaded.
QList<Printing> packPrintingsFor(const SearchDoc &doc, const std::shared_ptr<const JsonMap> &cards);

}  // namespace search_screen

// The "Open a shared binder" sheet's logic: the typed text, the code it gives and the hint under it.
class OpenSharedBinderSheetState final {
public:
    // The field changed: the code of the text (a code, with blanks or a hyphen, or a share link).
    void setText(const QString &text);
    const QString &text() const { return _text; }
    const std::optional<QString> &code() const { return _code; }
    // A scan read this code: the field shows its "XXXX-XXXX" form.
    void setScanned(const QString &code);
    // "That doesn't look like a share code yet." while the text is not blank and gives no code.
    std::optional<QString> hint() const;
    bool canOpen() const { return _code.has_value(); }
    // Field text in capitals, unless it is a link (whose path is case-sensitive).
    static QString typedForm(const QString &text);

private:
    QString _text;
    std::optional<QString> _code;
};

}  // namespace tandrel
