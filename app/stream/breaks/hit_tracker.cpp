// The hit tracker: groups, counting, expectations, its JSON forms and its file.
#include "app/stream/breaks/hit_tracker.h"

#include "app/stream/server/stream_files.h"
#include "app/stream/server/stream_text.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// Counts opened cards into tiers and compares the counts with what the opened boxes or cases
// should hold. A card passes through hitGroupOf, then tierFor, and addCard raises the tier it
// lands in; bump corrects by hand. The expected numbers are not stored but worked out from the
// rates, the unit and the count whenever a view is built. toJson and fromJson carry the saved
// state, while controlJson and stageJson add the derived numbers for display. Reading replaces bad
// optional values with defaults and gives up only when no tier is left.
Json textList(const QStringList &texts)
{
    Json out = Json::array();
    for (const QString &t : texts)
        out.push_back(t.toStdString());
    return out;
}

// A missing value or one that is not a list gives an empty list, and an item that is not text is
// skipped without losing the others.
QStringList textsOf(const Json *value)
{
    QStringList out;
    if (!value || !value->is_array())
        return out;
    for (const Json &item : *value) {
        if (const auto t = stream_json::text(&item))
            out.append(*t);
    }
    return out;
}

// Zero is accepted here, but expected() gives no expectation for it. Negative, non-finite and
// non-numeric values count as no rate.
std::optional<double> rateOf(const Json *value)
{
    if (!value || !stream_json::finite(*value))
        return std::nullopt;
    const double rate = value->get<double>();
    return rate >= 0 ? std::optional(rate) : std::nullopt;
}

// Null keeps "no expectation" apart from an expected number of "0".
Json numberTextOr(const std::optional<double> &value)
{
    return value ? Json(hitNumberText(*value).toStdString()) : Json(nullptr);
}

}  // namespace

// expected() multiplies or divides by this to turn a box rate into a case rate or back.
int boxesPerCaseOf(const QString &game)
{
    return game == u"riftbound"_s ? 6 : 12;
}

QString hitNumberText(double value)
{
    const double whole = std::round(value);
    // The small tolerance hides floating-point noise, so a product such as 2.9999999999 shows as
    // "3".
    if (std::abs(value - whole) < 1e-9)
        return QString::number(static_cast<long long>(whole));
    // Values from 1 up get one decimal and smaller ones two, because a rate like 0.25 would lose
    // too much with one: 8.54 gives "8.5", 0.25 gives "0.25".
    return QString::number(value, 'f', std::abs(value) >= 1 ? 1 : 2);
}

// The first matching rule decides, so the order of the tests is part of the result. Tiers find
// cards by these exact names, so a changed name here stops saved tables from matching.
QString hitGroupOf(const HitSourceCard &card)
{
    static const QRegularExpression rune(u"^R\\d\\da$"_s);
    // The word boundaries keep "SP" from matching inside a longer word such as "SPECIAL".
    static const QRegularExpression sp(u"\\bSP\\b"_s);
    // Splitting an empty label still gives one empty part, so front() is valid and the group
    // becomes "Standard".
    const QStringList parts = card.label.split(u" · "_s);
    QString first = stream_text::trimmed(parts.front());
    if (first.isEmpty())
        first = u"Standard"_s;
    const QStringList remaining = parts.mid(1);
    // The later parts are kept in two forms: joined for searches inside the text, and as a set for
    // tests on a whole part.
    const QString rest = remaining.join(u' ');
    QSet<QString> trimmedParts;
    for (const QString &part : remaining)
        trimmedParts.insert(stream_text::trimmed(part));
    // Showcase cards are settled entirely in this block and never reach the SP or alternate-art
    // rules below.
    if (first == u"Showcase"_s) {
        // With several of these words on one card, the earliest in this list wins.
        for (const char16_t *word : {u"Signature", u"Overnumbered", u"Ultimate"}) {
            if (trimmedParts.contains(QString::fromUtf16(word)))
                return QString::fromUtf16(word);
        }
        if (trimmedParts.contains(u"Alternate Art"_s))
            return u"Showcase Alt Art"_s;
        const bool runePart = std::any_of(
            trimmedParts.cbegin(), trimmedParts.cend(), [](const QString &p) { return rune.match(p).hasMatch(); });
        // A rune is known by a part such as "R01" or "R01a", or by a part "A" when the card's name
        // ends in " Rune". The "A" alone would not be enough.
        if (runePart || (trimmedParts.contains(u"A"_s) && card.name.endsWith(u" Rune"_s)))
            return u"Showcase Rune"_s;
        return u"Showcase"_s;
    }
    if (card.type == u"EX Resource"_s)
        return u"EX Resource"_s;
    if (sp.match(card.name).hasMatch() || trimmedParts.contains(u"SP"_s))
        return u"SP"_s;
    if (card.name.contains(u"Link Rare"_s))
        return u"Link Rare"_s;
    if (card.name.contains(u"Manga"_s) || rest.contains(u"Manga"_s))
        return u"Manga"_s;
    // This has to come before the next test, since "Super Alternate Art" contains "Alternate Art"
    // and would end up in the plain group.
    if (card.name.contains(u"Super Alternate Art"_s))
        return first + u" Super Alt Art"_s;
    // The first part stays in the name, so "SR · Alt Art" becomes "SR Alt Art" and is counted
    // apart from plain "SR". The label search covers just the parts after the first.
    if (rest.contains(u"Alt-Art"_s) || rest.contains(u"Alt Art"_s) || rest.contains(u"Parallel"_s)
        || card.name.contains(u"Alternate Art"_s))
        return first + u" Alt Art"_s;
    return first;
}

// The groups with the fewest cards come first, so a starter table begins with the rarest: counts
// of 40, 1 and 2 come out as 1, 2, 40.
QList<std::pair<QString, int>> hitGroupsOf(const QList<HitSourceCard> &cards)
{
    QMap<QString, int> counts;
    for (const HitSourceCard &card : cards)
        ++counts[hitGroupOf(card)];
    QList<std::pair<QString, int>> out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        out.append({it.key(), it.value()});
    // The map walks names in code-unit order; a stable sort by count keeps it among equal counts.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return out;
}

// ---------------------------------------------------------------- tiers

Json HitTier::toJson() const
{
    Json out = Json::object();
    out["name"] = name.toStdString();
    // A missing rate is left out rather than written as null; fromJson reads both as no rate.
    if (perCase)
        out["perCase"] = *perCase;
    if (perBox)
        out["perBox"] = *perBox;
    out["groups"] = textList(groups);
    out["found"] = found;
    out["hits"] = textList(hits);
    return out;
}

std::optional<HitTier> HitTier::fromJson(const Json &value)
{
    // The name is the one field a tier can't do without; everything else has a fallback.
    const std::optional<QString> name = stream_json::text(stream_json::member(value, "name"));
    if (!value.is_object() || !name)
        return std::nullopt;
    HitTier tier;
    tier.name = stream_text::cut(stream_text::trimmed(*name), kNameLength);
    tier.perCase = rateOf(stream_json::member(value, "perCase"));
    tier.perBox = rateOf(stream_json::member(value, "perBox"));
    tier.groups = textsOf(stream_json::member(value, "groups"));
    tier.hits = textsOf(stream_json::member(value, "hits"));
    const std::optional<int> found = stream_json::integer(stream_json::member(value, "found"));
    // A missing or negative count starts at 0.
    tier.found = found && *found >= 0 ? *found : 0;
    return tier;
}

// Name, rates and groups stay. Presets and reset() rely on this to reuse a table without its old
// counts.
HitTier HitTier::fresh() const
{
    HitTier copy = *this;
    copy.found = 0;
    copy.hits.clear();
    return copy;
}

// ---------------------------------------------------------------- tracker

std::optional<int> HitTracker::tierFor(const QString &group) const
{
    // If two tiers list the same group, the earlier one gets the card, so the order of the tiers
    // matters.
    for (qsizetype i = 0; i < tiers.size(); ++i) {
        if (tiers[i].groups.contains(group))
            return int(i);
    }
    return std::nullopt;
}

// Returns the index of the tier that was raised. With no value nothing has changed, neither the
// counts nor the last hit.
std::optional<int> HitTracker::addCard(const HitSourceCard &card)
{
    if (!counting)
        return std::nullopt;
    // A card is refused only when both sets are known and differ; if either is empty, the card is
    // counted.
    if (!set.isEmpty() && !card.set.isEmpty() && card.set != set)
        return std::nullopt;
    const std::optional<int> index = tierFor(hitGroupOf(card));
    if (!index)
        return std::nullopt;
    HitTier &tier = tiers[*index];
    ++tier.found;
    tier.hits.append(card.name);
    // The oldest names go first. The found count is not tied to this list and keeps rising past
    // its length.
    while (tier.hits.size() > HitTier::kMaxHits)
        tier.hits.removeFirst();
    last = card.name + u" · "_s + tier.name;
    return index;
}

bool HitTracker::bump(int index, int delta)
{
    if (index < 0 || index >= tiers.size())
        return false;
    HitTier &tier = tiers[index];
    // The sum is made in a wider type, so a large delta can't overflow before the clamp. A count
    // of 2 with a delta of -5 ends at 0.
    const long long next = static_cast<long long>(tier.found) + delta;
    tier.found = static_cast<int>(std::clamp<long long>(next, 0, kMaxFound));
    // A decrease takes away one name, the newest, whatever its size, and an increase adds none
    // because no card is known.
    if (delta < 0 && !tier.hits.isEmpty())
        tier.hits.removeLast();
    return true;
}

// The table itself, the set, the unit and the count stay as they are.
void HitTracker::reset()
{
    for (HitTier &tier : tiers)
        tier = tier.fresh();
    last.reset();
}

// The rate for the chosen unit is preferred, and the other is converted only if that one is
// missing. For riftbound by case, 0.5 per box and a count of 2 give 0.5 × 6 × 2 = 6. For a game
// with 12 boxes, 36 per case counted by box gives 3 for each box.
std::optional<double> HitTracker::expected(const HitTier &tier) const
{
    const double boxes = boxesPerCaseOf(game);
    std::optional<double> rate;
    if (byCase)
        rate = tier.perCase ? tier.perCase : tier.perBox ? std::optional(*tier.perBox * boxes) : std::nullopt;
    else
        rate = tier.perBox ? tier.perBox : tier.perCase ? std::optional(*tier.perCase / boxes) : std::nullopt;
    // A rate of zero gives no expectation, which also keeps stageJson from dividing by it.
    if (!rate || !(*rate > 0))
        return std::nullopt;
    return *rate * count;
}

QString HitTracker::unitWord() const
{
    if (byCase)
        return count == 1 ? u"case"_s : u"cases"_s;
    return count == 1 ? u"box"_s : u"boxes"_s;
}

Json HitTracker::toJson() const
{
    Json out = Json::object();
    out["game"] = game.toStdString();
    out["set"] = set.toStdString();
    out["case"] = byCase;
    out["count"] = count;
    out["counting"] = counting;
    if (last)
        out["last"] = last->toStdString();
    Json list = Json::array();
    for (const HitTier &tier : tiers)
        list.push_back(tier.toJson());
    out["tiers"] = std::move(list);
    return out;
}

std::optional<HitTracker> HitTracker::fromJson(const Json &value)
{
    const Json *list = stream_json::member(value, "tiers");
    if (!list || !list->is_array())
        return std::nullopt;
    HitTracker t;
    // The limit counts list positions, so an unreadable entry within the first kMaxTiers takes a
    // place.
    for (size_t i = 0; i < list->size() && i < size_t(kMaxTiers); ++i) {
        if (auto tier = HitTier::fromJson((*list)[i]))
            t.tiers.append(std::move(*tier));
    }
    // A tracker without tiers could count nothing, so it is treated as no tracker.
    if (t.tiers.isEmpty())
        return std::nullopt;
    t.game = stream_json::text(stream_json::member(value, "game")).value_or(QString());
    t.set = stream_json::text(stream_json::member(value, "set")).value_or(QString());
    // Only a real false switches these off; a missing value or another type leaves them on.
    const auto onUnlessFalse = [&value](const char *key) {
        const Json *v = stream_json::member(value, key);
        return !(v && v->is_boolean() && !v->get<bool>());
    };
    t.byCase = onUnlessFalse("case");
    t.counting = onUnlessFalse("counting");
    const std::optional<int> count = stream_json::integer(stream_json::member(value, "count"));
    // A count out of range falls back to 1 and is not moved to the nearest limit.
    t.count = count && *count >= 1 && *count <= kMaxCount ? *count : 1;
    t.last = stream_json::text(stream_json::member(value, "last"));
    return t;
}

Json HitTracker::controlJson() const
{
    Json out = Json::object();
    out["on"] = true;
    const Json file = toJson();
    // The saved fields are copied in whole, so a field added to toJson appears here as well.
    for (auto it = file.begin(); it != file.end(); ++it)
        out[it.key()] = *it;
    out["unit"] = unitWord().toStdString();
    // Rows match the copied "tiers" by position, so both must be built in the same order and none
    // may be skipped.
    Json rows = Json::array();
    for (const HitTier &tier : tiers) {
        const std::optional<double> e = expected(tier);
        Json row = Json::object();
        row["expected"] = numberTextOr(e);
        // More hits than expected leave 0, not a negative number: 8 found of 6 expected gives "0".
        row["left"] = numberTextOr(e ? std::optional(std::max(0.0, *e - tier.found)) : std::nullopt);
        rows.push_back(std::move(row));
    }
    out["rows"] = std::move(rows);
    return out;
}

// Unlike controlJson, this leaves out the game, the groups and the list of hit names, and puts
// each tier's numbers beside its name.
Json HitTracker::stageJson() const
{
    Json out = Json::object();
    out["on"] = true;
    out["title"] = (set.isEmpty() ? u"Hit tracker"_s : set).toStdString();
    // The count is part of the text here, as in "2 cases", while controlJson gives the bare word.
    out["unit"] = (QString::number(count) + u' ' + unitWord()).toStdString();
    // Written as null when nothing was hit yet, whereas toJson leaves the field out.
    out["last"] = last ? Json(last->toStdString()) : Json(nullptr);
    Json list = Json::array();
    for (const HitTier &tier : tiers) {
        const std::optional<double> e = expected(tier);
        Json row = Json::object();
        row["name"] = tier.name.toStdString();
        row["found"] = tier.found;
        row["expected"] = numberTextOr(e);
        row["left"] = numberTextOr(e ? std::optional(std::max(0.0, *e - tier.found)) : std::nullopt);
        // The share runs from 0 to 1: 3 found of 12 expected gives 0.25, and anything past the
        // expected number stays at 1.
        row["share"] = e ? Json(std::clamp(tier.found / *e, 0.0, 1.0)) : Json(nullptr);
        list.push_back(std::move(row));
    }
    out["tiers"] = std::move(list);
    return out;
}

// ---------------------------------------------------------------- file

namespace hit_tracker {

QString hitTrackerFile(const QString &dataDir)
{
    return stream_files::carddataFile(dataDir, u"hit_tracker.json"_s);
}

std::optional<HitTracker> readHitTracker(const QString &dataDir)
{
    return stream_files::readRecord<HitTracker>(hitTrackerFile(dataDir), u"no tracker"_s);
}

void writeHitTracker(const QString &dataDir, const HitTracker *tracker)
{
    stream_files::writeRecord(hitTrackerFile(dataDir), tracker);
}

}  // namespace hit_tracker

}  // namespace tandrel
