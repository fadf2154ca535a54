// The title pass for old cards without a set code, and settling an old-card question by its title.
#include "app/diag/diag.h"
#include "app/index/magic_engine.h"
#include "app/index/magic_lookup.h"
#include "app/index/magic_name_indexes.h"
#include "app/index/magic_rows.h"
#include "app/index/magic_solver_policy.h"
#include "app/index/numberless_sets.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// With a bare-proven read, printings from other sets are dropped unless the set is a look-alike
// reprint.
const QStringList kBareSets {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"arn"_s, u"atq"_s};
// One surviving printing from these sets is enough to bring the look-alike reprints of that title
// into the question.
const QStringList kCoreSets {u"lea"_s, u"leb"_s, u"2ed"_s, u"3ed"_s, u"4ed"_s, u"5ed"_s};

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

using magic_rows::yearText;

// For "lea/161" this gives "lea". A key without a slash comes back whole, since left() treats -1
// as the full length.
QString setOfKey(const QString &key)
{
    return key.left(key.indexOf(u'/'));
}

}  // namespace

// Reads the title band of the kept frame and hands the lines to titleFromBand. The parameters are
// taken by value because the coroutine is suspended during the reading, when a caller's own
// strings may already be gone.
QCoro::Task<std::optional<CardResult>> MagicLookup::titlePass(QString artist, std::optional<int> year, bool bareProven)
{
    MagicEngine *engine = &_engine;
    ScanContext &ctx = engine->scanContext();
    const ScanFrameHooks &frame = engine->frameHooks();
    if (!frame.hasKeptFrame()) {
        ctx.trace = u"pre-1998 — no frame retained for the title pass"_s;
        co_return std::nullopt;
    }
    // The shade is stored before the reading starts, so resolveByTitle can sort by it later. When
    // no shade can be read, the value already in the context stays.
    if (const auto shade = frame.readBorderShade()) {
        ctx.borderShade = *shade;
        Diag::log(u"border: looks "_s + *shade);
    }
    // Both values are taken before the wait. The weak pointer tells whether the engine still
    // exists, and the epoch whether the scan has moved on to something else.
    const std::weak_ptr<const int> life = engine->lifeToken();
    const int epoch = ctx.epoch;
    auto reading = frame.titleBandLines();
    const std::optional<QStringList> lines = co_await std::move(reading);
    // The life check must come first, because the other two read through the engine pointer. A
    // late result is dropped without touching the trace, which may by now belong to another scan.
    if (life.expired() || !engine->scanning() || engine->scanContext().epoch != epoch)
        co_return std::nullopt;
    co_return titleFromBand(lines, artist, year, bareProven);
}

// Keeps two failures apart: no lines at all means the band lies outside the frame, while blank
// text means it was seen but could not be read. Each has its own trace and its own advice to the
// user.
std::optional<CardResult> MagicLookup::titleFromBand(
    const std::optional<QStringList> &lines, const QString &artist, std::optional<int> year, bool bareProven)
{
    ScanContext &ctx = _engine.scanContext();
    const ScanFrameHooks &frame = _engine.frameHooks();
    const QString who = artist.isEmpty() ? u"no artist"_s : artist;
    if (!lines) {
        ctx.trace = u"pre-1998 ("_s + yearText(year) + u", "_s + who + u") — title band off-frame"_s;
        frame.showActionCoach(u"The card's name is off the top — move the card back a little so the whole card fits"_s);
        return std::nullopt;
    }
    const QString text = joinTitleBand(*lines);
    if (!text.trimmed().isEmpty()) {
        // Any readable title starts the count again, even if no card is found for it afterwards.
        _unreadableTitles = 0;
        frame.recordSighting(u"title"_s);
        Diag::log(u"title pass: "_s + quoted(text) + u" artist="_s + quoted(artist) + u" year="_s + yearText(year)
            + (bareProven ? u" bare-proven"_s : QString()));
        return resolveByTitle(text, artist, year, bareProven);
    }
    ctx.trace = u"pre-1998 ("_s + yearText(year) + u", "_s + who + u") — title band unreadable"_s;
    // The first unreadable band passes without advice, and the coaching starts with the second. An
    // off-frame band in between neither raises nor resets the count.
    if (++_unreadableTitles > 1)
        frame.showActionCoach(u"Can't read the card's name — fit the whole card in the frame"_s);
    return std::nullopt;
}

// Finds the printings filed under the title, exactly or by the closest name, then narrows them by
// set, year and artist. One survivor with a known year is the answer, and anything more open
// becomes a question with its rows stored under a pick id. Each exit that gives up after the name
// step leaves a trace, except the one for an empty key list.
std::optional<CardResult> MagicLookup::resolveByTitle(
    const QString &title, const QString &artist, std::optional<int> year, bool bareProven)
{
    ScanContext &ctx = _engine.scanContext();
    MagicIndex &index = _engine.magicIndex();
    const QString t = magic_solver_policy::normTitle(title);
    const PackedNameIndex &titles = ctx.titleIndex;
    const bool shortExact
        = magic_solver_policy::shortTitleExactHit(t, [&](const QString &name) { return titles.containsKey(name); });
    // Titles under four characters are too easily matched by chance, so they pass only when
    // shortTitleExactHit accepts them.
    if (!titles.isNotEmpty() || (t.size() < 4 && !shortExact)) {
        ctx.trace = u"title crop gave "_s + quoted(t) + u" — too short to match"_s;
        return std::nullopt;
    }
    QStringList keys = titles[t].value_or(QStringList());
    QString matchedName = t;
    QString how = u"exact"_s;
    if (!titles.containsKey(t)) {
        const auto match = magic_solver_policy::titleNameMatch(t, titles.names());
        if (match.name) {
            keys = titles[*match.name].value_or(QStringList());
            matchedName = *match.name;
            how = u"fuzzy d="_s + QString::number(match.d);
        } else {
            // Without a confident name, the optional nearDoor hook may still offer a question. If
            // it is not set, or gives nothing usable, the trace reports the best and second-best
            // distances.
            if (nearDoor) {
                if (const auto door = nearDoor(artist, bareProven, t, year)) {
                    if (auto ask = index.titleAskResult(*door, u"near"_s, u"titlenear:"_s + t)) {
                        ctx.trace = u"title "_s + quoted(t) + u' ' + door->trace;
                        return ask;
                    }
                }
            }
            ctx.trace = u"title "_s + quoted(t) + u" no confident name match (best="_s + QString::number(match.d)
                + u" runnerUp="_s + QString::number(match.next) + u')';
            return std::nullopt;
        }
    }
    if (keys.isEmpty())
        return std::nullopt;
    // The chip locks on the name alone, before the filters below, so it can show a title even when
    // no printing survives them.
    _engine.frameHooks().lockChip(u"title"_s, matchedName);

    std::vector<std::pair<QString, CardResult>> kept;
    for (const QString &key : keys) {
        const QString set = setOfKey(key);
        if (bareProven && !kBareSets.contains(set) && !magic_name_indexes::lookAlikeSets().contains(set))
            continue;
        // One year of slack either way: for a card read as 1994, sets from 1993 to 1995 stay and
        // one from 1996 goes. A set with no known release year is kept.
        if (year) {
            const auto released = index.releaseYearOf(set);
            if (released && std::abs(*released - *year) > 1)
                continue;
        }
        // The artist can rule a printing out only when both sides are known. A missing name on the
        // card or in the row never excludes it.
        const QString rowArtist = index.artistKey(key);
        if (!artist.isEmpty() && !rowArtist.isEmpty() && !MagicIndex::artistClose(artist, rowArtist))
            continue;
        if (auto r = index.fromIndexKey(key))
            kept.emplace_back(key, std::move(*r));
    }
    // The title was found but every printing was filtered out, so either the year or the artist
    // may have been misread. The optional vetoDoor hook can turn this into a question before the
    // pass gives up.
    if (kept.empty()) {
        const QStringList lookalikes = ctx.lookAlikeTitles[matchedName].value_or(QStringList());
        const QString head = u"title matched ("_s + how + u") but year/artist excluded all "_s
            + QString::number(keys.size()) + u" printings"_s;
        if (vetoDoor) {
            if (const auto door = vetoDoor(artist, bareProven, keys, matchedName, lookalikes, year)) {
                if (auto ask = index.titleAskResult(*door, u"veto"_s, u"titleveto:"_s + matchedName)) {
                    ctx.trace = head + u" → "_s + door->trace;
                    return ask;
                }
            }
        }
        ctx.trace = head;
        return std::nullopt;
    }
    const bool core
        = std::any_of(kept.begin(), kept.end(), [](const auto &k) { return kCoreSets.contains(setOfKey(k.first)); });
    if (core) {
        // These reprints are added after the filters, so year and artist do not apply to them.
        // They also raise the count, so a single core printing with a reprint becomes a question.
        const QString firstName = magic_solver_policy::normTitle(kept.front().second.name());
        for (const QString &key : ctx.lookAlikeTitles[firstName].value_or(QStringList()))
            if (auto r = index.fromIndexKey(key))
                kept.emplace_back(key, std::move(*r));
    }
    // Without a year even a single printing is asked about, because nothing but the title, and
    // perhaps the artist, speaks for it.
    if (kept.size() == 1 && year) {
        ctx.trace = u"title "_s + kept.front().first + u" ("_s + how + u')';
        return index.withListCheck(kept.front().second);
    }
    const CardResult first = kept.front().second;
    const QString id = u"pick:mtg:title:"_s + MagicIndex::norm(first.name());
    std::vector<CardResult> rows;
    for (const auto &k : kept)
        rows.push_back(k.second);
    // Counted now because the rows are moved away before the trace and the tell text need the
    // number.
    const auto n = static_cast<qsizetype>(rows.size());
    if (const auto &shade = ctx.borderShade) {
        // Moves the printings of the seen border colour to the front and keeps the order within
        // both groups. Nothing is removed, so a misjudged shade costs only position.
        std::stable_partition(rows.begin(), rows.end(),
            [&](const CardResult &r) { return numberless_sets::borderColourOf(r.set()) == *shade; });
        _engine.setPickBorderShade(id, *shade);
        _engine.setPickHint(id,
            n == 1 ? u"camera: border looks "_s + *shade
                   : u"Your card's border reads "_s + shade->toUpper() + u" — showing "_s + *shade
                    + u"-border printings first."_s);
        _engine.frameHooks().lockChip(u"border"_s, *shade + u" border"_s);
    }
    _engine.setPickRows(id, std::move(rows));
    ctx.trace = u"title "_s + how + u" → "_s + QString::number(n) + u" printings, asking"_s
        + (ctx.borderShade ? u" (border looks "_s + *ctx.borderShade + u')' : QString());
    const QString tellsText = n == 1 ? u"1 old printing fits — tap to check the card"_s
                                     : QString::number(n) + u" old printings — tap the one in hand"_s;
    // The question borrows the name, set and picture of the first surviving printing, while its id
    // leads to the stored rows.
    return CardResult(first.name(), first.set(), first.setName(), first.cn(), id, tellsText, u"title:"_s + t,
        first.img(), std::nullopt);
}

// Tries to settle an open question by reading the title, and gives nothing when the question
// should stay. The cheap checks come first, so no band is read when the title could not decide.
QCoro::Task<std::optional<CardResult>> MagicLookup::confirmRetroByTitle(CardResult ask)
{
    MagicEngine *engine = &_engine;
    if (!titleCanChoose(ask) || !engine->frameHooks().hasKeptFrame())
        co_return std::nullopt;
    const std::weak_ptr<const int> life = engine->lifeToken();
    const int epoch = engine->scanContext().epoch;
    auto reading = engine->frameHooks().titleBandLines();
    const std::optional<QStringList> lines = co_await std::move(reading);
    // The same test as in titlePass, with the life check first again, because the engine may be
    // gone or on another card after the wait.
    if (life.expired() || !engine->scanning() || engine->scanContext().epoch != epoch)
        co_return std::nullopt;
    co_return confirmRetroFromBand(ask, lines);
}

bool MagicLookup::titleCanChoose(const CardResult &ask) const
{
    const auto rows = _engine.pickRows(ask.id());
    if (!rows || rows->empty())
        return false;
    // Rows that all share one name cannot be told apart by a title. A single row is still worth
    // reading for, since the title can confirm it.
    if (rows->size() >= 2) {
        const QString firstName = MagicIndex::norm(rows->front().name());
        const bool oneName = std::all_of(
            rows->begin(), rows->end(), [&](const CardResult &r) { return MagicIndex::norm(r.name()) == firstName; });
        if (oneName)
            return false;
    }
    return true;
}

std::optional<CardResult> MagicLookup::confirmRetroFromBand(
    const CardResult &ask, const std::optional<QStringList> &lines)
{
    // The rows are fetched again because they may have been dropped while the band was being read.
    const auto rows = _engine.pickRows(ask.id());
    if (!lines || !rows)
        return std::nullopt;
    QString &trace = _engine.scanContext().trace;
    const QString text = joinTitleBand(*lines).trimmed();
    if (text.isEmpty()) {
        // Failures add to the trace and so keep the reason for the question. Only a confirmed
        // title replaces it.
        trace += u"  title unreadable → ask"_s;
        return std::nullopt;
    }
    std::vector<CardResult> fits;
    for (const CardResult &r : *rows)
        if (magic_solver_policy::titleMatches(text, r.name()))
            fits.push_back(r);
    // Exactly one fit settles it. With none or several, the rows stay stored so that the user can
    // still choose.
    if (fits.size() == 1) {
        // The question is answered, so its rows go. The fit stays valid because fits holds its own
        // copies.
        _engine.removePickRows(ask.id());
        const CardResult &fit = fits.front();
        trace = u"retro "_s + fit.set().toLower() + u'/' + fit.cn() + u" (title-confirmed: "_s + quoted(text) + u')';
        Diag::log(u"retro CONFIRMED by title: "_s + fit.name());
        return fit;
    }
    const QString counts = QString::number(fits.size());
    const QString total = QString::number(rows->size());
    Diag::log(u"retro title "_s + quoted(text) + u" matched "_s + counts + u" of "_s + total + u" → ask"_s);
    trace += u"  title "_s + quoted(text) + u" matched "_s + counts + u'/' + total + u" → ask"_s;
    return std::nullopt;
}

}  // namespace tandrel
