/*
 * Stores what a resolver is built with and provides three static helpers: one reads a rarity
 * badge, one shapes an ask and one reorders candidates. They use no resolver state, so callers
 * need no instance. Of their arguments only floatFirst changes one, the candidate vector.
 */
#include "app/identify/pack/pack_resolver.h"

#include "app/model/profiles/game_profiles.h"

namespace tandrel {

PackCandidateResolver::PackCandidateResolver(QSet<QString> disabledLanes, ReadClues readClues, QString heldTitle,
    std::shared_ptr<const JsonMap> companionPack, std::shared_ptr<const PackNameIndex> nameIndex, PackClues packClues,
    AskText askText)
    : _disabledLanes(std::move(disabledLanes))
    , _readClues(std::move(readClues))
    , _heldTitle(std::move(heldTitle))
    , _companionPack(std::move(companionPack))
    , _nameIndex(std::move(nameIndex))
    , _packClues(std::move(packClues))
    , _askText(std::move(askText))
{
}

std::optional<QString> PackCandidateResolver::rowBadge(const QString &game, const nlohmann::ordered_json &row)
{
    // The order matters: row[0] may be read only once the row is known to be a non-empty list, and
    // get<std::string>() throws on a cell that is not text.
    if (!row.is_array() || row.empty() || !row[0].is_string())
        return std::nullopt;
    return game_profiles::printedRarityOf(game, QString::fromStdString(row[0].get<std::string>()));
}

CardResult PackCandidateResolver::askResult(const QString &pickId, const QString &game, const QString &key,
    const std::vector<CardResult> &offered, const AskText &askText)
{
    const int count = int(offered.size());
    const QString tells = askText ? askText(count) : QString();
    // front() needs at least one element, so an empty offer yields blank card facts yet keeps the
    // pick id, chip text and matched key.
    if (offered.empty())
        return CardResult(
            QString(), QString(), QString(), QString(), pickId, tells, game + u':' + key, std::nullopt, std::nullopt);
    const CardResult &first = offered.front();
    return CardResult(first.name(), first.set(), first.setName(), first.cn(), pickId, tells, game + u':' + key,
        first.img(), std::nullopt);
}

bool PackCandidateResolver::floatFirst(std::vector<CardResult> &candidates, const std::function<bool(qsizetype)> &test)
{
    std::vector<CardResult> passing;
    std::vector<CardResult> others;
    for (qsizetype i = 0; i < qsizetype(candidates.size()); ++i)
        (test(i) ? passing : others).push_back(candidates[std::size_t(i)]);
    // Both groups hold copies, so leaving here keeps the candidates as they were.
    if (passing.empty() || others.empty())
        return false;
    passing.insert(passing.end(), others.begin(), others.end());
    candidates = std::move(passing);
    return true;
}

}  // namespace tandrel
