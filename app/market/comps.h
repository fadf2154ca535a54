// Listing spreads ("comps"): a card's low, mid and high asks per marketplace, and the rules that say
// when a row may be shown any.
#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

// Where a spread's figures come from.
enum class CompSource { tcg, ebay, scg };

struct SourceComps {
    CompSource marketplace = CompSource::tcg;
    // Cents; none when the sheet has no figure.
    std::optional<qint64> market;
    std::optional<qint64> low;
    std::optional<qint64> mid;
    std::optional<qint64> high;
    // When the figures were taken (ms since the epoch); none when unknown.
    std::optional<qint64> asof;
};

struct CardComps {
    QList<SourceComps> sources;
    std::optional<QString> note;
};

namespace comps {

// A Japanese row shows spreads only when its game has a Japanese card language with its own pack
// (`jpPackExists`); every other language always may.
bool compsAllowedFor(const QString &language, bool jpPackExists);
// The row of a Magic comps record for the finish: "f" for foil, "e" for etched, else "n".
QString mtgFinishRow(const QString &finish);
// One spread from a comps cell {"l","m","h"[,"mk"]} in cents; none when the cell is not an object.
std::optional<SourceComps> sourceCompsFromSheet(const nlohmann::ordered_json &cell, std::optional<qint64> asof,
    CompSource marketplace = CompSource::tcg);

// The program-wide way to a card's spreads: (row id, language, finish). The scanner page fills both
// while it runs; other screens read them and treat an empty one as "no spreads yet".
using CompsLoadHook = std::function<QCoro::Task<std::optional<CardComps>>(QString, QString, QString)>;
using CompsPeekHook = std::function<std::optional<CardComps>(const QString &, const QString &, const QString &)>;

// Loads what it must (the Magic spreads sheet) and answers the card's spreads; empty until set.
const CompsLoadHook &tdTcgComps();
// The card's spreads only when they can be had without loading; empty until set.
const CompsPeekHook &compsIfLoadedHook();
// Fills both slots for `owner`, replacing whatever was there.
void installHooks(const void *owner, CompsLoadHook load, CompsPeekHook peek);
// Empties both slots when `owner` filled them last; another owner's hooks stay.
void clearHooks(const void *owner);

}  // namespace comps
}  // namespace tandrel
