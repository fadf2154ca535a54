// Listing spreads ("comps"): a card's low, mid and high asks per marketplace, and the rules that say
// when a row may be shown any.
#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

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

}  // namespace comps
}  // namespace tandrel
