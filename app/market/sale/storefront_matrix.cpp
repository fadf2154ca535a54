// The store-file matrix: the stores' games, the split of a pile, the plan and the sell flows' lines.
#include "app/market/sale/storefront_matrix.h"

#include "app/binders/store/binder_io.h"
#include "app/market/sale/store_catalogue.h"
#include "app/model/card/card_sources.h"
#include "app/model/card/copy_kind.h"
#include "app/model/profiles/game_profiles.h"

#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The fixed facts of each store, in the enum's order.
struct StoreFacts {
    const char16_t *name;
    // Compared exactly by storeFileByKey, so the keys must differ from one another, and changing
    // one breaks whoever still passes the old spelling.
    const char16_t *key;
    const char16_t *label;
    // Starts with a slash because StoreFilePlan::url joins it straight onto the site address; a
    // site that ended in a slash would give a double one.
    const char16_t *pagePath;
    const char16_t *sheetBody;
    const char16_t *guidance;
    // What the store page says once our file is handed over; null when nothing is handed over.
    const char16_t *handedOver;
};

// storeFactsOf uses the enum value as the index, so a new store needs its row at the matching
// place. A row out of order would still compile and show one store's texts and page for another.
constexpr std::array<StoreFacts, 3> kStoreTable {{
    {u"StoreFile.scg", u"scg", u"Star City Games", u"/mtg/upload", u"Their sell-cart file, in their own set names.",
        u"Sign in, then tap \"Select a File\" - our sell list is handed over automatically. Leave CSV File Format on "
        u"\"Star City Games Export\".",
        u"handed over our sell list - now tap START UPLOAD"},
    {u"StoreFile.cardKingdom", u"ck", u"Card Kingdom", u"/static/csvImport",
        u"Their sell-list file, in their own edition names.",
        u"Tap their file chooser - our sell list is handed over automatically.",
        u"handed over our sell list - now start their import"},
    {u"StoreFile.tcgplayer", u"tcg", u"TCGplayer Mass Entry", u"/massentry",
        u"Their shopping-cart list tool - see what each card sells for there. A price check, not a sale: TCGplayer "
        u"closed its buylist on July 17, 2024.",
        u"Tap Fill to paste the list into their Mass Entry box.", nullptr},
}};

// A value outside the enum reads as the last store, as it always has.
const StoreFacts &storeFactsOf(StoreFile file)
{
    // The cast to an unsigned type lets one comparison cover both ends: a negative value turns
    // into a huge index and takes the fallback too.
    const auto at = static_cast<std::size_t>(file);
    return at < kStoreTable.size() ? kStoreTable[at] : kStoreTable.back();
}

QString storeText(const char16_t *s)
{
    return QString::fromUtf16(s);
}

}  // namespace

QString toString(StoreFile file)
{
    return storeText(storeFactsOf(file).name);
}

QString StoreFileInfo::key(StoreFile file)
{
    return storeText(storeFactsOf(file).key);
}

QString StoreFileInfo::label(StoreFile file)
{
    return storeText(storeFactsOf(file).label);
}

QString StoreFileInfo::pagePath(StoreFile file)
{
    return storeText(storeFactsOf(file).pagePath);
}

QString StoreFileInfo::sheetBody(StoreFile file)
{
    return storeText(storeFactsOf(file).sheetBody);
}

QString StoreFileInfo::screenTitle(StoreFile file)
{
    // TCGplayer gets its own wording because nothing is sold there, as its sheet text explains.
    return file == StoreFile::tcgplayer ? u"Price-check on TCGplayer"_s : u"Sell to "_s + label(file);
}

QString StoreFileInfo::ext(StoreFile file)
{
    // More than a file name hangs on this: overCapLine takes "csv" to mean that the text has a
    // header line to discount.
    return file == StoreFile::tcgplayer ? u"txt"_s : u"csv"_s;
}

// Adds up copies over all reasons: 2 slabs and 3 played cards give 5. An empty list gives 0, which
// leftOutNote takes as nothing to say.
qint64 StoreFileSplit::leftOutCards() const
{
    qint64 n = 0;
    for (const auto &[reason, count] : leftOut)
        n += count;
    return n;
}

namespace storefront_matrix {

namespace {

// The order here is the order in which stores are offered and named, since storeFilesFor and
// noFileStoreLine both walk this list. A store missing from it could not be found by its key
// either.
constexpr std::array<StoreFile, 3> kStores = {StoreFile::scg, StoreFile::cardKingdom, StoreFile::tcgplayer};

const QStringList &magicOnly()
{
    static const QStringList games = {u"mtg"_s};
    return games;
}

// The joint stands before the last item alone and must bring its own spaces: three items a, b and
// c with " and " give "a, b and c". One item comes back unchanged, and none gives an empty string.
QString andList(const QStringList &items, const QString &joint)
{
    if (items.isEmpty())
        return QString();
    if (items.size() == 1)
        return items.first();
    return items.mid(0, items.size() - 1).join(u", "_s) + joint + items.last();
}

// Some sentences end in a game's label, and a label may itself end in an exclamation mark; adding
// a full stop there would leave "!." at the end.
QString sentence(const QString &text)
{
    return text.endsWith(u'!') ? text : text + u'.';
}

QStringList labelsOf(const QStringList &games)
{
    QStringList labels;
    for (const QString &g : games)
        labels << storeGameLabel(g);
    return labels;
}

struct Sites {
    QHash<int, QString> byStore;
    QHash<int, QString> bySite;
};

// Built on the first call and kept for the life of the process, so the environment is read once. A
// variable set after that has no effect; setStoreSite and setCollectionSite are the way to change
// an address later.
Sites &sites()
{
    static Sites s = [] {
        Sites out;
        // An unset variable and an empty one read the same, so exporting an empty value cannot
        // blank an address.
        const auto fromEnv = [&out](StoreFile file, const char *name, const QString &fallback) {
            const QString value = qEnvironmentVariable(name);
            out.byStore.insert(int(file), value.isEmpty() ? fallback : value);
        };
        fromEnv(StoreFile::scg, "TANDREL_STORE_SITE_SCG", u"https://sellyourcards.starcitygames.com"_s);
        fromEnv(StoreFile::cardKingdom, "TANDREL_STORE_SITE_CK", u"https://www.cardkingdom.com"_s);
        fromEnv(StoreFile::tcgplayer, "TANDREL_STORE_SITE_TCG", u"https://www.tcgplayer.com"_s);
        const auto siteFromEnv = [&out](CollectionSite site, const char *name, const QString &fallback) {
            const QString value = qEnvironmentVariable(name);
            out.bySite.insert(int(site), value.isEmpty() ? fallback : value);
        };
        siteFromEnv(CollectionSite::moxfield, "TANDREL_COLLECTION_SITE_MOXFIELD", u"https://moxfield.com"_s);
        siteFromEnv(CollectionSite::archidekt, "TANDREL_COLLECTION_SITE_ARCHIDEKT", u"https://archidekt.com"_s);
        return out;
    }();
    return s;
}

}  // namespace

// Profiles come first in their own order, then the games that only a card source names, each once.
// orderedGames sorts by this list, so its order is what the user sees.
const QStringList &kShippedGames()
{
    static const QStringList games = [] {
        QStringList out;
        for (const GameProfile &p : kGameProfiles)
            out << p.id.toString();
        for (const card_sources::CardSource &source : card_sources::cardSources()) {
            for (const QString &g : source.games) {
                if (!out.contains(g))
                    out << g;
            }
        }
        return out;
    }();
    return games;
}

// Both branches return a reference to a function's static list, so callers may hold on to it
// without copying.
const QStringList &kStoreFileGames(StoreFile file)
{
    return file == StoreFile::tcgplayer ? kShippedGames() : magicOnly();
}

bool storeFileTakes(StoreFile file, const QString &game)
{
    return kStoreFileGames(file).contains(game);
}

// Each entry either goes into the rows or adds its copies to exactly one reason, so no card
// disappears unseen. The checks run in a fixed order: a graded, played card of a game the store
// does not take is counted as a slab and nothing else.
StoreFileSplit splitForStoreFile(StoreFile file, const QList<ScanEntry> &entries)
{
    StoreFileSplit split;
    split.file = file;
    for (const ScanEntry &e : entries) {
        // Holds one of the fixed words "slab" and "played" or else a game id; storeGameLabel later
        // turns all three kinds into text and has to know the same two words.
        QString reason;
        if (copy_kind::validGrade(e.gradeCompany, e.grade))
            reason = u"slab"_s;
        else if (file != StoreFile::tcgplayer && e.condition != u"nm"_s)
            reason = u"played"_s;
        else if (storeFileTakes(file, e.game)) {
            split.rows.append(e);
            continue;
        } else
            reason = e.game;
        // A list searched from the front, not a hash, keeps the reasons in the order they first
        // turned up, which is the order leftOutNote prints them in.
        auto it = std::find_if(
            split.leftOut.begin(), split.leftOut.end(), [&reason](const auto &pair) { return pair.first == reason; });
        // Counts copies, not entries: a slab entry of 3 and another of 2 make one reason with 5.
        if (it == split.leftOut.end())
            split.leftOut.append({reason, qint64(e.qty)});
        else
            it->second += e.qty;
    }
    return split;
}

std::optional<StoreFilePlan> planStoreFile(StoreFile file, const QList<ScanEntry> &entries)
{
    // No plan comes back when every card was left out, so a plan made here has at least one row.
    // The reasons are lost in that case; a caller who wants to show them has to call
    // splitForStoreFile itself.
    StoreFileSplit split = splitForStoreFile(file, entries);
    if (split.rows.isEmpty())
        return std::nullopt;
    return StoreFilePlan {std::move(split)};
}

QList<StoreFile> storeFilesFor(const QStringList &games)
{
    QList<StoreFile> out;
    for (StoreFile file : kStores) {
        // One game the store takes is enough to offer it; the rest of the pile is sorted out later
        // by the split. An empty list of games offers no store.
        if (std::any_of(games.begin(), games.end(), [file](const QString &g) { return storeFileTakes(file, g); }))
            out << file;
    }
    return out;
}

QList<StoreFile> sellStoresFor(const QStringList &games)
{
    QList<StoreFile> out = storeFilesFor(games);
    out.removeAll(StoreFile::tcgplayer);
    return out;
}

bool tcgplayerOfferedFor(const QStringList &games)
{
    return storeFilesFor(games).contains(StoreFile::tcgplayer);
}

// Matches the whole key with case, and an unknown key gives no value rather than the last store,
// unlike storeFactsOf.
std::optional<StoreFile> storeFileByKey(const QString &key)
{
    for (StoreFile file : kStores) {
        if (StoreFileInfo::key(file) == key)
            return file;
    }
    return std::nullopt;
}

QStringList gamesOf(const QList<ScanEntry> &entries)
{
    QStringList games;
    for (const ScanEntry &e : entries) {
        if (!games.contains(e.game))
            games << e.game;
    }
    return games;
}

// A QSet has no fixed order of its own, so the known games are taken from kShippedGames and the
// unknown ones are gathered behind them.
QStringList orderedGames(const QSet<QString> &games)
{
    QStringList out;
    for (const QString &g : kShippedGames()) {
        if (games.contains(g))
            out << g;
    }
    QStringList rest;
    for (const QString &g : games) {
        if (!out.contains(g))
            rest << g;
    }
    // Without the sort the unknown games could change places from one run to the next.
    std::sort(rest.begin(), rest.end());
    return out + rest;
}

QString storeGameLabel(const QString &reasonOrGame)
{
    // The two words are the ones splitForStoreFile writes as reasons. They are tested before any
    // game id, so a game may not be called "slab" or "played".
    if (reasonOrGame == u"slab"_s)
        return u"graded slabs"_s;
    if (reasonOrGame == u"played"_s)
        return u"played cards"_s;
    if (reasonOrGame.isEmpty())
        return u"Magic"_s;
    return binder_io::gameLabel(reasonOrGame);
}

// Built from the split alone. Three slabs left out for TCGplayer read "3 cards were left out -
// Mass Entry lines name raw cards, not graded slabs."
std::optional<QString> leftOutNote(const StoreFileSplit &split)
{
    const qint64 n = split.leftOutCards();
    if (n < 1)
        return std::nullopt;
    QStringList reasons;
    // "Near Mint" is mentioned only when condition really cost a card its place, so a pile with
    // nothing but slabs left out does not bring up a rule that played no part.
    bool played = false;
    for (const auto &[reason, count] : split.leftOut) {
        reasons << storeGameLabel(reason);
        played = played || reason == u"played"_s;
    }
    const QString why = andList(reasons, u" or "_s);
    QString text;
    if (split.file == StoreFile::tcgplayer)
        text = u"Mass Entry lines name raw cards, not "_s + why;
    else
        text = StoreFileInfo::label(split.file) + u" takes "_s + (played ? u"Near Mint "_s : QString())
            + andList(labelsOf(kStoreFileGames(split.file)), u" and "_s) + u" uploads only, not "_s + why;
    return sentence(QString::number(n) + u" card"_s + (n == 1 ? u""_s : u"s"_s) + u' ' + (n == 1 ? u"was"_s : u"were"_s)
        + u" left out - "_s + text);
}

std::optional<QString> tokensTrimmedNote(StoreFile file, const QList<ScanEntry> &rows)
{
    // The Mass Entry text keeps its tokens, so there is no trimming to report for it.
    if (file == StoreFile::tcgplayer)
        return std::nullopt;
    return storefront_export::omittedNote(storefront_export::storefrontOmittedCards(rows), StoreFileInfo::label(file));
}

QString noFileStoreLine(const QStringList &games)
{
    if (games.isEmpty())
        return u"Nothing here to sell yet."_s;
    // The buying stores grouped by the games they take, in store order.
    QList<std::pair<QString, QStringList>> groups;
    for (StoreFile file : kStores) {
        if (file == StoreFile::tcgplayer)
            continue;
        // The finished text of a store's games serves as the group key, so stores with the same
        // list share one clause: both buying stores take Magic alone and are named together with
        // "take", where a single store would get "takes".
        const QString gamesText = andList(labelsOf(kStoreFileGames(file)), u" and "_s);
        auto it
            = std::find_if(groups.begin(), groups.end(), [&gamesText](const auto &g) { return g.first == gamesText; });
        if (it == groups.end())
            groups.append({gamesText, {StoreFileInfo::label(file)}});
        else
            it->second << StoreFileInfo::label(file);
    }
    QStringList clauses;
    for (const auto &[gamesText, stores] : groups)
        clauses << andList(stores, u" and "_s) + u" take"_s + (stores.size() == 1 ? u"s"_s : QString()) + u' '
                + gamesText + u" uploads only"_s;
    const QString clause = clauses.join(u"; "_s);
    const QString list = andList(labelsOf(games), u" or "_s);
    if (!clause.isEmpty())
        return sentence(clause + u" - nothing to send for "_s + list);
    return sentence(u"Nothing to send for "_s + list);
}

QString sentToStoreBody(StoreFile file, qint64 count)
{
    return QString::number(count) + u" card"_s + (count == 1 ? u""_s : u"s"_s)
        + u" went out, and they are still in your pile - so you can "_s
        + (file == StoreFile::tcgplayer ? u"save them to a binder or sell them"_s
                                        : u"save them to a binder or sell them somewhere else too"_s)
        + u". Only Clear deletes."_s;
}

// Takes pointers so that the three optionals are not copied into the loop. Unset parts leave no
// gap, but one that is set and empty still adds its space.
QString sellDoorLine(const std::optional<QString> &a, const std::optional<QString> &b, const std::optional<QString> &c)
{
    QStringList parts;
    for (const auto *part : {&a, &b, &c}) {
        if (*part)
            parts << **part;
    }
    return parts.join(u' ');
}

QString storeSite(StoreFile file)
{
    return sites().byStore.value(int(file));
}

// Replaces the address for the rest of the process, whether it came from the environment or the
// built-in default, and StoreFilePlan::url uses it from the next call on.
void setStoreSite(StoreFile file, const QString &site)
{
    sites().byStore.insert(int(file), site);
}

QString collectionSite(CollectionSite site)
{
    return sites().bySite.value(int(site));
}

void setCollectionSite(CollectionSite site, const QString &address)
{
    sites().bySite.insert(int(site), address);
}

QString collectionPage(CollectionSite site)
{
    // The part after the site depends on which of the two it is: Moxfield has a collection page of
    // its own, while the other link goes to the site's root.
    return collectionSite(site) + (site == CollectionSite::moxfield ? u"/collection"_s : u"/"_s);
}

}  // namespace storefront_matrix

// ---- the plan ----

QString StoreFilePlan::build(const SetNameLookup &lookup) const
{
    // TCGplayer leaves the switch and shares the last return with any value outside the enum, the
    // same fallback storeFactsOf uses. Having no default lets the compiler warn when a new store
    // has no case.
    switch (split.file) {
    case StoreFile::scg:
        return storefront_export::buildScgSellCsv(split.rows, lookup);
    case StoreFile::cardKingdom:
        return storefront_export::buildCardKingdomSellCsv(split.rows, lookup);
    case StoreFile::tcgplayer:
        break;
    }
    return storefront_export::buildTcgMassEntryText(split.rows);
}

QCoro::Task<QString> StoreFilePlan::buildOffThread(SetNameLookup lookup) const
{
    // Copied before the first wait: the caller's plan need not outlive the call.
    const StoreFilePlan copy = *this;
    // The codes the writers look up: a row's set, and the set a List card's number starts with. A
    // worker gathers them; only the few distinct codes are asked here, on the calling thread.
    QFuture<QStringList> gathering = QtConcurrent::run([copy]() {
        // The set answers quickly whether a code was already noted, and the list keeps first-seen
        // order. Thousands of cards from a few sets thus come down to a few questions.
        QSet<QString> seen;
        QStringList codes;
        const auto note = [&](const QString &code) {
            if (!code.isEmpty() && !seen.contains(code)) {
                seen.insert(code);
                codes << code;
            }
        };
        for (const ScanEntry &e : copy.split.rows) {
            // Trimmed and lowered first, so " DD1 " and "dd1" are one code and one question.
            note(e.result.set().trimmed().toLower());
            const QString cn = e.result.cn().trimmed();
            // "KTK-34" adds the code "ktk". The test for more than 0 skips both a number without a
            // dash, where the index is -1, and one like "-34", which has nothing in front of it.
            const qsizetype dash = cn.indexOf(u'-');
            if (dash > 0)
                note(cn.left(dash).trimmed().toLower());
        }
        return codes;
    });
    const QStringList codes = co_await gathering;
    QHash<QString, QString> answers;
    // Asked before the second worker starts, because the caller's lookup may use state that
    // belongs to this thread. If no lookup was given, the code in upper case stands in for the
    // name.
    for (const QString &code : codes)
        answers.insert(code, lookup ? lookup(code) : code.toUpper());
    // The result is dropped on purpose. The writers consult the catalogue from the worker, and
    // this makes sure the call has happened once on the calling thread before they do.
    store_catalogue::current();
    // The worker gets its own copy of the plan and of the answers and does not touch the caller's
    // lookup. The inner lambda may refer to answers because build finishes before the outer one
    // ends.
    QFuture<QString> work = QtConcurrent::run([copy, answers]() {
        // The answers are keyed by lower-case codes, so anything asked in another form, or not
        // gathered, falls back to upper case.
        return copy.build([&answers](const QString &code) { return answers.value(code, code.toUpper()); });
    });
    co_return co_await work;
}

QString StoreFilePlan::ext() const
{
    return StoreFileInfo::ext(split.file);
}

QString StoreFilePlan::url() const
{
    return storefront_matrix::storeSite(split.file) + StoreFileInfo::pagePath(split.file);
}

QString StoreFilePlan::screenTitle() const
{
    return StoreFileInfo::screenTitle(split.file);
}

QString StoreFilePlan::guidance() const
{
    return storeText(storeFactsOf(split.file).guidance);
}

std::optional<QString> StoreFilePlan::handedOver() const
{
    // Tested here rather than passed on, so that a store without such a line gives no value
    // instead of an empty text that the page would still show.
    const char16_t *line = storeFactsOf(split.file).handedOver;
    return line ? std::optional<QString>(storeText(line)) : std::nullopt;
}

std::optional<QString> StoreFilePlan::namingNotice() const
{
    if (split.file != StoreFile::scg)
        return std::nullopt;
    const auto [named, total] = storefront_export::scgNamingCounts(split.rows);
    // Silent when there is nothing to count or every printing has its id. With 2 of 4 named, the
    // notice gives both numbers and says their page will ask about the other 2.
    if (total == 0 || named == total)
        return std::nullopt;
    return u"We named "_s + QString::number(named) + u" of "_s + QString::number(total) + u" printing"_s
        + (total == 1 ? u""_s : u"s"_s) + u" in Star City Games' catalogue; for the other "_s
        + QString::number(total - named) + u" their page asks you which printing it is."_s;
}

std::optional<QString> StoreFilePlan::tokensNotice() const
{
    return storefront_matrix::tokensTrimmedNote(split.file, split.rows);
}

std::optional<QString> StoreFilePlan::leftOutNotice() const
{
    return storefront_matrix::leftOutNote(split);
}

QString StoreFilePlan::pasteText(const QString &text) const
{
    // For TCGplayer the text already built is what gets pasted. For the CSV stores that text is
    // ignored and a plain card list is made from the same rows, since a CSV is meant for upload.
    return split.file == StoreFile::tcgplayer ? text : model::buildMoxfieldText(split.rows);
}

std::optional<QString> StoreFilePlan::overCapLine(const QString &text) const
{
    qint64 lines = 0;
    for (const QString &part : text.split(u'\n')) {
        // The final line break leaves an empty last part, and CRLF leaves a lone carriage return
        // on each part; trimming keeps both from counting as lines.
        if (!part.trimmed().isEmpty())
            ++lines;
    }
    // Takes off the header, so a Card Kingdom file of 501 lines counts as 500 titles and passes,
    // while 502 is one too many.
    if (ext() == u"csv"_s)
        --lines;
    if (split.file == StoreFile::scg && lines > 2500)
        return u"This is "_s + QString::number(lines) + u" lines and Star City Games takes 2500 per upload."_s;
    if (split.file == StoreFile::cardKingdom) {
        if (lines > 500)
            return u"This is "_s + QString::number(lines) + u" titles and Card Kingdom takes 500 per upload."_s;
        // Card Kingdom has a second limit on copies, which a file with few titles can still break:
        // 300 rows of 20 are 6000 cards. The title limit is tested first, so at most one message
        // comes back.
        qint64 copies = 0;
        for (const ScanEntry &e : split.rows)
            copies += e.qty;
        if (copies > 5000)
            return u"This is "_s + QString::number(copies) + u" cards and Card Kingdom takes 5000 per upload."_s;
    }
    // Reached by files within their limits and by TCGplayer, for which no limit is checked here.
    return std::nullopt;
}

}  // namespace tandrel
