// Pack lanes: key shapes, narrowing of the candidate rows and the card of the one row left.
#include "app/binders/csv/csv_lanes.h"

#include "app/model/card/card_languages.h"
#include "app/model/card/finish_labels.h"
#include "app/model/card/model.h"

#include <QSet>

#include <cmath>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;
using nlohmann::ordered_json;

namespace {

// Rows shorter than this are passed over everywhere.
constexpr std::size_t kMinCells = 7;

// Seven cells cover the cell indexes read in this code (0 to 5), so a row that has passed this
// check can be indexed directly, as _markedRows does with cell 5.
bool usableRow(const ordered_json &row)
{
    return row.is_array() && row.size() >= kMinCells;
}

// A cell that is missing or not a string reads as an empty QString, so callers need only test
// isEmpty().
QString textCell(const ordered_json &row, std::size_t at)
{
    return row.is_array() && row.size() > at && row[at].is_string() ? QString::fromStdString(row[at].get<std::string>())
                                                                    : QString();
}

// The price cell as text: numbers are written as the pack holds them, for the identity only.
QString priceIdentityCell(const ordered_json &row)
{
    if (row.size() <= 4 || row[4].is_null())
        return {};
    // dump() keeps the JSON spelling of the number, so 25 and 25.0 give two different identities.
    return row[4].is_string() ? textCell(row, 4) : QString::fromStdString(row[4].dump());
}

// The row's id, or its name, label and price joined by "|" when it has no id.
QString rowIdent(const ordered_json &row)
{
    const QString id = textCell(row, 5);
    // With an id, the label and price play no part: rows of the same id under different keys count
    // as one.
    if (!id.isEmpty())
        return id;
    // A row named Pawmi, labelled Standard and priced 40 becomes "Pawmi|Standard|40".
    return textCell(row, 1) + u'|' + textCell(row, 0) + u'|' + priceIdentityCell(row);
}

// Cell 4 in cents when it is a finite number; none otherwise.
std::optional<double> centsOf(const ordered_json &row)
{
    if (!row.is_array() || row.size() <= 4 || !row[4].is_number())
        return std::nullopt;
    const double cents = row[4].get<double>();
    if (!std::isfinite(cents))
        return std::nullopt;
    return cents;
}

// Collects rows, each identity at most once, in the order met.
class RowCollector {
public:
    explicit RowCollector(QList<LaneRow> &into)
        : _into(into)
    {
        // Seeding from the rows already in the list lets rowsFor append to what directRows found
        // without repeating a row.
        for (const LaneRow &row : _into)
            _seen.insert(rowIdent(row.second));
    }

    void addKey(const JsonMap &pack, const QString &key)
    {
        const ordered_json rows = pack[key];
        if (!rows.is_array())
            return;
        for (const ordered_json &row : rows)
            add(key, row);
    }

    void add(const QString &key, const ordered_json &row)
    {
        if (!usableRow(row))
            return;
        const QString ident = rowIdent(row);
        // The first row of an identity wins and keeps its key. That key later decides the matched
        // text, set and number of the card, so the order in which keys are tried matters.
        if (_seen.contains(ident))
            return;
        _seen.insert(ident);
        _into.append({key, row});
    }

private:
    // Held by reference: the list must outlive the collector, and rows appended to it elsewhere
    // would be unknown to _seen.
    QList<LaneRow> &_into;
    QSet<QString> _seen;
};

model::PackRowsOf rowsOfPack(const JsonMap &pack)
{
    // The function refers to the pack and does not own it, so it must not be kept longer than the
    // pack.
    return [&pack](const QString &key) -> std::optional<ordered_json> {
        if (!pack.containsKey(key))
            return std::nullopt;
        return pack[key];
    };
}

// Keeps the rows that pass when at least one does.
void narrow(QList<LaneRow> &candidates, const std::function<bool(const ordered_json &row)> &keep)
{
    // When no row passes, the list stays as it was. A criterion that fits nothing therefore rules
    // nothing out, and a list with rows never becomes empty here.
    QList<LaneRow> kept;
    for (const LaneRow &candidate : candidates) {
        if (keep(candidate.second))
            kept.append(candidate);
    }
    if (!kept.isEmpty())
        candidates = std::move(kept);
}

// Called with the lane's `game`, which is a pack id, so "pokemonjp" has to stand beside "pokemon".
bool priceNeedsFoilLabel(const QString &packId)
{
    return packId == u"fab" || packId == u"gundam" || packId == u"pokemon" || packId == u"pokemonjp";
}

}  // namespace

PackCsvLane::PackCsvLane(
    QString game, std::shared_ptr<const JsonMap> pack, std::shared_ptr<const JsonMap> sharedRowPack)
    : game(std::move(game))
    , _pack(std::move(pack))
    , _sharedRowPack(std::move(sharedRowPack))
{
}

bool PackCsvLane::jp() const
{
    return game == u"pokemonjp";
}

QString PackCsvLane::packGame() const
{
    return card_languages::packGameOf(game);
}

QList<LaneRow> PackCsvLane::directRows(const QString &edition, const QString &number) const
{
    QList<LaneRow> found;
    if (!_pack)
        return found;
    RowCollector rows(found);
    const QString upperEdition = edition.toUpper();
    const QString upperNumber = number.toUpper();
    // The number is tried as given first and in upper case only if that differs, while the edition
    // is always in upper case.
    const auto both = [&](const QString &prefix) {
        rows.addKey(*_pack, prefix + number);
        if (upperNumber != number)
            rows.addKey(*_pack, prefix + upperNumber);
    };
    // For "sv1" and "1" the keys are "1", "SV1/1", "SV1-1" and "SV11", in that order. The bare
    // number ignores the edition, which is how a number already written as a full key, such as
    // "4/102", is found.
    both(QString());
    both(upperEdition + u'/');
    both(upperEdition + u'-');
    both(upperEdition);
    if (packGame() == u"yugioh") {
        static const QStringList regions
            = {u"EN"_s, u"PT"_s, u"FR"_s, u"DE"_s, u"IT"_s, u"SP"_s, u"JP"_s, u"KR"_s, u"AE"_s, u"EU"_s};
        // "lob" and "001" give "LOB-EN001", "LOB-PT001" and so on. These come after the plain
        // shapes, so a region row with the id of a base row already found is dropped.
        for (const QString &region : regions)
            rows.addKey(*_pack, upperEdition + u'-' + region + upperNumber);
    }
    return found;
}

void PackCsvLane::_buildPairKeys()
{
    QHash<QString, QStringList> index;
    const QString pg = packGame();
    if (_pack) {
        for (const QString &key : _pack->keys()) {
            if (!key.contains(u'/') || !model::packKeyIsPkmLegacy(pg, key))
                continue;
            const QString lead = key.section(u'/', 0, 0);
            const ordered_json rows = (*_pack)[key];
            if (!rows.is_array())
                continue;
            for (const ordered_json &row : rows) {
                if (!usableRow(row))
                    continue;
                // The set is worked out for each row, because rows under one key can belong to
                // different sets. A row of set BS under "4/102" is filed as "BS|4".
                const QString pair = model::packSetCn(pg, key, false, &row).set + u'|' + lead;
                QStringList &keys = index[pair];
                // Several rows of one set under the same key would otherwise list that key more
                // than once.
                if (!keys.contains(key))
                    keys.append(key);
            }
        }
    }
    // Assigned even when nothing was indexed: an empty index still counts as built, so the keys
    // are not scanned again.
    _pairKeys = std::move(index);
}

QList<LaneRow> PackCsvLane::rowsFor(const QString &edition, const QString &number)
{
    QList<LaneRow> found = directRows(edition, number);
    if (packGame() != u"pokemon" || jp() || !_pack)
        return found;
    if (!_pairKeys)
        _buildPairKeys();
    const QString upperEdition = edition.toUpper();
    // The number is looked up as given, without the upper-case attempt that directRows makes.
    const auto keys = _pairKeys->constFind(upperEdition + u'|' + number);
    if (keys == _pairKeys->cend())
        return found;
    RowCollector rows(found);
    for (const QString &key : *keys) {
        const ordered_json list = (*_pack)[key];
        if (!list.is_array())
            continue;
        for (const ordered_json &row : list) {
            // The index leads to a key, not to a row, so the set is checked again to leave out
            // rows of other sets under the same key.
            if (usableRow(row) && model::packSetCn(packGame(), key, false, &row).set == upperEdition)
                rows.add(key, row);
        }
    }
    return found;
}

QList<LaneRow> PackCsvLane::_markedRows(const QString &edition, const QString &number, const QString &mark) const
{
    QList<LaneRow> found;
    if (!_pack)
        return found;
    // Edition "mrd", mark "EN" and number "001" give the single key "MRD-EN001"; the mark is used
    // in the case it came in.
    const QString key = edition.toUpper() + u'-' + mark + number.toUpper();
    const ordered_json rows = (*_pack)[key];
    if (!rows.is_array())
        return found;
    RowCollector collect(found);
    const model::PackRowsOf rowsOf = rowsOfPack(*_pack);
    for (const ordered_json &row : rows) {
        if (!usableRow(row) || !row[5].is_string())
            continue;
        // Having the mark in the key is not enough: reprintMarkOf must give the same mark for the
        // row's id, or the row is left out.
        if (model::reprintMarkOf(packGame(), key, textCell(row, 5), rowsOf) == mark)
            collect.add(key, row);
    }
    return found;
}

std::optional<CardResult> PackCsvLane::resolve(const QString &number, const QString &finish, const QString &language,
    const QString &name, std::optional<double> priceUsd, const QString &id, const QString &edition, const QString &mark)
{
    // A given mark replaces the ordinary lookup. If no row carries it there is no answer, and the
    // unmarked keys are not tried.
    QList<LaneRow> candidates = mark.isEmpty() ? rowsFor(edition, number) : _markedRows(edition, number, mark);
    if (candidates.isEmpty())
        return std::nullopt;

    // The tests run in the order id, name, finish, price, each only while several rows remain. A
    // lone candidate is therefore answered without being compared with any of them.
    if (candidates.size() > 1 && !id.isEmpty())
        narrow(candidates, [&](const ordered_json &row) { return textCell(row, 5) == id; });
    if (candidates.size() > 1 && !name.isEmpty()) {
        const QString wanted = binder_io::_normName(name);
        narrow(candidates, [&](const ordered_json &row) { return binder_io::_normName(textCell(row, 1)) == wanted; });
    }
    if (candidates.size() > 1) {
        // Every finish other than "nonfoil" counts as foil, an empty one included.
        const bool foil = finish != u"nonfoil";
        narrow(candidates,
            [&](const ordered_json &row) { return finish_family::isFoilLabel(game, textCell(row, 0)) == foil; });
    }
    if (candidates.size() > 1 && priceUsd && std::isfinite(*priceUsd)) {
        // Rounding absorbs floating-point noise: 0.4000001 dollars becomes 40 cents. The fraction
        // of the row's own cents is cut off before the comparison.
        const double wantedCents = std::round(*priceUsd * 100);
        narrow(candidates, [&](const ordered_json &row) {
            const auto cents = centsOf(row);
            return cents && std::trunc(*cents) == wantedCents;
        });
    }
    // Since narrow never empties the list, this means that two or more rows are still possible.
    if (candidates.size() != 1)
        return std::nullopt;
    return _card(candidates.front().first, candidates.front().second, finish, language);
}

CardResult PackCsvLane::_card(
    const QString &key, const ordered_json &row, const QString &finish, const QString &language) const
{
    const QString pg = packGame();
    const bool sharesRow = card_languages::sharesEnglishRow(pg, language);
    const model::SetCn setCn = card_languages::packRowSetCn(game, key, row);
    QString tells = textCell(row, 0);
    if (tells.isEmpty())
        tells = u"Standard"_s;
    const QString img = textCell(row, 3);
    const QString rowId = textCell(row, 5);

    std::optional<double> cents;
    if (sharesRow) {
        if (_sharedRowPack) {
            // sameRowIn searches a JSON object, so the one key needed is wrapped in an object of
            // its own. If the pack or the row is not there, the price stays unset and the English
            // one is not used instead.
            const ordered_json held = {{key.toStdString(), (*_sharedRowPack)[key]}};
            if (const auto same = card_languages::sameRowIn(&held, key, row))
                cents = centsOf(*same);
        }
    } else {
        cents = centsOf(row);
    }
    if (cents && *cents == 0)
        cents.reset();
    // A foil copy matched to a row without a foil label would otherwise show the price of the
    // plain printing. The label cell is read again because `tells` may hold the "Standard"
    // default.
    if (cents && finish != u"nonfoil" && priceNeedsFoilLabel(game)
        && !finish_family::isFoilLabel(game, textCell(row, 0)))
        cents.reset();
    std::optional<QString> price;
    if (cents)
        price = QString::number(*cents / 100.0, 'f', 2);

    const QString lang = jp() || sharesRow ? u"ja"_s : u"en"_s;
    // The row came out of _pack, so the pointer is not null here. The mark is worked out for each
    // card, whether or not the caller asked for one.
    const QString mark = model::reprintMarkOf(pg, key, rowId, rowsOfPack(*_pack));
    return CardResult(textCell(row, 1), setCn.set, textCell(row, 2), setCn.cn, rowId, tells, pg + u':' + key,
        img.isEmpty() ? std::nullopt : std::optional<QString>(img), price, CardResult::defaultFinishes(), lang, mark);
}

namespace binder_io {

std::optional<PackCsvLane> csvLaneFor(const QString &game, const QString &language, const InstalledPacks &packs)
{
    if (game.isEmpty() || game == u"mtg")
        return std::nullopt;
    const QString code = language.isEmpty() ? u"en"_s : language;
    if (code != u"en" && !card_languages::cardLanguage(game, code))
        return std::nullopt;
    // The lane carries this pack id as its `game`, so a request for Japanese Pokémon gives a lane
    // named "pokemonjp".
    const QString packId = card_languages::ownKeysPackOf(game, code).value_or(game);
    const auto pack = packs.constFind(packId);
    if (pack == packs.cend())
        return std::nullopt;
    std::shared_ptr<const JsonMap> shared;
    if (const auto sharedId = card_languages::sharedRowPackOf(game, code)) {
        // Unlike the main pack, a shared pack that is not installed does not prevent the lane; its
        // cards just come without a price.
        const auto found = packs.constFind(*sharedId);
        if (found != packs.cend())
            shared = std::make_shared<const PackedCards>(found.value());
    }
    return PackCsvLane(packId, std::make_shared<const PackedCards>(pack.value()), shared);
}

QString _normName(const QString &text)
{
    return text.toLower().simplified();
}

}  // namespace binder_io

}  // namespace tandrel
