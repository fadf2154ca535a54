// The rules of a binder's add page: the cached index and its key, the pinned documents, the ranked and
// capped results, the row facts and the row a found card opens on.
#include "app/search/binder_add_index.h"

#include "app/model/card/model.h"
#include "app/model/json/packed_map_view.h"
#include "app/model/profiles/game_profiles.h"

#include <QSet>

#include <stdexcept>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Tests each hook for being set, without calling it, and throws at the first empty one in the
// order listed. `livePrice` is left out because `candidateRow` copes without it.
void BinderAddData::require() const
{
    const std::pair<bool, const char *> members[] = {
        {bool(magicCheck), "magicCheck"},
        {bool(ensurePrintings), "ensurePrintings"},
        {bool(printingsGeneration), "printingsGeneration"},
        {bool(magicNames), "magicNames"},
        {bool(magicPrintings), "magicPrintings"},
        {bool(namesOfSetCn), "namesOfSetCn"},
        {bool(ensureInstalled), "ensureInstalled"},
        {bool(packOf), "packOf"},
        {bool(installStamp), "installStamp"},
        {bool(packPrintings), "packPrintings"},
    };
    for (const auto &[present, name] : members) {
        if (!present)
            throw std::invalid_argument(std::string("the add page needs the card data's ") + name);
    }
}

namespace binder_add {

namespace {

// Checks the shape before reading, so a row that is no array, is too short or holds something
// other than text at `at` gives none instead of a JSON exception.
std::optional<QString> textAt(const ordered_json &row, size_t at)
{
    if (!row.is_array() || row.size() <= at || !row[at].is_string())
        return std::nullopt;
    return QString::fromStdString(row[at].get<std::string>());
}

}  // namespace

QString indexKey(const QString &game, qint64 printingsGeneration, const QString &installStamp)
{
    // Magic ignores the stamp: generation 7 gives "mtg|g7". A pack game ignores the generation,
    // and its "0" without a stamp changes to the real stamp once a pack is there.
    if (game == u"mtg"_s)
        return u"mtg|g"_s + QString::number(printingsGeneration);
    return game + u'|' + (installStamp.isEmpty() ? u"0"_s : installStamp);
}

bool packMissing(const QString &game, bool hasPack)
{
    if (hasPack)
        return false;
    for (const GameProfile &profile : kGameProfiles) {
        if (profile.id == game)
            return true;
    }
    return false;
}

IndexSlot &indexSlot()
{
    // Made at the first call and handed out by reference, so callers replace its contents in
    // place. The index and the key belong together: changing one alone would offer an index under
    // the wrong key.
    static IndexSlot slot;
    return slot;
}

std::vector<SearchDoc> pinnedDocs(const QString &game, const QString &query, UniversalIndex &index,
    const std::function<QStringList(const QString &set, const QString &cn)> &namesOfSetCn, const JsonMap *pack)
{
    std::vector<SearchDoc> pinned;
    QSet<QString> listed;
    const QHash<QString, SearchDoc> &byId = index.byId();
    // An id the index does not hold is passed over, and one already listed is not added again, so
    // the pins keep the order in which they were first met.
    auto pin = [&](const QString &id) {
        const auto found = byId.constFind(id);
        if (found != byId.cend() && !listed.contains(id)) {
            listed.insert(id);
            pinned.push_back(found.value());
        }
    };
    auto pinRows = [&](const std::vector<PackRoute> &routes) {
        for (const PackRoute &route : routes) {
            const ordered_json rows = (*pack)[route.key];
            if (!rows.is_array())
                continue;
            for (const ordered_json &row : rows) {
                // A short row, or one without a text name, names no card.
                const std::optional<QString> name = textAt(row, 1);
                if (!name)
                    continue;
                // A pack document's id is the game, "|" and the folded name. A name that folds to
                // nothing would leave only the prefix, so it is skipped.
                const QString folded = search_core::searchFold(*name);
                if (!folded.isEmpty())
                    pin(route.game + u'|' + folded);
            }
        }
    };
    const bool magic = game == u"mtg"_s;
    if (const std::optional<SetNumQuery> setNum = search_core::parseSetNum(query)) {
        // The number goes in with its suffix: digits "12" and suffix "a" ask for the names under
        // "12a".
        if (magic) {
            for (const QString &name : namesOfSetCn(setNum->code, setNum->digits() + setNum->suffix()))
                pin(u"mtg|"_s + search_core::searchFold(name));
        } else if (pack) {
            pinRows(search_core::routePacks({{game, pack}}, query));
        }
    }
    // Not an else of the branch above: a query that parses both ways is routed both ways, and
    // `listed` drops the repeats. `pack` is tested first because `pinRows` dereferences it.
    if (!magic && pack && search_core::parseNumTotal(query))
        pinRows(search_core::routeNumTotal({{game, pack}}, query));
    return pinned;
}

Run runQuery(UniversalIndex &index, const QString &query, const std::vector<SearchDoc> &pinned,
    const std::function<bool(const SearchDoc &)> &owned)
{
    Run run;
    const QString q = query.trimmed();
    const QStringList terms = search_core::searchTerms(q);
    // Without terms the run is empty even when pins were handed in.
    if (terms.isEmpty())
        return run;
    const std::vector<SearchDoc> hits = index.search(q);
    const std::vector<SearchDoc> ranked = search_core::orderResults(hits, q, owned);
    QSet<QString> pinnedIds;
    qsizetype extra = 0;
    for (const SearchDoc &doc : pinned) {
        pinnedIds.insert(doc.id());
        // A pin that matches the terms is taken to be among the hits already, so only the others
        // add to the total. This keeps a pinned hit from being counted twice.
        if (!search_core::matchesOrdered(doc.folded(), terms))
            ++extra;
    }
    run.results = pinned;
    for (const SearchDoc &doc : ranked) {
        if (!pinnedIds.contains(doc.id()))
            run.results.push_back(doc);
    }
    // The size is tested first because resize would also lengthen a short list with blank
    // documents. The pins stand in front, so the cut falls on the ranked ones first.
    if (run.results.size() > size_t(kShown))
        run.results.resize(size_t(kShown));
    // Counted from the hits and not from the capped list. With 120 hits and two pins, one of them
    // a hit, the total is 121 while 100 are shown.
    run.total = qsizetype(hits.size()) + extra;
    return run;
}

QString resultsHeading(qsizetype total, qsizetype shown)
{
    QString text = u"RESULTS · "_s + QString::number(total);
    if (shown < total)
        text += u" · SHOWING FIRST "_s + QString::number(shown);
    return text;
}

QString printingsLine(qsizetype printings, qint64 owned)
{
    // Only exactly 1 drops the "s", so none reads "0 printings".
    QString text = QString::number(printings) + u" printing"_s + (printings == 1 ? QString() : u"s"_s);
    if (owned >= 1)
        text += u" — ×"_s + QString::number(owned) + u" in this binder"_s;
    return text;
}

QString noMatchLine(const QString &gameLabel, const QString &query)
{
    return u"No "_s + gameLabel + u" card matches \""_s + query.trimmed() + u"\"."_s;
}

RowLook rowLook(
    const SearchDoc &doc, const QList<Printing> &printings, const JsonMap *pack, const OwnedIndex::Rows &mine)
{
    RowLook look;
    if (doc.game() == u"mtg"_s) {
        for (const Printing &printing : printings) {
            // The picture and the label come from the same printing, so the row names the set
            // whose picture it shows.
            if (printing.img && !printing.img->isEmpty()) {
                look.picture = printing.img;
                look.setLabel = printing.set;
                break;
            }
        }
        // Reached without a picture: the first printing still gives the label.
        if (!look.picture && !printings.isEmpty())
            look.setLabel = printings.first().set;
    } else {
        if (pack) {
            // Keys and their rows are tried in order until one gives a picture. A row under the
            // key may carry another name, so its folded name must equal the document's.
            for (const QString &key : doc.keys()) {
                const ordered_json rows = (*pack)[key];
                if (!rows.is_array())
                    continue;
                for (const ordered_json &row : rows) {
                    if (!row.is_array() || row.size() <= 5)
                        continue;
                    const std::optional<QString> name = textAt(row, 1);
                    if (!name || search_core::searchFold(*name) != doc.folded())
                        continue;
                    const std::optional<QString> picture = textAt(row, 3);
                    if (picture && !picture->isEmpty()) {
                        look.picture = picture;
                        break;
                    }
                }
                // The break above leaves only the rows of this key; this one ends the search
                // through the keys.
                if (look.picture)
                    break;
            }
        }
        // The label always comes from the first key, even when a later key gave the picture.
        if (!doc.keys().isEmpty())
            look.setLabel = model::packSetCn(doc.game(), doc.keys().first()).set;
    }
    look.printings = printings.size();
    for (const auto &row : mine)
        look.owned = binders::clampedSum(look.owned, row->qty());
    // Holds for Magic and pack games alike. Only the picture is borrowed from the binder; the
    // label stays as found above.
    if (!look.picture) {
        for (const auto &row : mine) {
            if (row->card().img() && !row->card().img()->isEmpty()) {
                look.picture = row->card().img();
                break;
            }
        }
    }
    return look;
}

std::shared_ptr<BinderEntry> dearestRow(const OwnedIndex::Rows &rows)
{
    std::shared_ptr<BinderEntry> dearest;
    double top = 0;
    for (const auto &row : rows) {
        // The price look-up is not const on the row; it changes nothing a reader of the row sees.
        auto &entry = const_cast<BinderEntry &>(*row);
        const double price = entry.unitPriceUsd().value_or(0.0);
        // The first row is taken even when unpriced, so rows that all lack a price still give one.
        // The strict comparison keeps the earlier of equals: no price, 3 and 3 give the second
        // row.
        if (!dearest || price > top) {
            // Shares ownership of the row itself, so the caller gets the binder's own entry and
            // not a copy.
            dearest = entry.shared_from_this();
            top = price;
        }
    }
    return dearest;
}

std::optional<Printing> chosenPrinting(const QString &game, const QList<Printing> &printings)
{
    if (printings.isEmpty())
        return std::nullopt;
    // Price plays no part for Magic: a cheaper printing with a picture goes before a dearer one
    // without.
    if (game == u"mtg"_s) {
        for (const Printing &printing : printings) {
            if (printing.img && !printing.img->isEmpty())
                return printing;
        }
        return printings.first();
    }
    // Starts at the first printing and moves only to a strictly higher price: 1.5, none, 4 and 4
    // end at index 2.
    qsizetype best = 0;
    for (qsizetype i = 1; i < printings.size(); ++i) {
        if (printings[i].price.value_or(0.0) > printings[best].price.value_or(0.0))
            best = i;
    }
    return printings[best];
}

std::shared_ptr<BinderEntry> candidateRow(const QString &name, const Printing &printing, const QString &game,
    const std::function<std::optional<double>(const QString &id)> &livePrice)
{
    // The set code is upper-cased, and a printing that lists no finishes gets the default ones in
    // place of an empty list.
    CardResult card(name, printing.set.toUpper(), printing.setName, printing.cn, printing.id, QString(), u"search"_s,
        printing.img, std::nullopt, printing.finishes.isEmpty() ? CardResult::defaultFinishes() : printing.finishes,
        u"en"_s, printing.mark);
    std::optional<double> price = printing.price;
    // Only a missing price leads to the look-up, so a printing priced 0 keeps its 0. The hook may
    // be unset, and an empty id is never asked for; in both cases the row stays unpriced.
    if (!price && livePrice && !printing.id.isEmpty())
        price = livePrice(printing.id);
    return std::make_shared<BinderEntry>(std::move(card), game, price);
}

}  // namespace binder_add
}  // namespace tandrel
