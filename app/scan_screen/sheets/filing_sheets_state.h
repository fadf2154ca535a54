// What the filing walk's sheets show, worked out without painting: the binder offer's title, subtitle
// and tiles, the duplicate question's texts and buttons, and the pile question's buttons.
#pragma once

#include "app/scan_screen/page/scanner_page_state.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace tandrel {

class Binder;

struct OfferTile {
    enum class Kind { binder, newBinder, soldTo, trash };
    Kind kind = Kind::binder;
    QString title;
    // The binder's card count ("12 cards"); empty for the other tiles.
    QString detail;
    // The tile's object name.
    QString key;
    std::shared_ptr<Binder> binder;
};

struct BinderOfferSheetState {
    QString title;
    QString subtitle;
    std::vector<OfferTile> tiles;
    // The game of a binder made from the sheet: the group's, or the scanner's for graded slabs.
    QString newBinderGame;
};

// `currentGame` is the scanner's game, for the slab group.
BinderOfferSheetState binderOfferSheet(const ScannerPageState::GroupOffer &offer, const QString &currentGame);

template <typename Answer> struct AskButton {
    QString label;
    bool primary = false;
    Answer answer;
    QString key;
};

struct DuplicateAskState {
    QString title;
    QString body;
    std::vector<AskButton<DupChoice>> buttons;
};
DuplicateAskState duplicateAsk(const GroupFileSplit &split, const QString &binderName, const QDateTime &now);

struct PileAskState {
    QString title;
    QString body;
    std::vector<AskButton<PileChoice>> buttons;
};
PileAskState pileAsk(const QString &body, bool showNext, const QString &title);

}  // namespace tandrel
