/*
 * Works out a card's rarity word, then a sortable rank and a shelf caption from that word.
 * binderRarity picks the word: for "mtg" it asks the installed lookup, and for every other game
 * with a ladder it reads the text in front of the first " · " of the tells. binderRarityRank and
 * rarityShelfCaption then take that word, or none, together with the same game id. The lookup and
 * its generation counter are process-wide and have no lock, so installing and reading belong on
 * one thread.
 */
#include "app/binders/order/binder_rarity.h"

#include <QHash>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::binder_rarity {

namespace {

// Holds an empty function until something is installed. Returning a reference lets the setter
// assign through it and the readers see the same slot.
MagicRarityLookup &lookupSlot()
{
    static MagicRarityLookup slot;
    return slot;
}

// The place in the list is the rank, so reordering or inserting words changes how cards sort. A
// word listed twice would keep its later place, since insert replaces the earlier value.
QHash<QString, int> ranksOf(const QStringList &ladder)
{
    QHash<QString, int> out;
    for (qsizetype i = 0; i < ladder.size(); ++i)
        out.insert(ladder[i], static_cast<int>(i));
    return out;
}

// Game id -> word -> rank. Yu-Gi-Oh's table is a ladder like the others, lowest rank first.
const QHash<QString, QHash<QString, int>> &ladders()
{
    // Built on the first call and only read afterwards. Words match exactly, case included: "mtg"
    // holds "rare" at rank 2, while "Rare" is not on that ladder.
    static const QHash<QString, QHash<QString, int>> all = {
        {u"mtg"_s, ranksOf({u"common"_s, u"uncommon"_s, u"rare"_s, u"mythic"_s})},
        {u"lorcana"_s,
            ranksOf({u"Common"_s, u"Uncommon"_s, u"Rare"_s, u"Super Rare"_s, u"Legendary"_s, u"Epic"_s, u"Enchanted"_s,
                u"Iconic"_s})},
        {u"onepiece"_s, ranksOf({u"C"_s, u"UC"_s, u"R"_s, u"SR"_s, u"L"_s, u"SEC"_s})},
        {u"gundam"_s,
            ranksOf({u"Common"_s, u"C+"_s, u"C++"_s, u"Uncommon"_s, u"U+"_s, u"Rare"_s, u"R+"_s, u"Legend Rare"_s,
                u"LR+"_s, u"LR++"_s})},
        {u"riftbound"_s, ranksOf({u"Common"_s, u"Uncommon"_s, u"Rare"_s, u"Epic"_s, u"Showcase"_s})},
        {u"dbzmasters"_s,
            ranksOf({u"Common"_s, u"Uncommon"_s, u"Rare"_s, u"Starter Rare"_s, u"Expansion Rare"_s, u"Super Rare"_s,
                u"Special Rare"_s, u"Secret Rare"_s, u"God Rare"_s})},
        {u"fusionworld"_s, ranksOf({u"Common"_s, u"Uncommon"_s, u"Rare"_s, u"Super Rare"_s, u"Secret Rare"_s})},
        {u"pokemon"_s,
            ranksOf({u"Common"_s, u"Uncommon"_s, u"Rare"_s, u"Rare Holo"_s, u"Rare Holo EX"_s, u"Rare Holo GX"_s,
                u"Rare Holo V"_s, u"Rare Holo VMAX"_s, u"Double Rare"_s, u"Rare Ultra"_s, u"Ultra Rare"_s,
                u"Illustration Rare"_s, u"Rare Secret"_s, u"Rare Rainbow"_s, u"Special Illustration Rare"_s,
                u"Hyper Rare"_s, u"Amazing Rare"_s})},
        {u"pokemonjp"_s,
            ranksOf({u"Common"_s, u"Uncommon"_s, u"Rare"_s, u"Holo Rare"_s, u"Double Rare"_s, u"Triple Rare"_s,
                u"Ultra Rare"_s, u"Art Rare"_s, u"Super Rare"_s, u"Special Art Rare"_s, u"Shiny Rare"_s,
                u"Shiny Secret Rare"_s, u"Hyper Rare"_s})},
        {u"yugioh"_s,
            ranksOf({u"Common"_s, u"Short Print"_s, u"Super Short Print"_s, u"Starfoil"_s, u"Starfoil Rare"_s,
                u"Shatterfoil Rare"_s, u"Mosaic Rare"_s, u"Rare"_s, u"Super Rare"_s, u"Ultra Rare"_s,
                u"Premium Gold Rare"_s, u"Gold Rare"_s, u"Gold Secret Rare"_s, u"Platinum Rare"_s,
                u"Platinum Secret Rare"_s, u"Prismatic Secret Rare"_s, u"Secret Rare"_s,
                u"Duel Terminal Normal Parallel Rare"_s, u"Duel Terminal Rare Parallel Rare"_s,
                u"Duel Terminal Super Parallel Rare"_s, u"Duel Terminal Ultra Parallel Rare"_s,
                u"Normal Parallel Rare"_s, u"Super Parallel Rare"_s, u"Ultra Parallel Rare"_s, u"Collector's Rare"_s,
                u"Quarter Century Secret Rare"_s, u"Ultimate Rare"_s, u"Starlight Rare"_s, u"Grand Master Rare"_s,
                u"Ghost Rare"_s, u"Ghost/Gold Rare"_s, u"Ultra Rare (Pharaoh's Rare)"_s, u"10000 Secret Rare"_s})},
    };
    return all;
}

// Compares the whole head, so "Foil" is a finish but "Starfoil", a rarity on the yugioh ladder, is
// not.
bool isFinishWord(const QString &head)
{
    static const QStringList words
        = {u"None"_s, u"Normal"_s, u"Standard"_s, u"Holofoil"_s, u"Reverse Holofoil"_s, u"Non-Foil"_s, u"Foil"_s};
    return words.contains(head);
}

// A Pokémon tells head outside the ladder still names a rarity when it holds one of these.
bool namesPokemonRarity(const QString &head)
{
    // Matched as case-sensitive fragments, so a head such as "Promo" counts as a rarity although
    // the ladder has no such word; it then ranks kOffLadderRank.
    static const QStringList parts = {u"Common"_s, u"Uncommon"_s, u"Rare"_s, u"Promo"_s, u"Secret"_s, u"Holo"_s,
        u"Illustration"_s, u"Hyper"_s, u"Amazing"_s, u"Shiny"_s, u"Radiant"_s, u"ACE"_s};
    for (const QString &part : parts) {
        if (head.contains(part, Qt::CaseSensitive))
            return true;
    }
    return false;
}

qint64 &generationSlot()
{
    static qint64 generation = 0;
    return generation;
}

}  // namespace

void setMagicRarityLookup(MagicRarityLookup lookup)
{
    lookupSlot() = std::move(lookup);
    // Moves even when the lookup is cleared or replaced by an equal one, because anything ordered
    // by the earlier answers can't tell the difference.
    ++generationSlot();
}
qint64 magicRarityGeneration()
{
    return generationSlot();
}
const MagicRarityLookup &magicRarityLookup()
{
    return lookupSlot();
}

std::optional<QString> binderRarity(
    const QString &game, const QString &tells, const QString &number, const QString &set)
{
    const auto &all = ladders();
    const auto ladder = all.constFind(game);
    if (ladder == all.constEnd())
        return std::nullopt;
    if (game == u"mtg"_s) {
        const MagicRarityLookup &lookup = lookupSlot();
        // Calling an empty std::function throws, so having no lookup has to be answered here as no
        // rarity.
        if (!lookup)
            return std::nullopt;
        std::optional<QString> word = lookup(set, number);
        // An empty word counts as none; passed on, it would rank 900 as an off-ladder word instead
        // of 1000 as unknown.
        if (!word || word->isEmpty())
            return std::nullopt;
        return word;
    }
    // The separator includes its spaces, and tells without one are all head. "Rare Holo · 4/102"
    // gives "Rare Holo", while "Foil" alone gives none.
    const qsizetype cut = tells.indexOf(u" · "_s);
    const QString head = (cut < 0 ? tells : tells.left(cut)).trimmed();
    if (head.isEmpty() || isFinishWord(head))
        return std::nullopt;
    // Only Pokémon heads are screened this way. In the other games any head that is not empty or a
    // finish word is kept, even when the ladder lacks it.
    if (game == u"pokemon"_s && !ladder->contains(head) && !namesPokemonRarity(head))
        return std::nullopt;
    return head;
}

int binderRarityRank(const QString &game, const std::optional<QString> &rarity)
{
    if (!rarity)
        return kUnknownRank;
    const auto &all = ladders();
    const auto ladder = all.constFind(game);
    if (ladder == all.constEnd())
        return kUnknownRank;
    // For "mtg", "mythic" gives 3 and a word off the ladder gives 900, so unlisted words sort
    // after every listed one and before the cards with no rarity at 1000.
    return ladder->value(*rarity, kOffLadderRank);
}

QString rarityShelfCaption(const QString &game, const std::optional<QString> &rarity)
{
    if (!rarity)
        return u"Unknown rarity"_s;
    // Only the caption changes, "mythic" to "Mythic". Ranking needs the word as binderRarity gave
    // it, so a caption must not be fed back into binderRarityRank.
    if (game == u"mtg"_s && !rarity->isEmpty())
        return rarity->left(1).toUpper() + rarity->mid(1);
    return *rarity;
}

}  // namespace tandrel::binder_rarity
