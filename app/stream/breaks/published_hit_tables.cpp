// The published hit tables' all-or-nothing parse and lookups, and the shipped pull-rate tables.
#include "app/stream/breaks/published_hit_tables.h"

#include "app/stream/server/stream_text.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Turns a JSON document into per-game rules and tier tables, and picks a product's hit table from
// those or from the numbers compiled in below. Parsing checks the whole document before handing
// anything out: tier tables are read first because a rule has to name one, and one bad entry
// rejects the lot. A lookup walks a game's rules in document order and builds its table from the
// first match. shippedHitTable chooses between the two sources; a game the document covers
// normally loses its compiled numbers entirely. A tier without a rate stays in the table but
// carries no number.
constexpr size_t kMaxPublishedTiers = 20;

// Needs a JSON string, because get throws on any other type; the callers here check the type
// first.
QString jsonText(const Json &v)
{
    return QString::fromStdString(v.get<std::string>());
}

bool isNonEmptyText(const Json &v)
{
    // The type test has to come first, since get_ref throws on a value that is not a string. A
    // text of blanks still passes.
    return v.is_string() && !v.get_ref<const std::string &>().empty();
}

// All or nothing: an empty array, or one entry that is empty or not a string, loses the whole
// list. Order and duplicates are kept.
std::optional<QStringList> nonEmptyTexts(const Json &v)
{
    if (!v.is_array() || v.empty())
        return std::nullopt;
    QStringList out;
    for (const Json &item : v) {
        if (!isNonEmptyText(item))
            return std::nullopt;
        out.append(jsonText(item));
    }
    return out;
}

// Accepts integers and decimals alike, but not zero: a tier with no known rate omits the member or
// sets it to null.
bool isRate(const Json &v)
{
    return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 0;
}

// Points into the document instead of copying, so the result is usable only while the document
// lives unchanged. An absent key gives nullptr, while a key holding null gives a pointer to a null
// value; callers tell the two apart.
const Json *memberOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QList<PublishedHitTables::Tier>> tiersOf(const Json &list)
{
    // A tier table holds 1 to 20 entries; 21 fail the parse.
    if (!list.is_array() || list.empty() || list.size() > kMaxPublishedTiers)
        return std::nullopt;
    QList<PublishedHitTables::Tier> tiers;
    for (const Json &item : list) {
        if (!item.is_object())
            return std::nullopt;
        const Json *name = memberOf(item, "name");
        const Json *groupsValue = memberOf(item, "groups");
        // Missing groups and malformed groups both end up as nullopt here, so the one check below
        // covers them.
        const std::optional<QStringList> groups = groupsValue ? nonEmptyTexts(*groupsValue) : std::nullopt;
        if (!name || !isNonEmptyText(*name) || !groups)
            return std::nullopt;
        PublishedHitTables::Tier tier {jsonText(*name), std::nullopt, *groups};
        // A null rate means the same as no rate, and the tier keeps nullopt. A rate that is
        // present but unusable fails the table.
        if (const Json *rate = memberOf(item, "perCase"); rate && !rate->is_null()) {
            if (!isRate(*rate))
                return std::nullopt;
            tier.perCase = rate->get<double>();
        }
        tiers.append(tier);
    }
    return tiers;
}

// Reads one rule against the finished tier tables, so that an unknown table name or tier name is
// caught at parse time and lookups need not handle it.
std::optional<PublishedHitTables::Rule> ruleOf(
    const Json &item, const QHash<QString, QList<PublishedHitTables::Tier>> &tables)
{
    if (!item.is_object())
        return std::nullopt;
    PublishedHitTables::Rule rule;
    // Counts the selectors present, not their entries: two names under "sets" count as one, while
    // "sets" together with "codePrefix" count as two and fail the rule.
    int selectors = 0;
    if (const Json *sets = memberOf(item, "sets")) {
        const auto names = nonEmptyTexts(*sets);
        if (!names)
            return std::nullopt;
        rule.sets = QSet<QString>(names->cbegin(), names->cend());
        ++selectors;
    }
    if (const Json *prefixes = memberOf(item, "setPrefix")) {
        const auto names = nonEmptyTexts(*prefixes);
        if (!names)
            return std::nullopt;
        rule.setPrefixes = *names;
        ++selectors;
    }
    if (const Json *code = memberOf(item, "codePrefix")) {
        if (!isNonEmptyText(*code))
            return std::nullopt;
        rule.codePrefix = jsonText(*code);
        ++selectors;
    }
    // With no selector the rule could never match, and with two it would match on either one.
    if (selectors != 1)
        return std::nullopt;
    const Json *table = memberOf(item, "tiers");
    if (!table || !table->is_string() || !tables.contains(jsonText(*table)))
        return std::nullopt;
    rule.tierTable = jsonText(*table);
    const Json *source = memberOf(item, "source");
    // Trimming is only for the blank check; the source is stored with its surrounding spaces, as
    // the document wrote it.
    if (!source || !source->is_string() || stream_text::trimmed(jsonText(*source)).isEmpty())
        return std::nullopt;
    rule.source = jsonText(*source);
    if (const Json *rates = memberOf(item, "perCase"); rates && !rates->is_null()) {
        if (!rates->is_object())
            return std::nullopt;
        // Indexing a const hash returns a value, and the const reference keeps that value alive
        // for the loop below.
        const QList<PublishedHitTables::Tier> &tiers = tables[rule.tierTable];
        for (auto it = rates->begin(); it != rates->end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            // An override has to name a tier of the chosen table. With tiers SEC and SP, an
            // override for "SR" fails the document instead of being dropped unnoticed.
            const bool known
                = std::any_of(tiers.cbegin(), tiers.cend(), [&name](const auto &t) { return t.name == name; });
            if (!known || !isRate(*it))
                return std::nullopt;
            rule.rateOverrides.insert(name, it->get<double>());
        }
    }
    const Json *countOnly = memberOf(item, "countOnly");
    // Only a literal true switches this on; a missing member or one of another type leaves the
    // rule with its rates.
    rule.countOnly = countOnly && countOnly->is_boolean() && countOnly->get<bool>();
    return rule;
}

}  // namespace

std::optional<PublishedHitTables> PublishedHitTables::parse(const Json &doc)
{
    if (!doc.is_object())
        return std::nullopt;
    const Json *schema = memberOf(doc, "schema");
    // Compared as a double, so 1 and 1.0 both pass; any other number is refused.
    if (!schema || !schema->is_number() || schema->get<double>() != 1.0)
        return std::nullopt;
    // The version is optional and its value is not kept, but a present one must be a number, so
    // null fails here.
    if (const Json *version = memberOf(doc, "version"); version && !version->is_number())
        return std::nullopt;
    const Json *exclude = memberOf(doc, "exclude");
    // The pattern is required and may not be empty, since an empty pattern matches every set name
    // and would exclude them all.
    if (!exclude || !isNonEmptyText(*exclude))
        return std::nullopt;
    PublishedHitTables out;
    out._exclude = QRegularExpression(jsonText(*exclude), QRegularExpression::CaseInsensitiveOption);
    if (!out._exclude.isValid())
        return std::nullopt;
    const Json *tiers = memberOf(doc, "tiers");
    const Json *games = memberOf(doc, "games");
    if (!tiers || !tiers->is_object() || !games || !games->is_object())
        return std::nullopt;
    // Must run before the games loop, which hands these tables to ruleOf.
    for (auto it = tiers->begin(); it != tiers->end(); ++it) {
        auto table = tiersOf(*it);
        if (!table)
            return std::nullopt;
        out._tierTables.insert(QString::fromStdString(it.key()), *table);
    }
    for (auto it = games->begin(); it != games->end(); ++it) {
        // An empty rule list is refused, so a game that coversGame accepts has at least one rule.
        if (!it->is_array() || it->empty())
            return std::nullopt;
        QList<Rule> rules;
        for (const Json &item : *it) {
            auto rule = ruleOf(item, out._tierTables);
            if (!rule)
                return std::nullopt;
            rules.append(*rule);
        }
        out._rules.insert(QString::fromStdString(it.key()), rules);
    }
    return out;
}

std::optional<HitTable> PublishedHitTables::tableFor(const QString &game, const QString &set, const QString &code) const
{
    // Exclusion beats every rule, even one that lists the set by its exact name. The pattern is
    // unanchored, so it may match anywhere in the name.
    if (_exclude.match(set).hasMatch())
        return std::nullopt;
    // The first match wins, so a narrow rule has to stand before a broad one in the document. An
    // unknown game yields an empty list and falls through to nullopt.
    for (const Rule &rule : _rules.value(game)) {
        // Unused selectors are empty. An empty set or list matches nothing, but every code starts
        // with an empty prefix, so codePrefix needs its own emptiness test.
        const bool matches = rule.sets.contains(set)
            || std::any_of(rule.setPrefixes.cbegin(), rule.setPrefixes.cend(),
                [&set](const QString &p) { return set.startsWith(p); })
            || (!rule.codePrefix.isEmpty() && code.startsWith(rule.codePrefix));
        if (!matches)
            continue;
        HitTable table;
        table.source = rule.source;
        for (const Tier &tier : _tierTables.value(rule.tierTable)) {
            std::optional<double> rate;
            // A count-only rule leaves every rate unset, ignoring overrides and tier defaults.
            // Otherwise the override wins: a tier at 2 per case with an override of 3 gets 3, and
            // a tier without one keeps its own rate.
            if (!rule.countOnly)
                rate = rule.rateOverrides.contains(tier.name) ? std::optional(rule.rateOverrides.value(tier.name))
                                                              : tier.perCase;
            table.tiers.append(HitTier {tier.name, rate, std::nullopt, tier.groups, 0, {}});
        }
        return table;
    }
    return std::nullopt;
}

bool PublishedHitTables::coversGame(const QString &game) const
{
    return _rules.contains(game);
}

// Stricter than tableFor: prefix rules on the set name do not count, and the code must equal
// codePrefix in full. The empty-code test is needed because rules without a code prefix hold an
// empty one, which an empty code would equal. The exclude pattern is not consulted.
bool PublishedHitTables::namesSet(const QString &game, const QString &set, const QString &code) const
{
    for (const Rule &rule : _rules.value(game)) {
        if (rule.sets.contains(set) || (!code.isEmpty() && code == rule.codePrefix))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- shipped tables

namespace hit_tables {

namespace {

using Rate = std::optional<double>;
constexpr Rate none = std::nullopt;

HitTier t(const QString &name, Rate perCase, QStringList groups)
{
    return HitTier {name, perCase, std::nullopt, std::move(groups), 0, {}};
}

// The parameters run alt art, epic, overnumbered, while the table lists Epic first: a call with
// (12, 36, 2) gives Epic 36 and Alt Art 12. Swapped arguments would compile without complaint.
QList<HitTier> riftboundTiers(Rate altArt, Rate epic, Rate overnumbered)
{
    return {t(u"Epic"_s, epic, {u"Epic"_s}), t(u"Alt Art"_s, altArt, {u"Showcase Alt Art"_s}),
        t(u"Overnumbered"_s, overnumbered, {u"Overnumbered"_s}), t(u"Signed Overnumbered"_s, none, {u"Signature"_s}),
        t(u"Spirit Forge"_s, none, {u"Showcase"_s}), t(u"Ultimate"_s, none, {u"Ultimate"_s}),
        t(u"Alt Art Rune"_s, none, {u"Showcase Rune"_s})};
}

// Only the first two tiers ever carry a rate; the others are listed so their cards are counted.
QList<HitTier> dbMastersTiers(Rate secret, Rate special)
{
    return {t(u"SCR"_s, secret, {u"Secret Rare"_s}),
        t(u"SPR"_s, special, {u"Special Rare"_s, u"Special Rare Signature"_s}), t(u"God Rare"_s, none, {u"God Rare"_s}),
        t(u"SLR"_s, none, {u"Special Leader Rare"_s}), t(u"Concept Rare"_s, none, {u"Concept Rare"_s}),
        t(u"Set special"_s, none,
            {u"Destruction Rare"_s, u"Infinite Saiyan Rare"_s, u"Noble Hero Rare"_s, u"Ignoble Villain Rare"_s,
                u"Reboot Leader Rare"_s, u"Iconic Attack Rare"_s, u"Feature Rare"_s, u"Dragon Ball Rare"_s,
                u"Son Gohan Rare"_s}),
        t(u"SR"_s, none, {u"Super Rare"_s})};
}

QList<HitTier> onePieceBooster()
{
    return {t(u"Leader Alt Art"_s, 4, {u"L Alt Art"_s}), t(u"SEC"_s, 5, {u"SEC"_s, u"SEC Alt Art"_s}),
        t(u"Alt Art"_s, 10, {u"SR Alt Art"_s, u"R Alt Art"_s, u"UC Alt Art"_s, u"C Alt Art"_s}),
        t(u"SP"_s, 2, {u"SP"_s}), t(u"Treasure Rare"_s, 1, {u"TR"_s, u"TR Alt Art"_s}),
        t(u"Manga"_s, none, {u"Manga"_s}), t(u"SR"_s, none, {u"SR"_s})};
}

// Works on its own copy, so the caller's list keeps its rates. Tiers, order and groups stay as
// they were.
QList<HitTier> withoutRates(QList<HitTier> tiers)
{
    for (HitTier &tier : tiers) {
        tier.perCase.reset();
        tier.perBox.reset();
    }
    return tiers;
}

// Each pair is the SCR rate, then the SPR rate, in the order dbMastersTiers takes them; none keeps
// that tier without a number. The static hash is built once, so references and iterators into it
// stay valid across calls.
const QHash<QString, std::pair<Rate, Rate>> &dbMastersRates()
{
    static const QHash<QString, std::pair<Rate, Rate>> rates {{u"Galactic Battle"_s, {none, 4}},
        {u"Union Force"_s, {1, 4}}, {u"Cross Worlds"_s, {1, 4}}, {u"Tournament of Power"_s, {1, 4}},
        {u"Colossal Warfare"_s, {2, 4}}, {u"World Martial Arts Tournament"_s, {4, 12}},
        {u"Miraculous Revival"_s, {1, 12}}, {u"Clash of Fates"_s, {4, 12}}, {u"Destroyer Kings"_s, {1, 12}},
        {u"Assault of the Saiyans"_s, {2, none}}, {u"Malicious Machinations"_s, {2, 12}},
        {u"Universal Onslaught"_s, {2, 12}}, {u"Rise of the Unison Warrior"_s, {2, 27}},
        {u"Rise of the Unison Warrior (2nd Edition)"_s, {2, 27}}, {u"Vermilion Bloodline"_s, {2, 27}},
        {u"Vermilion Bloodline (2nd Edition)"_s, {2, 27}}, {u"Vicious Rejuvenation"_s, {2, 27}}};
    return rates;
}

bool isDbMastersLaterSet(const QString &set)
{
    static const QSet<QString> later {u"Supreme Rivalry"_s, u"Saiyan Showdown"_s, u"Realm of the Gods"_s,
        u"Ultimate Squad"_s, u"Dawn of the Z-Legends"_s, u"Fighter's Ambition"_s, u"Power Absorbed"_s,
        u"Wild Resurgence"_s, u"Critical Blow"_s, u"Perfect Combination"_s, u"Beyond Generations"_s,
        u"Legend of the Dragon Balls"_s, u"Ultimate Advent"_s, u"History of Z"_s, u"Prismatic Clash"_s,
        u"Fearsome Rivals"_s, u"Three Glorious Fighters"_s, u"Impact Beyond Dimensions"_s, u"Cross Spirits"_s};
    return later.contains(set);
}

// Products whose compiled table holds even when the published tables cover their game, unless a
// published rule names the product itself.
bool shippedFirst(const QString &game, const QString &set, const QString &code)
{
    return (game == u"gundam"_s && set == u"Stardust Trails"_s)
        || (game == u"onepiece"_s && (code == u"EB05"_s || code == u"EB01"_s))
        || (game == u"dbzmasters"_s && isDbMastersLaterSet(set));
}

std::optional<HitTable> gundamTable(const QString &set, const QString &code)
{
    // The 96 is the note's 8 a box over 12 boxes.
    const QList<HitTier> early {t(u"LR"_s, 96, {u"Legend Rare"_s}), t(u"Alt Art"_s, none, {u"LR+"_s}),
        t(u"R+"_s, none, {u"R+"_s}), t(u"SP"_s, none, {u"SP"_s}), t(u"LR++"_s, none, {u"LR++"_s}),
        t(u"U+ / C+"_s, none, {u"U+"_s, u"C+"_s, u"C++"_s})};
    const HitTable earlyTable {
        early, u"LR from every source (~8 a box); the rest have no agreed number, so they only count."_s};
    // Sets with their own numbers are tested before the GD code prefix, which would otherwise give
    // them the early table. Here Alt Art takes in R+ as well as LR+, so one rate of 24 covers both
    // groups.
    if (set == u"Stardust Trails"_s) {
        return HitTable {
            {t(u"LR"_s, 96, {u"Legend Rare"_s}), t(u"Alt Art"_s, 24, {u"LR+"_s, u"R+"_s}), t(u"SP"_s, 2, {u"SP"_s}),
                t(u"LR++"_s, none, {u"LR++"_s}), t(u"Link Rare"_s, none, {u"Link Rare"_s})},
            u"Quel's numbers: GD05's per case, without the EX Resource; Alt Art counts LR+ and R+. Adjust to your product."_s};
    }
    if (set == u"Freedom Ascension"_s) {
        return HitTable {{t(u"LR"_s, 96, {u"Legend Rare"_s}), t(u"Alt Art"_s, 24, {u"LR+"_s}), t(u"SP"_s, 2, {u"SP"_s}),
                             t(u"EX Resource"_s, 1, {u"EX Resource"_s}), t(u"LR++"_s, none, {u"LR++"_s}),
                             t(u"Link Rare"_s, none, {u"Link Rare"_s})},
            u"Quel's numbers (GD05 per case)."_s};
    }
    if (set == u"Phantom Aria"_s) {
        return HitTable {{t(u"LR"_s, 96, {u"Legend Rare"_s}), t(u"Alt Art"_s, 12, {u"LR+"_s}),
                             t(u"R+"_s, 12, {u"R+"_s}), t(u"SP"_s, 3, {u"SP"_s}), t(u"C++ Resource"_s, 12, {u"C++"_s}),
                             t(u"LR++"_s, none, {u"LR++"_s}), t(u"U+ / C+"_s, none, {u"U+"_s, u"C+"_s})},
            u"Community estimate: Pellbrook, GD04 openings (8 boxes). Adjust to your product."_s};
    }
    // Listed by name so that they get this table even when the code is empty or does not start
    // with GD.
    if (set == u"Newtype Rising"_s || set == u"Dual Impact"_s || set == u"Steel Requiem"_s)
        return earlyTable;
    if (set == u"Eternal Nexus"_s) {
        return HitTable {{t(u"LR"_s, 72, {u"Legend Rare"_s}), t(u"Alt Art"_s, none, {u"LR+"_s}),
                             t(u"R+ / U+"_s, none, {u"R+"_s, u"U+"_s}), t(u"SP"_s, none, {u"SP"_s}),
                             t(u"LR++"_s, none, {u"LR++"_s})},
            u"Community estimate: Pellbrook, Eternal Nexus openings (~6 boxes)."_s};
    }
    if (code.startsWith(u"GD"_s))
        return earlyTable;
    return std::nullopt;
}

std::optional<HitTable> onePieceTable(const QString &set, const QString &code)
{
    // Both code tests must precede the set-name test below: a set called "Extra Booster ..." with
    // code EB05 would otherwise lose its rates.
    if (code == u"EB05"_s) {
        return HitTable {
            {t(u"SR"_s, 60, {u"SR"_s}),
                t(u"Alt Art"_s, 29, {u"SR Alt Art"_s, u"R Alt Art"_s, u"UC Alt Art"_s, u"C Alt Art"_s}),
                t(u"SEC"_s, 8.5, {u"SEC"_s, u"SEC Alt Art"_s}), t(u"Leader Alt Art"_s, 8.5, {u"L Alt Art"_s}),
                t(u"SP"_s, 3, {u"SP"_s}), t(u"Manga"_s, none, {u"Manga"_s})},
            u"Quel's estimates for EB05 (12-box case). Adjust to your product."_s};
    }
    if (code == u"EB01"_s) {
        // Midpoints of the note's ranges over 12 boxes: 4 to 6 a box gives 48 to 72, so 60, and
        // 0.5 to 1 a box gives 6 to 12, so 9.
        return HitTable {{t(u"SR"_s, 60, {u"SR"_s}), t(u"Leader Alt Art"_s, 9, {u"L Alt Art"_s}),
                             t(u"SEC"_s, none, {u"SEC"_s, u"SEC Alt Art"_s}),
                             t(u"Alt Art"_s, none, {u"SR Alt Art"_s, u"R Alt Art"_s, u"UC Alt Art"_s, u"C Alt Art"_s}),
                             t(u"SP"_s, none, {u"SP"_s}), t(u"Treasure Rare"_s, none, {u"TR"_s, u"TR Alt Art"_s}),
                             t(u"Manga"_s, none, {u"Manga"_s})},
            u"Community estimate (Ostrel Vane, Japanese openings): SR 4-6 and Leader Alt Art 0.5-1 a box, 12-box case. Adjust to your product."_s};
    }
    if (set.startsWith(u"Premium Booster"_s) || set.startsWith(u"Extra Booster"_s))
        return HitTable {
            withoutRates(onePieceBooster()), u"No published numbers for this product: the tiers only count."_s};
    if (code.startsWith(u"OP"_s))
        return HitTable {
            onePieceBooster(), u"Community estimate: Pellbrook case mapping (OP17, 3 cases). Adjust to your set."_s};
    return std::nullopt;
}

std::optional<HitTable> dbMastersTable(const QString &set, const QString &code)
{
    // Exact set names come first, then the later sets at 2 SCR a case, then any other BT code with
    // no rates at all. Reversing the order would strip the rates from sets that have BT codes.
    const auto rates = dbMastersRates().constFind(set);
    if (rates != dbMastersRates().constEnd())
        return HitTable {dbMastersTiers(rates->first, rates->second),
            u"Community seeding list (marlowfen): SCR and SPR per case."_s};
    if (isDbMastersLaterSet(set)) {
        return HitTable {dbMastersTiers(2, none),
            u"Community estimate (Fennick Wire): two Secret Rares a 12-box case; God Rare about 1 in 2-4 cases. Adjust to your product."_s};
    }
    if (code.startsWith(u"BT"_s))
        return HitTable {dbMastersTiers(none, none), u"No published numbers for this set: the tiers only count."_s};
    return std::nullopt;
}

std::optional<HitTable> riftboundTable(const QString &set, const QString &code)
{
    if (set == u"Origins"_s) {
        // The three rates agree on a case of 6 boxes: 2 alt arts a box make 12, one Overnumbered
        // per 3 boxes makes 2, and 36 Epics at 1 in 4 packs take 144 packs.
        return HitTable {riftboundTiers(12, 36, 2),
            u"Riot's own Origins rates: Epic ~1 in 4 packs, alt art ~2 a box, Overnumbered ~1 per 3 boxes. Averages: hits land at random."_s};
    }
    if (set == u"Spiritforged"_s) {
        return HitTable {riftboundTiers(12, 36, none),
            u"No Spiritforged source: Riot's Origins rates for Epic and alt art (same pack). Averages: hits land at random."_s};
    }
    if (set == u"Unleashed"_s || set == u"Vendetta"_s) {
        return HitTable {riftboundTiers(13, 39, none),
            u"Community estimate: Pellbrook (Unleashed openings and case; Vendetta case map). Averages: hits land at random."_s};
    }
    // The one set here that is also known by its code, so it is found under another set name too.
    // There is no general code fallback, and other sets get nullopt.
    if (set == u"Radiance"_s || code == u"RAD"_s) {
        return HitTable {riftboundTiers(14, 42, none),
            u"Community estimate: Pellbrook, Radiance openings (330 packs, one sealed case; some promotional boxes, so it may run warm). Averages: hits land at random."_s};
    }
    return std::nullopt;
}

}  // namespace

// Narrower than shippedFirst: EB01 and the later sets are left out. The answer depends on the
// product alone, not on which source supplied its table.
bool keepsEveryTier(const QString &game, const QString &set, const QString &code)
{
    return (game == u"gundam"_s && set == u"Stardust Trails"_s) || (game == u"onepiece"_s && code == u"EB05"_s);
}

std::optional<HitTable> shippedHitTable(
    const QString &game, const QString &set, const QString &code, const PublishedHitTables *published)
{
    // For a shipped-first product, a rule that merely matches by set prefix does not displace the
    // compiled table. Once a rule names it, the published answer is final, even when the exclude
    // pattern turns it into nullopt.
    if (shippedFirst(game, set, code)) {
        if (published && published->namesSet(game, set, code) && published->coversGame(game))
            return published->tableFor(game, set, code);
    } else if (published && published->coversGame(game)) {
        // Returned even when it is nullopt: in a covered game, a set without a rule gets no table
        // instead of falling back to the compiled one.
        return published->tableFor(game, set, code);
    }
    // Filters the compiled tables only, as published answers have already returned. It matches
    // anywhere in the set name, so a promo set is refused even if its code would fit a booster.
    static const QRegularExpression notACase(
        u"Starter Deck|Promo|Release Event|Pre-Release|Reprints|Oversized|Collector|Revision|Tournament and|Judge|Deck Build Box|Edition Beta|Manga Booster|Story Booster|Energy Markers|Theme Selection"_s,
        QRegularExpression::CaseInsensitiveOption);
    if (notACase.match(set).hasMatch())
        return std::nullopt;
    if (game == u"gundam"_s)
        return gundamTable(set, code);
    if (game == u"onepiece"_s)
        return onePieceTable(set, code);
    if (game == u"fusionworld"_s) {
        if (!code.startsWith(u"FB"_s))
            return std::nullopt;
        return HitTable {{t(u"SR"_s, 66, {u"Super Rare"_s}), t(u"SR Alt Art"_s, 18, {u"Super Rare Alt Art"_s}),
                             t(u"SCR"_s, 8, {u"Secret Rare"_s}), t(u"SCR Alt Art"_s, none, {u"Secret Rare Alt Art"_s}),
                             t(u"God Rare"_s, none, {u"Secret Rare Super Alt Art"_s}),
                             t(u"Leader Alt Art"_s, none, {u"Leader Alt Art"_s})},
            u"Community estimate: Pellbrook, FB10 openings (~120 packs). Adjust to your set."_s};
    }
    if (game == u"dbzmasters"_s)
        return dbMastersTable(set, code);
    if (game == u"riftbound"_s)
        return riftboundTable(set, code);
    // Games without compiled tables end here.
    return std::nullopt;
}

}  // namespace hit_tables

}  // namespace tandrel
