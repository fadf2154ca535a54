// The finish-lane registry and the per-game foil rules.
#include "app/readers/finish_truth.h"

#include "app/model/model.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The function-local static is built on first use, so the map exists whichever caller comes first,
// and the lookups in this file share it.
QHash<QString, FinishLane> &lanes()
{
    static QHash<QString, FinishLane> registry;
    return registry;
}

QStringList tokens(const QString &tells)
{
    // An empty string still splits into one empty part, so a part count of two or more means a
    // real separator was present.
    return tells.split(u" · "_s);
}

QString ygoCode(const QString &rowId)
{
    // Only brackets at the very end of the id count, with trailing spaces allowed: "x (SR) " gives
    // "SR". No brackets, or empty ones, give an empty string.
    static const QRegularExpression tail(u"\\(([^)]*)\\)\\s*$"_s);
    const auto m = tail.match(rowId);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// A code in the row id decides alone, and a code outside the plain list counts as foil. The label
// is consulted only without a code, ignoring case, and an empty label is not foil.
bool ygoIsFoil(const QString &rowId, const QString &tells)
{
    const QString code = ygoCode(rowId);
    if (!code.isEmpty()) {
        static const QStringList plain { u"C"_s, u"R"_s, u"SP"_s, u"SSP"_s, u"NR"_s };
        return !plain.contains(code);
    }
    const QString t = tells.trimmed().toLower();
    static const QStringList plainWords { u"common"_s, u"rare"_s, u"short print"_s, u"super short print"_s,
        u"normal rare"_s };
    return !t.isEmpty() && !plainWords.contains(t);
}

const QStringList &fabFoils()
{
    static const QStringList words { u"Rainbow Foil"_s, u"Cold Foil"_s, u"Gold Foil"_s };
    return words;
}

} // namespace

bool FinishTruth::load(const QString &pack, const nlohmann::ordered_json &decoded)
{
    // Parsing comes before the insert, so a failed load leaves the pack's earlier lane in place,
    // while a successful one replaces it.
    auto lane = FinishLane::parse(decoded);
    if (!lane) {
        return false;
    }
    lanes().insert(pack, std::move(*lane));
    return true;
}

std::optional<FinishLane> FinishTruth::forget(const QString &pack)
{
    const auto it = lanes().find(pack);
    if (it == lanes().end()) {
        return std::nullopt;
    }
    // The lane is moved out before the erase, which would destroy it and invalidate the iterator.
    FinishLane removed = std::move(*it);
    lanes().erase(it);
    return removed;
}

std::optional<FinishLane> FinishTruth::laneOf(const QString &pack)
{
    const auto it = lanes().constFind(pack);
    if (it == lanes().constEnd()) {
        return std::nullopt;
    }
    return *it;
}

qint64 FinishTruth::versionOf(const QString &pack)
{
    const auto it = lanes().constFind(pack);
    return it == lanes().constEnd() ? 0 : it->version();
}

bool FinishTruth::covers(const QString &pack)
{
    // "lorcana" and "onepiece" have no branch in r1IsFoil, so only a lane listing can make their
    // rows foil.
    static const QStringList covered { u"pokemon"_s, u"pokemonjp"_s, u"gundam"_s, u"fusionworld"_s, u"riftbound"_s,
        u"dbzmasters"_s, u"fab"_s, u"yugioh"_s, u"lorcana"_s, u"onepiece"_s };
    return covered.contains(pack);
}

bool FinishTruth::isFoil(const QString &pack, const QString &rowId, const QString &tells)
{
    // A lane listing overrides the label rules. The foil list is asked first, so a row in both
    // lists is foil.
    if (const auto it = lanes().constFind(pack); it != lanes().constEnd()) {
        if (it->listsFoil(rowId)) {
            return true;
        }
        if (it->listsNonfoil(rowId)) {
            return false;
        }
    }
    return r1IsFoil(pack, rowId, tells);
}

// Some packs match whole parts and others substrings: "Reverse Holofoil" is foil for "pokemonjp"
// but not for "gundam". For "pokemon" any second part is enough.
bool FinishTruth::r1IsFoil(const QString &pack, const QString &rowId, const QString &tells)
{
    const QStringList parts = tokens(tells);
    if (pack == u"pokemon"_s) {
        return parts.size() >= 2;
    }
    if (pack == u"pokemonjp"_s) {
        return std::any_of(parts.begin(), parts.end(), [](const QString &t) { return t.contains(u"Holofoil"_s); });
    }
    if (pack == u"gundam"_s || pack == u"fusionworld"_s) {
        return parts.contains(u"Holofoil"_s);
    }
    if (pack == u"riftbound"_s || pack == u"dbzmasters"_s) {
        return parts.contains(u"Foil"_s);
    }
    if (pack == u"fab"_s) {
        return std::any_of(parts.begin(), parts.end(), [](const QString &t) { return fabFoils().contains(t); });
    }
    if (pack == u"yugioh"_s) {
        return ygoIsFoil(rowId, tells);
    }
    return false;
}

// Gives a word even for a row that is not foil, since "Foil" is the last resort; isFoil has to
// answer that question. An empty lane word falls through to the label.
QString FinishTruth::foilWord(const QString &pack, const QString &rowId, const QString &tells)
{
    if (const auto it = lanes().constFind(pack); it != lanes().constEnd()) {
        if (const auto word = it->foilWordOf(rowId); word && !word->isEmpty()) {
            return *word;
        }
    }
    const QStringList parts = tokens(tells);
    if (pack == u"pokemon"_s && parts.size() >= 2) {
        return parts.mid(1).join(u" · "_s);
    }
    if (pack == u"pokemonjp"_s) {
        for (const QString &t : parts) {
            if (t.contains(u"Holofoil"_s)) {
                return t;
            }
        }
    }
    if ((pack == u"gundam"_s || pack == u"fusionworld"_s) && parts.contains(u"Holofoil"_s)) {
        return u"Holofoil"_s;
    }
    if (pack == u"fab"_s) {
        for (const QString &t : parts) {
            if (fabFoils().contains(t)) {
                return t;
            }
        }
    }
    return u"Foil"_s;
}

QString FinishTruth::shownFinish(
    const QString &stored, const QString &game, bool graded, const QString &rowId, const QString &tells)
{
    if (graded || game == u"slab"_s) {
        return stored;
    }
    // The pack named by the row id wins; the game passed in is used only when the id yields none.
    const QString pack = model::packOfRowId(rowId).value_or(game);
    if (!covers(pack)) {
        return stored;
    }
    // An empty label gives the rules nothing to judge, so the stored finish stays unless a lane
    // lists the row. "yugioh" is exempt because its row id may carry the code.
    if (tells.isEmpty() && pack != u"yugioh"_s) {
        const auto it = lanes().constFind(pack);
        if (it == lanes().constEnd() || (!it->listsFoil(rowId) && !it->listsNonfoil(rowId))) {
            return stored;
        }
    }
    return isFoil(pack, rowId, tells) ? u"foil"_s : u"nonfoil"_s;
}

} // namespace tandrel
