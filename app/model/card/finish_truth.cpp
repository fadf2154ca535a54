// The FinishTruth registry of finish lanes and the per-game foil rules.
#include "app/model/card/finish_truth.h"

#include "app/model/card/model.h"
#include "app/model/json/json_file.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// The one map behind the registry methods, built on the first call. It is handed out by mutable
// reference and without a lock, so callers must stay on one thread, and an iterator into it must
// not be used after a load or forget.
QHash<QString, FinishLane> &lanes()
{
    static QHash<QString, FinishLane> registry;
    return registry;
}

// An empty label still gives one empty token, so the list is never empty. The separator includes
// its spaces: "Rare · Holofoil" gives two tokens, "Rare·Holofoil" one.
QStringList tokens(const QString &tells)
{
    return tells.split(u" · "_s);
}

// Takes the bracketed text at the very end of the id and trims it, so "ygo:LOB-001 ( C ) " gives
// "C". Empty when the id does not end in brackets or they hold only blanks.
QString ygoCode(const QString &rowId)
{
    static const QRegularExpression tail(u"\\(([^)]*)\\)\\s*$"_s);
    const auto m = tail.match(rowId);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// A code in the id decides alone and the label is then ignored: "ygo:LOB-001 ( C ) " labelled
// "Ultra Rare" is not foil. Codes compare with case, label words without.
bool ygoIsFoil(const QString &rowId, const QString &tells)
{
    const QString code = ygoCode(rowId);
    if (!code.isEmpty()) {
        static const QStringList plain {u"C"_s, u"R"_s, u"SP"_s, u"SSP"_s, u"NR"_s};
        return !plain.contains(code);
    }
    const QString t = tells.trimmed().toLower();
    static const QStringList plainWords {
        u"common"_s, u"rare"_s, u"short print"_s, u"super short print"_s, u"normal rare"_s};
    // The list names the plain words, so an unlisted label counts as foil: "Ultra Rare" is foil,
    // "Rare" is not. An empty label tells nothing and is not foil.
    return !t.isEmpty() && !plainWords.contains(t);
}

// Shared by r1IsFoil and foilWord so that both accept the same words. They are compared as whole
// tokens; a bare "Foil" is not among them.
const QStringList &fabFoils()
{
    static const QStringList words {u"Rainbow Foil"_s, u"Cold Foil"_s, u"Gold Foil"_s};
    return words;
}

}  // namespace

bool FinishTruth::load(const QString &pack, const nlohmann::ordered_json &decoded)
{
    auto lane = FinishLane::parse(decoded);
    if (!lane) {
        return false;
    }
    // Replaces the pack's earlier lane as a whole; nothing is merged from the old one.
    lanes().insert(pack, std::move(*lane));
    return true;
}

// The parameters are taken by value because the coroutine needs them after the co_await. The
// registry changes only after the read, so of two overlapping loads for one pack the later to
// finish wins.
QCoro::Task<bool> FinishTruth::loadFile(QString pack, QString file)
{
    // Read and decoded off the user-interface thread; a missing file reads as no value too.
    const JsonRead read = co_await readJsonFile(file);
    if (!read) {
        forget(pack);
        co_return false;
    }
    // A file that decodes but holds no JSON object fails here without a forget, so the earlier
    // lane stays.
    co_return load(pack, *read.value);
}

std::optional<FinishLane> FinishTruth::forget(const QString &pack)
{
    const auto it = lanes().find(pack);
    if (it == lanes().end()) {
        return std::nullopt;
    }
    // Moved out first, because the erase ends the life of the entry the iterator points to.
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
    // A copy, so the caller's lane outlives a later load or forget.
    return *it;
}

// A lane without a usable version also gives 0, so 0 alone does not prove that the pack has no
// lane.
qint64 FinishTruth::versionOf(const QString &pack)
{
    const auto it = lanes().constFind(pack);
    return it == lanes().constEnd() ? 0 : it->version();
}

// Asked by nameFamily and shownFinish; load and isFoil accept other packs too. Lorcana and
// onepiece are covered though r1IsFoil has no rule for them, so only their lanes can make a row
// foil.
bool FinishTruth::covers(const QString &pack)
{
    static const QStringList covered {u"pokemon"_s, u"pokemonjp"_s, u"gundam"_s, u"fusionworld"_s, u"riftbound"_s,
        u"dbzmasters"_s, u"fab"_s, u"yugioh"_s, u"lorcana"_s, u"onepiece"_s};
    return covered.contains(pack);
}

bool FinishTruth::isFoil(const QString &pack, const QString &rowId, const QString &tells)
{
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

// The match differs by pack. For pokemon a second token is enough; pokemonjp accepts a token that
// merely contains the word, such as "1st Edition Holofoil"; gundam and fusionworld need the whole
// token, so "Holofoil Rare" is not foil.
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

// Does not check that the row is foil: a plain row gets "Foil" as well, so ask isFoil first.
QString FinishTruth::foilWord(const QString &pack, const QString &rowId, const QString &tells)
{
    if (const auto it = lanes().constFind(pack); it != lanes().constEnd()) {
        if (const auto word = it->foilWordOf(rowId); word && !word->isEmpty()) {
            return *word;
        }
    }
    const QStringList parts = tokens(tells);
    if (pack == u"pokemon"_s && parts.size() >= 2) {
        // Drops the leading token and keeps the rest: "Rare · Reverse · Holo" gives "Reverse ·
        // Holo".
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

QStringList FinishTruth::nameFamily(
    const QString &pack, const QStringList &rowIds, const QStringList &tells, const QStringList &labels)
{
    // The loop below indexes all three lists by one position, so lists of unequal length must stop
    // here.
    if (!covers(pack) || pack == u"yugioh"_s || labels.size() < 2 || rowIds.size() != labels.size()
        || tells.size() != labels.size()) {
        return labels;
    }
    if (!isFoil(pack, rowIds.first(), tells.first())) {
        return labels;
    }
    QStringList out = labels;
    if (out.first() == u"Non-foil"_s) {
        out.first() = foilWord(pack, rowIds.first(), tells.first());
    }
    static const QStringList saysNonFoil {u"non-holo"_s, u"non holo"_s, u"non-foil"_s, u"nonfoil"_s, u"non foil"_s};
    static const QStringList namesAFinish {
        u"holofoil"_s, u"holo"_s, u"foil"_s, u"reverse"_s, u"cosmos"_s, u"cracked ice"_s, u"pattern"_s};
    static const QRegularExpression normalWord(u"\\bnormal\\b"_s, QRegularExpression::CaseInsensitiveOption);
    const auto containsAny = [](const QString &text, const QStringList &words) {
        return std::any_of(words.begin(), words.end(), [&](const QString &w) { return text.contains(w); });
    };
    const bool dragonBall = pack == u"dbzmasters"_s || pack == u"fusionworld"_s;
    // Held across the loop, which is sound only while nothing called inside it changes the
    // registry.
    const auto lane = lanes().constFind(pack);
    const QString suffix = pack == u"pokemon"_s || pack == u"pokemonjp"_s ? u" · Non-holo"_s : u" · Non-foil"_s;
    for (qsizetype i = 1; i < out.size(); ++i) {
        const QString lower = out.at(i).toLower();
        if (isFoil(pack, rowIds.at(i), tells.at(i)) || containsAny(lower, saysNonFoil)
            || containsAny(lower, namesAFinish)) {
            continue;
        }
        // For these two packs a row is marked only on evidence that it is plain, from the lane or
        // a "Normal" token: "SR" keeps its label, "SR · Normal" is marked. A label that already
        // says Normal is not extended.
        if (dragonBall) {
            const bool laneSaysPlain = lane != lanes().constEnd() && lane->listsNonfoil(rowIds.at(i));
            if (!laneSaysPlain && !tokens(tells.at(i)).contains(u"Normal"_s)) {
                continue;
            }
            if (normalWord.match(out.at(i)).hasMatch()) {
                continue;
            }
        }
        out[i] += suffix;
    }
    return out;
}

QString FinishTruth::shownFinish(
    const QString &stored, const QString &game, bool graded, const QString &rowId, const QString &tells)
{
    if (graded || game == u"slab"_s) {
        return stored;
    }
    // The id's own prefix outranks the given game: "ptcg:1" under "mtg" is judged as pokemon.
    const QString pack = model::packOfRowId(rowId).value_or(game);
    if (!covers(pack)) {
        return stored;
    }
    // With no label the rule would answer non-foil without evidence, so a row the lane does not
    // list keeps its stored finish. Yugioh is exempt since its id can carry the code.
    if (tells.isEmpty() && pack != u"yugioh"_s) {
        const auto it = lanes().constFind(pack);
        if (it == lanes().constEnd() || (!it->listsFoil(rowId) && !it->listsNonfoil(rowId))) {
            return stored;
        }
    }
    return isFoil(pack, rowId, tells) ? u"foil"_s : u"nonfoil"_s;
}

}  // namespace tandrel
