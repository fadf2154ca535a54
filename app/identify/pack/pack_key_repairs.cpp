// Pack key tests and repairs.
#include "app/identify/pack/pack_key_repairs.h"

#include "app/model/json/packed_map_view.h"
#include "app/model/json/weak_map_cache.h"
#include "app/model/profiles/game_profiles.h"
#include "app/model/profiles/game_profiles_pokemon.h"

#include <QRegularExpression>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::pack_key_repairs {
namespace {

bool hasRows(const JsonMap &pack, const QString &key)
{
    return game_profiles::packHolds(pack, key);
}

// Both "sv1:45:holo" and "sv1:45:normal" give "sv1:45", so variants of one card share a root. A
// malformed row gives an empty string, which must not be compared as a root, or two damaged rows
// would seem to be the same card.
QString rootOf(const ordered_json &row)
{
    if (!row.is_array() || row.size() < 6 || !row[5].is_string()) {
        return {};
    }
    const QString id = QString::fromStdString(row[5].get<std::string>());
    const QStringList parts = id.split(u':');
    return parts.mid(0, 2).join(u':');
}

}  // namespace

bool jpPackClaims(const QString &key)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    if (slash <= 0) {
        return false;
    }
    static const QRegularExpression kLetter(u"[A-Za-z]"_s);
    static const QRegularExpression kDigits(u"^\\d+$"_s);
    // A plain number pair such as "123/165" has no letter on the left and is refused here.
    if (!kLetter.match(QStringView(key).left(slash)).hasMatch()) {
        return false;
    }
    return kDigits.match(QStringView(key).mid(slash + 1)).hasMatch();
}

std::optional<QString> bareNumberTwin(const QString &game, const QString &key, const JsonMap &pack)
{
    if (game != u"riftbound"_s) {
        return std::nullopt;
    }
    // The greedy first group must end in a digit and exactly one lower-case letter may follow, so
    // "OGN/012a" gives "OGN/012" while "OGN/012ab" and "OGN/012A" do not match.
    static const QRegularExpression kLettered(u"^(.+/\\d+)[a-z]$"_s);
    const QRegularExpressionMatch m = kLettered.match(key);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString twin = m.captured(1);
    if (!hasRows(pack, twin)) {
        return std::nullopt;
    }
    return twin;
}

QStringList pokemonSetCodesFor(const std::shared_ptr<const JsonMap> &pack)
{
    const QStringList &loaded = game_profiles::pokemonPackCodes();
    // Without a map the loaded list is returned even when empty, which keeps a null pointer out of
    // the cache.
    if (!loaded.isEmpty() || !pack) {
        return loaded;
    }
    static WeakMapCache<JsonMap, QStringList> cache(u"pkm set codes"_s);
    if (const QStringList *known = cache.find(pack)) {
        return *known;
    }
    return cache.put(pack, game_profiles::pokemonSetCodesFrom(pack->keys()));
}

QStringList rowRootsOf(const JsonMap &pack, const QString &key)
{
    QStringList roots;
    const ordered_json rows = pack[key];
    if (!rows.is_array()) {
        return roots;
    }
    for (const ordered_json &row : rows) {
        QString root = rootOf(row);
        if (!root.isEmpty()) {
            roots.append(std::move(root));
        }
    }
    return roots;
}

// Two independent signs are needed: dropping one letter must reach exactly one known code, and the
// number pair in the text must lead to a row with the same root. For "SVIA/45" and the text
// "045/198", the rows of "SVI/45" and "45/198" share "sv1:45", so "SVI/45" is returned.
std::optional<QString> repairExtraCodeLetter(
    const QString &key, const QString &ocrText, const std::shared_ptr<const JsonMap> &pack)
{
    if (!pack) {
        return std::nullopt;
    }
    const qsizetype slash = key.indexOf(u'/');
    if (slash < 1) {
        return std::nullopt;
    }
    const QString set = key.left(slash);
    const QString number = key.mid(slash + 1);
    static const QRegularExpression kFourCapitals(u"^[A-Z]{4}$"_s);
    static const QRegularExpression kDigits(u"^\\d+$"_s);
    if (!kFourCapitals.match(set).hasMatch() || !kDigits.match(number).hasMatch()) {
        return std::nullopt;
    }
    const QStringList codes = pokemonSetCodesFor(pack);
    QStringList found;
    for (qsizetype i = 0; i < set.size(); ++i) {
        QString shorter = set;
        shorter.remove(i, 1);
        // A doubled letter yields the same shorter code twice, as "SVII" does for "SVI"; counting
        // it once keeps it from looking ambiguous below.
        if (!found.contains(shorter) && codes.contains(shorter)) {
            found.append(shorter);
        }
    }
    // "SVIX" can become both "SVI" and "SVX" when both are known, and nothing here can choose
    // between them.
    if (found.size() != 1) {
        return std::nullopt;
    }
    const QString candidate = found.front() + u'/' + number;
    if (!hasRows(*pack, candidate)) {
        return std::nullopt;
    }
    const std::optional<GameRead> pair = game_profiles::pokemonPairRead(ocrText);
    if (!pair) {
        return std::nullopt;
    }
    const ordered_json pairRows = (*pack)[pair->key()];
    if (!pairRows.is_array()) {
        return std::nullopt;
    }
    const QStringList roots = rowRootsOf(*pack, candidate);
    // One common root is enough, since the two keys may list different variants of the card.
    const QSet<QString> rootSet(roots.cbegin(), roots.cend());
    for (const ordered_json &row : pairRows) {
        const QString root = rootOf(row);
        if (!root.isEmpty() && rootSet.contains(root)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace tandrel::pack_key_repairs
