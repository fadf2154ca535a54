// The printings index: its row helpers, its two forms (built in memory, adopted packed tables), the
// delta rows filed into either, and the answers screens ask of it.
#include "app/packs/magic/printings_index.h"

#include "app/diag/diag.h"
#include "app/index/card_lookup.h"
#include "app/index/search_core.h"
#include "app/model/json/json_number.h"
#include "app/packs/magic/magic_pack.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace printings_index {

namespace {

// A cell past the end of a short row, a null and a non-text cell all give the fallback.
QString textOr(const ordered_json &row, size_t i, const QString &fallback = {})
{
    if (i < row.size() && row[i].is_string()) {
        return QString::fromStdString(row[i].get<std::string>());
    }
    return fallback;
}

// The length test must come first, since indexing a const JSON array past its end is undefined. A
// missing cell counts as null.
bool nullOrText(const ordered_json &row, size_t i)
{
    return i >= row.size() || row[i].is_null() || row[i].is_string();
}

// The stamp kind named by a row's tells: the words of stamped prerelease and promo-pack cards.
// Appends to a name -> list table kept in first-seen order.
struct OrderedLists {
    // Each name once, in first-seen order; the hash beside it has no order of its own.
    QStringList order;
    QHash<QString, QStringList> lists;

    // Creates an empty list for a new name. Use the reference before the next call, because adding
    // another name can regrow the hash and leave it dangling.
    QStringList &at(const QString &name)
    {
        auto it = lists.find(name);
        if (it == lists.end()) {
            order.append(name);
            it = lists.insert(name, {});
        }
        return *it;
    }
};

// Walks the names in first-seen order, not hash order, so the same rows build the same table each
// time.
PackedJsonMap packLists(const OrderedLists &table)
{
    PackedJsonMap::Builder builder;
    builder.reserve(table.order.size());
    for (const QString &name : table.order) {
        ordered_json list = ordered_json::array();
        for (const QString &item : table.lists.value(name)) {
            list.push_back(item.toStdString());
        }
        builder.add(QStringView(name), list);
    }
    return builder.finish();
}

}  // namespace

// Names that differ only in spacing, or in what the search fold evens out, get the same norm and
// so share one list of printings.
QString printingsNorm(const QString &name)
{
    QString fold = search_core::searchFold(name);
    fold.remove(u' ');
    return fold;
}

// "007" becomes "7" and "10" stays as it is. Text of zeros only, and empty text too, gives "0", so
// the result is never empty.
QString printingsStripZeros(const QString &cn)
{
    qsizetype i = 0;
    while (i < cn.size() && cn[i] == u'0') {
        ++i;
    }
    return i == cn.size() ? u"0"_s : cn.mid(i);
}

// A key is a set code and a number around one slash: "lea/161" passes, "lea161" and "a/b/1" do
// not.
bool printingsValidKey(const QString &key)
{
    return key.count(u'/') == 1;
}

// Tells whether the cells have types that can be filed, whatever the row's length. Cell 3 is left
// unchecked because printingOf ignores it unless it is text.
bool printingsRowFiles(const ordered_json &row)
{
    if (!row.is_array()) {
        return false;
    }
    if (!nullOrText(row, 0) || !nullOrText(row, 1) || !nullOrText(row, 2) || !nullOrText(row, 4)) {
        return false;
    }
    // Finish flags an int cannot hold are no number, as text there is.
    return row.size() <= 5 || row[5].is_null()
        || json_number::integerOf<int>(row[5], json_number::Fraction::truncate).has_value();
}

// Adds the minimum of five cells and the key's shape to the cell checks. Rows of the base pass
// through here, while delta rows have their shape checked in mergeDelta.
bool printingsIndexable(const QString &key, const ordered_json &row)
{
    return row.is_array() && row.size() >= 5 && printingsValidKey(key) && printingsRowFiles(row);
}

// Cell 0 gives the id, 1 the card name, 2 the set name, 3 the stamp text, 4 the image and 5 the
// finish flags. The key supplies set and number, so "lea/161" gives set lea and number 161.
// Missing text becomes empty, while a missing image or stamp stays unset.
std::optional<Printing> printingOf(const QString &key, const ordered_json &row)
{
    const qsizetype slash = key.indexOf(u'/');
    if (slash < 0 || !printingsRowFiles(row)) {
        return std::nullopt;
    }
    // Without flags a printing counts as nonfoil and foil, 1 + 2 = 3. A value of 5 is 1 + 4,
    // nonfoil and etched, and 0 leaves the list of finishes empty.
    int bits = 3;
    if (row.size() > 5) {
        bits = json_number::integerOf<int>(row[5], json_number::Fraction::truncate).value_or(bits);
    }
    QStringList finishes;
    if (bits & 1) {
        finishes.append(u"nonfoil"_s);
    }
    if (bits & 2) {
        finishes.append(u"foil"_s);
    }
    if (bits & 4) {
        finishes.append(u"etched"_s);
    }
    std::optional<QString> stamp;
    if (row.size() >= 4 && row[3].is_string()) {
        stamp = card_lookup::stampKindOf(QString::fromStdString(row[3].get<std::string>()));
    }
    std::optional<QString> img;
    if (row.size() > 4 && row[4].is_string()) {
        img = QString::fromStdString(row[4].get<std::string>());
    }
    return Printing {key.left(slash), textOr(row, 2), key.mid(slash + 1), textOr(row, 0), std::move(img), std::nullopt,
        textOr(row, 1), std::move(finishes), std::move(stamp), QString()};
}

// Runs in two passes. The first groups the keys by normalised card name and collects display and
// set names; the second turns those groups round into the names found at each set and number. Rows
// that cannot be indexed are passed over.
PrintingsTables printingsTables(const JsonMap &rows)
{
    PrintingsTables tables;
    QStringList setCodes;
    QHash<QString, QString> setNames;
    OrderedLists keysByNorm;
    QStringList displayOrder;
    QHash<QString, QString> display;
    rows.forEach([&](const QString &key, const ordered_json &row) {
        if (!printingsIndexable(key, row)) {
            return;
        }
        const QString set = key.left(key.indexOf(u'/'));
        const QString name = textOr(row, 1);
        // The code is listed once, at its first row, but the insert after it runs for each row, so
        // the set name of the last row stands.
        if (!setNames.contains(set)) {
            setCodes.append(set);
        }
        setNames.insert(set, textOr(row, 2));
        const QString norm = printingsNorm(name);
        // Here the first spelling stands: later names with the same norm add keys but do not
        // change what is displayed.
        if (!display.contains(norm)) {
            display.insert(norm, name);
            displayOrder.append(norm);
        }
        keysByNorm.at(norm).append(key);
    });
    OrderedLists normsBySetCn;
    // Going norm by norm, not row by row, gives the norms at one spot the same order as in
    // keysByNorm.
    for (const QString &norm : keysByNorm.order) {
        for (const QString &key : keysByNorm.lists.value(norm)) {
            const qsizetype slash = key.indexOf(u'/');
            const QString sc = key.left(slash) + u'/' + printingsStripZeros(key.mid(slash + 1));
            QStringList &norms = normsBySetCn.at(sc);
            // Looking at the last entry is enough, because all keys of one norm are handled in a
            // row. If a card has both "lea/01" and "lea/1", both lead to "lea/1" and its norm is
            // added once.
            if (norms.isEmpty() || norms.last() != norm) {
                norms.append(norm);
            }
        }
    }
    PackedJsonMap::Builder displayBuilder;
    displayBuilder.reserve(displayOrder.size());
    for (const QString &norm : displayOrder) {
        displayBuilder.add(QStringView(norm), ordered_json(display.value(norm).toStdString()));
    }
    tables.display = displayBuilder.finish();
    tables.keysByNorm = packLists(keysByNorm);
    tables.normsBySetCn = packLists(normsBySetCn);
    tables.sets = SetNames::fromLists(setCodes, setNames);
    return tables;
}

}  // namespace printings_index

// Fills both the packed and the decoded form, since the lists are at hand. A code without an entry
// in names gets an empty name.
SetNames SetNames::fromLists(const QStringList &codes, const QHash<QString, QString> &names)
{
    PackedJsonMap::Builder builder;
    builder.reserve(codes.size());
    QHash<QString, QString> named;
    named.reserve(codes.size());
    for (const QString &code : codes) {
        const QString name = names.value(code);
        builder.add(QStringView(code), ordered_json(name.toStdString()));
        named.insert(code, name);
    }
    SetNames sets;
    sets._packed = builder.finish();
    sets._decoded = LazyDecoded<Decoded>(Decoded(codes, std::move(named)));
    return sets;
}

// Leaves the decoded form empty; decoded() builds it from the packed map when it is first asked
// for.
SetNames SetNames::fromPacked(PackedJsonMap map)
{
    SetNames sets;
    sets._packed = std::move(map);
    return sets;
}

// Reads a single packed entry, without causing the whole map to be decoded. An entry that is not
// text counts as unknown.
std::optional<QString> SetNames::nameOf(QStringView code) const
{
    const ordered_json name = _packed[code];
    if (!name.is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(name.get<std::string>());
}

const SetNames::Decoded &SetNames::decoded() const
{
    return _decoded.get([this] {
        Decoded out;
        out.first.reserve(_packed.length());
        out.second.reserve(_packed.length());
        for (qsizetype i = 0; i < _packed.length(); ++i) {
            // An entry that is not text is left out of both the code list and the name table, so
            // the two stay in step.
            const ordered_json name = _packed.valueAt(i);
            if (name.is_string()) {
                const QString code = _packed.keyAt(i);
                out.first.append(code);
                out.second.insert(code, QString::fromStdString(name.get<std::string>()));
            }
        }
        return out;
    });
}

namespace {

using printings_index::printingOf;
using printings_index::printingsIndexable;
using printings_index::printingsNorm;
using printings_index::printingsStripZeros;

// The build hands the event loop back once a slice has run this long, looking at the clock every
// kSliceCheck entries: a fixed count of entries would stall for as long as the slowest entries take.
constexpr qint64 kSliceNs = 4'000'000;
constexpr qsizetype kSliceCheck = 64;
// Upper limit on the card names whose answers forName keeps over adopted tables.
constexpr qsizetype kRecentMax = 64;

// norm -> printings with the norms in first-filed order.
struct ByName {
    // Holds norms that have a printing list. displayOrder below can be shorter in the overlay,
    // where names the tables already display are not added again.
    QStringList order;
    QHash<QString, QList<Printing>> lists;
    QHash<QString, QString> display;
    QStringList displayOrder;
    QHash<QString, QString> setNames;

    void clear() { *this = ByName(); }
    void reserve(qsizetype names)
    {
        order.reserve(names);
        lists.reserve(names);
        display.reserve(names);
        displayOrder.reserve(names);
    }
    // Creates the list at the first request and records the norm's place. The reference lasts
    // until another norm is added.
    QList<Printing> &at(const QString &norm)
    {
        auto it = lists.find(norm);
        if (it == lists.end()) {
            order.append(norm);
            it = lists.insert(norm, {});
        }
        return *it;
    }
    // The first spelling stands, and displayOrder therefore holds each norm once.
    void addDisplay(const QString &norm, const QString &name)
    {
        if (!display.contains(norm)) {
            display.insert(norm, name);
            displayOrder.append(norm);
        }
    }
};

// Compares the numbers as written, so "01" and "1" are two spots here, unlike in printedAt.
bool sameSpot(const Printing &a, const Printing &b)
{
    return a.set == b.set && a.cn == b.cn;
}

// Expects set in the stored case and stripped to be cn without leading zeros. A printing numbered
// "007" matches a request for "7", and the other way round.
bool printedAt(const Printing &p, const QString &set, const QString &cn, const QString &stripped)
{
    return p.set == set && (p.cn == cn || printingsStripZeros(p.cn) == stripped);
}

QString errorOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// At most one of built and adopted is set, because installing either clears the other. The delta
// outlives both: its rows are filed again into whichever form comes next. With neither form
// present, queries give empty answers and rows are merely held.
struct State {
    std::optional<ByName> built;
    // The pack revision the built index was read at; -1 while there is none.
    int builtRevision = -1;
    PrintingsIndex::Tables adopted;
    int adoptedRevision = -1;
    ByName overlay;  // over adopted tables: printings the tables lack (display and set names too)
    // Answers of forName, moved to the back when used again, so the front is the one unused
    // longest.
    std::deque<std::pair<QString, QList<Printing>>> recent;  // oldest first
    PackedWritableMap delta;
    // Set from the start of a build until it ends. Further callers of ensure() wait on this same
    // completion instead of starting a second build.
    std::optional<Completion<Done>> inFlight;
    PrintingsIndex::Tables pendingAdoption;  // arrived during a build
    // Raised when a build replaces an earlier index, when tables are adopted and when delta rows
    // are merged, so a caller can tell that earlier answers may be out of date.
    qint64 generation = 0;
};

State &state()
{
    static State s;
    return s;
}

// Files one row into a built index; false when the row gives no printing.
bool fileBuilt(ByName &index, const QString &key, const ordered_json &row, bool dedupe)
{
    std::optional<Printing> printing = printingOf(key, row);
    if (!printing) {
        return false;
    }
    // Done before the duplicate check, so a delta row updates the set's name even when its
    // printing is already filed.
    index.setNames.insert(printing->set, printing->setName);
    const QString norm = printingsNorm(printing->name);
    index.addDisplay(norm, printing->name);
    QList<Printing> &list = index.at(norm);
    // Base rows skip this scan of the card's list. Delta rows take it, and a spot already filed
    // keeps its first printing; the row still counts as filed, not as malformed.
    if (dedupe && std::any_of(list.begin(), list.end(), [&](const Printing &p) { return sameSpot(p, *printing); })) {
        return true;
    }
    list.append(std::move(*printing));
    return true;
}

void forgetRecent(const QString &norm)
{
    // An answer remembered before a new printing was filed would go on hiding it.
    auto &recent = state().recent;
    recent.erase(
        std::remove_if(recent.begin(), recent.end(), [&](const auto &e) { return e.first == norm; }), recent.end());
}

bool keysListKey(const PrintingsTables &tables, const QString &norm, const QString &key)
{
    // Looks for the exact key in the card's list, so a number with other leading zeros counts as a
    // different key.
    const ordered_json keys = tables.keysByNorm[norm];
    if (!keys.is_array()) {
        return false;
    }
    const std::string wanted = key.toStdString();
    return std::any_of(keys.begin(), keys.end(),
        [&](const ordered_json &k) { return k.is_string() && k.get_ref<const std::string &>() == wanted; });
}

// Files one row over the adopted tables; false when the row gives no printing.
bool filePacked(const QString &key, const ordered_json &row)
{
    State &s = state();
    std::optional<Printing> printing = printingOf(key, row);
    if (!printing) {
        return false;
    }
    s.overlay.setNames.insert(printing->set, printing->setName);
    const QString norm = printingsNorm(printing->name);
    // The overlay displays only names the tables lack; allNames joins the two lists and would
    // otherwise repeat them.
    if (!s.adopted->display.containsKey(norm)) {
        s.overlay.addDisplay(norm, printing->name);
    }
    // The tables already hold this printing, so nothing goes to the overlay. The answer is true
    // because the row itself is sound, and false would have it dropped from the delta.
    if (keysListKey(*s.adopted, norm, key)) {
        return true;
    }
    auto found = s.overlay.lists.constFind(norm);
    if (found != s.overlay.lists.constEnd()
        && std::any_of(found->begin(), found->end(), [&](const Printing &p) { return sameSpot(p, *printing); })) {
        return true;
    }
    // Changes the card's printings, so its remembered answer has to be dropped in the next step.
    s.overlay.at(norm).append(std::move(*printing));
    forgetRecent(norm);
    return true;
}

// Removes malformed rows from the delta and logs how many went.
void dropMalformed(const QStringList &bad, const QString &when)
{
    if (bad.isEmpty()) {
        return;
    }
    State &s = state();
    // Runs after the caller has finished walking the delta, so that no key is removed from the map
    // during the walk.
    for (const QString &key : bad) {
        s.delta.remove(key);
    }
    s.delta.compact();
    Diag::log(u"index delta: %1 malformed row%2 dropped at %3; %4 held"_s.arg(bad.size())
                  .arg(bad.size() == 1 ? u""_s : u"s"_s)
                  .arg(when)
                  .arg(s.delta.length()));
}

void adoptNow(PrintingsIndex::Tables tables, int revision)
{
    State &s = state();
    // Adopting the tables already in use changes nothing, and the overlay and remembered answers
    // stay.
    if (!tables || s.adopted == tables) {
        return;
    }
    // The old form goes first and the new tables are set before the delta is walked, since
    // filePacked reads them to decide what belongs in the overlay.
    s.built.reset();
    s.builtRevision = -1;
    s.overlay.clear();
    s.recent.clear();
    s.adopted = std::move(tables);
    s.adoptedRevision = revision;
    QStringList bad;
    s.delta.forEach([&](const QString &key, const ordered_json &row) {
        try {
            // A row that gives no printing or throws is noted and the walk goes on, so one bad row
            // does not stop the adoption.
            if (!row.is_array() || !filePacked(key, row)) {
                bad.append(key);
            }
        } catch (const std::exception &e) {
            Diag::log(u"index delta: %1 threw during adopt: %2"_s.arg(key, errorOf(e)));
            bad.append(key);
        }
    });
    dropMalformed(bad, u"adopt"_s);
    ++s.generation;
    Diag::log(u"printings index: mapped (%1 identities, %2 more from %3 delta rows)"_s.arg(s.adopted->display.length())
                  .arg(s.overlay.display.size())
                  .arg(s.delta.length()));
}

QCoro::Task<void> build()
{
    State &s = state();
    MagicPack &pack = MagicPack::instance();
    // Read before the first wait. Should the pack change during the build, the index carries the
    // older revision and the next ensure() builds again.
    const int revision = pack.revision.value();
    // Remembers whether anything could be asked before, because the very first build does not
    // raise the generation.
    const bool existed = s.built.has_value() || s.adopted != nullptr;
    // Filled apart from the state, so queries made while the build pauses still get answers from
    // the previous form.
    ByName index;
    std::optional<PackedCards> rows = co_await pack.readRows();
    if (rows) {
        const PackedJsonMap &cards = rows->cards();
        // Room for a name per row up front: growing a table rehashes every name at once.
        index.reserve(cards.length());
        QElapsedTimer slice;
        slice.start();
        for (qsizetype i = 0; i < cards.length(); ++i) {
            // Tests the clock at entries 0, 64, 128 and so on, and pauses only when 4 ms have
            // passed since the slice began.
            if (i % kSliceCheck == 0 && slice.nsecsElapsed() >= kSliceNs) {
                // A named task: this compiler destroys temporaries of a co_await expression twice.
                QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(0));
                co_await pause;
                slice.restart();
            }
            try {
                const QString key = cards.keyAt(i);
                const ordered_json row = cards.valueAt(i);
                if (printingsIndexable(key, row)) {
                    fileBuilt(index, key, row, false);
                }
            } catch (const std::exception &) {
                // A damaged entry of a packed map reads as missing; the rest of the rows stand.
            }
        }
    } else {
        // No pack on this computer: the index is the empty one, never an error.
        index.clear();
    }
    QStringList bad;
    // Comes after the last pause, so rows merged while the build was waiting are included. From
    // here to the end nothing waits, so no row can slip in between filing the delta and installing
    // the index.
    s.delta.forEach([&](const QString &key, const ordered_json &row) {
        try {
            // Checks for duplicates, unlike the base rows above, since a delta may repeat a
            // printing of the base.
            if (!fileBuilt(index, key, row, true)) {
                bad.append(key);
            }
        } catch (const std::exception &e) {
            Diag::log(u"index delta: %1 threw during build: %2"_s.arg(key, errorOf(e)));
            bad.append(key);
        }
    });
    dropMalformed(bad, u"build"_s);
    // Clears everything tied to adopted tables, overlay and remembered answers included; the delta
    // rows are now in the built index itself.
    s.adopted.reset();
    s.adoptedRevision = -1;
    s.overlay.clear();
    s.recent.clear();
    s.built = std::move(index);
    s.builtRevision = revision;
    if (existed) {
        ++s.generation;
    }
}

Detached runBuild(Completion<Done> done)
{
    State &s = state();
    try {
        // The build always starts on a later turn of the event loop, so the caller of ensure() sees it
        // in flight whether or not the pack read is already done.
        QCoro::Task<> start = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await start;
        QCoro::Task<void> work = build();
        co_await work;
    } catch (const std::exception &e) {
        // A failed build leaves the previous form and its revision in place, so a later ensure()
        // tries again. Execution goes on below, which lets the waiting callers continue.
        Diag::log(u"printings index: build failed (%1)"_s.arg(errorOf(e)));
    }
    // Cleared before the waiters are resumed, so that they no longer see a build in flight and can
    // start another.
    s.inFlight.reset();
    // Tables that arrived during the build are adopted now, over the fresh index, and before the
    // waiters resume, so their first query already uses them.
    if (PrintingsIndex::Tables pending = std::move(s.pendingAdoption)) {
        s.pendingAdoption.reset();
        adoptNow(std::move(pending), MagicPack::instance().revision.value());
    }
    done.resolve(Done {});
}

}  // namespace

// Returns at once when either form matches the current pack revision. Otherwise it joins the build
// in flight or starts one, and waits for its end. A failed build ends the wait as well, so
// returning does not prove that an index exists.
QCoro::Task<void> PrintingsIndex::ensure()
{
    State &s = state();
    const int revision = MagicPack::instance().revision.value();
    if ((s.adopted && s.adoptedRevision == revision) || (s.built && s.builtRevision == revision)) {
        co_return;
    }
    Completion<Done> done;
    if (s.inFlight) {
        done = *s.inFlight;
    } else {
        // Must be set before runBuild is called, because runBuild is what clears it at the end.
        s.inFlight = done;
        runBuild(done);
    }
    co_await done;
}

void PrintingsIndex::adoptPacked(Tables tables)
{
    State &s = state();
    if (!tables || s.adopted == tables) {
        return;
    }
    // Adopting now would be undone, since the running build clears adopted tables when it installs
    // its index. Of several tables arriving meanwhile, the last is kept.
    if (s.inFlight) {
        s.pendingAdoption = std::move(tables);
        return;
    }
    adoptNow(std::move(tables), MagicPack::instance().revision.value());
}

// Files new rows into the current form and holds them in the delta for later builds and adoptions.
// A row that cannot be filed is counted and logged, but not held.
void PrintingsIndex::mergeDelta(const Rows &rows)
{
    State &s = state();
    qsizetype dropped = 0;
    qsizetype merged = 0;
    for (const auto &[key, row] : rows) {
        // Only the shape is checked here: a row whose cells do not file counts as malformed below.
        if (!row.is_array() || row.size() < 5 || !printings_index::printingsValidKey(key) || s.delta.containsKey(key)) {
            // Also taken for a key already held, so the first row merged for a key stands. Rows
            // skipped here are not counted as dropped.
            continue;
        }
        try {
            // Stays true while there is no index yet: the row is then only held, and the next
            // build or adoption files it or drops it as malformed.
            bool filed = true;
            if (s.adopted) {
                filed = filePacked(key, row);
            } else if (s.built) {
                filed = fileBuilt(*s.built, key, row, true);
            }
            if (!filed) {
                ++dropped;
                continue;
            }
        } catch (const std::exception &e) {
            Diag::log(u"index delta: %1 threw while filing: %2"_s.arg(key, errorOf(e)));
            ++dropped;
            continue;
        }
        // Held only after filing succeeded, so a row that failed may be offered again under the
        // same key.
        s.delta.set(key, row);
        ++merged;
    }
    if (dropped > 0) {
        Diag::log(u"index delta: dropped %1 malformed row%2; %3 held"_s.arg(dropped)
                      .arg(dropped == 1 ? u""_s : u"s"_s)
                      .arg(s.delta.length()));
    }
    if (merged > 0) {
        ++s.generation;
    }
    // Done once after the whole batch, not after each row.
    s.delta.compact();
}

// Puts rows into the caller's map and then into this index. Without a baseHas function each row is
// set; with one, keys of the base are passed over.
void PrintingsIndex::adoptDeltaRows(
    const Rows &deltaRows, JsonMap &rows, const std::function<bool(const QString &)> &baseHas)
{
    for (const auto &[key, row] : deltaRows) {
        // A delta never replaces a row of the engine's base.
        if (!baseHas || !baseHas(key)) {
            rows.set(key, row);
        }
    }
    // The cast gives null for a map of another kind, which then needs no compacting.
    if (auto *overlay = dynamic_cast<PackedOverlayMap *>(&rows)) {
        overlay->compactLayer();
    }
    // Passes on all rows, including those the base has; filing recognises printings it already
    // holds.
    mergeDelta(deltaRows);
}

// Over adopted tables the answer is put together from the packed rows and the overlay, then
// remembered. A built index has its lists ready and needs no memory of recent answers.
QList<Printing> PrintingsIndex::forName(const QString &name)
{
    State &s = state();
    const QString norm = printingsNorm(name);
    if (s.adopted) {
        for (auto it = s.recent.begin(); it != s.recent.end(); ++it) {
            if (it->first == norm) {
                // The entry is moved out before erase and appended afterwards. Erasing invalidates
                // the iterator, so the function returns here instead of going on with the loop.
                auto entry = std::move(*it);
                s.recent.erase(it);
                s.recent.push_back(std::move(entry));
                return s.recent.back().second;
            }
        }
        // Declared outside the try block, so printings read before a damaged entry are kept and
        // the overlay is still added.
        QList<Printing> out;
        try {
            const ordered_json keys = s.adopted->keysByNorm[norm];
            if (keys.is_array()) {
                for (const ordered_json &k : keys) {
                    if (!k.is_string()) {
                        continue;
                    }
                    const QString key = QString::fromStdString(k.get<std::string>());
                    // The table lists keys only; the row comes from the cards. A key without a
                    // usable row is passed over.
                    const ordered_json row = s.adopted->cards[key];
                    if (!row.is_array()) {
                        continue;
                    }
                    if (std::optional<Printing> p = printingOf(key, row)) {
                        out.append(std::move(*p));
                    }
                }
            }
        } catch (const std::exception &) {
            // A damaged entry in the mapped tables answers as missing.
        }
        out.append(s.overlay.lists.value(norm));
        // Empty answers are not remembered, so searches for unknown names cannot push out useful
        // ones.
        if (out.isEmpty()) {
            return out;
        }
        s.recent.emplace_back(norm, out);
        // The 65th name pushes out the front entry, the one unused longest.
        if (static_cast<qsizetype>(s.recent.size()) > kRecentMax) {
            s.recent.pop_front();
        }
        return out;
    }
    if (s.built) {
        return s.built->lists.value(norm);
    }
    return {};
}

// Gives the display names of cards printed at a set and number, ignoring leading zeros and the
// case of the given set. Stored set codes have to be in lower case to match. Both forms list the
// names in index order, each once.
QStringList PrintingsIndex::namesOfSetCn(const QString &set, const QString &cn)
{
    State &s = state();
    const QString lower = set.toLower();
    const QString stripped = printingsStripZeros(cn);
    QStringList out;
    auto add = [&out](const QString &name) {
        if (!out.contains(name)) {
            out.append(name);
        }
    };
    auto matches = [&](const QList<Printing> &list) {
        return std::any_of(
            list.begin(), list.end(), [&](const Printing &p) { return printedAt(p, lower, cn, stripped); });
    };
    if (s.built) {
        // The built form has no table by set and number, so each card's list is scanned, in the
        // order the names were first filed.
        for (const QString &norm : s.built->order) {
            if (matches(s.built->lists.value(norm))) {
                auto name = s.built->display.constFind(norm);
                if (name != s.built->display.constEnd()) {
                    add(*name);
                }
            }
        }
        return out;
    }
    if (!s.adopted) {
        return out;
    }
    const PrintingsTables &t = *s.adopted;
    std::vector<std::pair<qsizetype, QString>> ranked;
    try {
        // The key is formed as in printingsTables: set "LEA" and number "007" look up "lea/7".
        const ordered_json norms = t.normsBySetCn[QString(lower + u'/' + stripped)];
        if (norms.is_array()) {
            for (const ordered_json &n : norms) {
                if (n.is_string()) {
                    const QString norm = QString::fromStdString(n.get<std::string>());
                    // The place in keysByNorm serves as rank, so that names from the tables and
                    // from the overlay can be merged into one order.
                    ranked.emplace_back(t.keysByNorm._find(norm), norm);
                }
            }
        }
    } catch (const std::exception &) {
        // A damaged entry answers as missing.
    }
    for (const QString &norm : s.overlay.order) {
        if (!matches(s.overlay.lists.value(norm))) {
            continue;
        }
        qsizetype rank = t.keysByNorm._find(norm);
        if (rank < 0) {
            // Names the tables lack come after all of theirs: with 100 norms in the tables, the
            // third overlay name gets 100 + 2 = 102. The lower bound of 0 covers a norm missing
            // from displayOrder, where indexOf gives -1.
            rank = t.keysByNorm.length() + std::max<qsizetype>(0, s.overlay.displayOrder.indexOf(norm));
        }
        ranked.emplace_back(rank, norm);
    }
    // A card found in both places appears twice with equal rank; add() then lets its name through
    // once.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[rank, norm] : ranked) {
        ordered_json name;
        try {
            // A throw leaves name null, so the overlay's display name is tried next.
            name = t.display[norm];
        } catch (const std::exception &) {
        }
        if (name.is_string()) {
            add(QString::fromStdString(name.get<std::string>()));
        } else if (auto own = s.overlay.display.constFind(norm); own != s.overlay.display.constEnd()) {
            add(*own);
        }
    }
    return out;
}

QStringList PrintingsIndex::allNames()
{
    State &s = state();
    QStringList out;
    if (s.adopted) {
        const PackedJsonMap &display = s.adopted->display;
        out.reserve(display.length() + s.overlay.displayOrder.size());
        // Damaged or non-text entries are left out one by one, so the result can be shorter than
        // the table.
        for (qsizetype i = 0; i < display.length(); ++i) {
            try {
                const ordered_json name = display.valueAt(i);
                if (name.is_string()) {
                    out.append(QString::fromStdString(name.get<std::string>()));
                }
            } catch (const std::exception &) {
            }
        }
        // These are names the tables do not display, which is why no check for repeats is needed.
        for (const QString &norm : s.overlay.displayOrder) {
            out.append(s.overlay.display.value(norm));
        }
    } else if (s.built) {
        out.reserve(s.built->displayOrder.size());
        for (const QString &norm : s.built->displayOrder) {
            out.append(s.built->display.value(norm));
        }
    }
    return out;
}

QString PrintingsIndex::setName(const QString &code)
{
    State &s = state();
    if (s.adopted) {
        // The overlay is asked first, so a set name brought by a delta row wins over the one in
        // the tables.
        if (auto it = s.overlay.setNames.constFind(code); it != s.overlay.setNames.constEnd()) {
            return *it;
        }
        try {
            if (std::optional<QString> name = s.adopted->sets.nameOf(code)) {
                return *name;
            }
        } catch (const std::exception &) {
            // A damaged entry answers as missing.
        }
    } else if (s.built) {
        if (auto it = s.built->setNames.constFind(code); it != s.built->setNames.constEnd()) {
            return *it;
        }
    }
    // Reached when no form exists or none knows the code, so a caller still gets something to
    // show: "m21" gives "M21".
    return code.toUpper();
}

qint64 PrintingsIndex::generation()
{
    return state().generation;
}

bool PrintingsIndex::building()
{
    return state().inFlight.has_value();
}

// Counts the held rows, including those whose printing the base already had and those still
// waiting for a first index.
qsizetype PrintingsIndex::deltaCount()
{
    return state().delta.length();
}

// Runs from the name unused longest to the one used last; it stays empty for a built index, which
// remembers nothing.
QStringList PrintingsIndex::recentNorms()
{
    QStringList out;
    for (const auto &entry : state().recent) {
        out.append(entry.first);
    }
    return out;
}

// The state lives as long as the process, so a test has to clear each part, the held delta rows
// included, or they would be filed into the next test's index.
void PrintingsIndex::resetForTest()
{
    State &s = state();
    s.built.reset();
    s.builtRevision = -1;
    s.adopted.reset();
    s.adoptedRevision = -1;
    s.overlay.clear();
    s.recent.clear();
    s.delta = PackedWritableMap();
    s.inFlight.reset();
    s.pendingAdoption.reset();
    s.generation = 0;
}

}  // namespace tandrel
