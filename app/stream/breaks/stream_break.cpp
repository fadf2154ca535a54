// The break model: formats, spot ownership, routing, the draft clock and every operation with its
// limits and refusals.
#include "app/stream/breaks/stream_break.h"

#include "app/stream/server/stream_text.h"

#include <QHash>
#include <QUrl>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The texts are literals held as char16_t pointers, so the table is constant data; a QString is
// made from them at each call of the break_format functions.
struct FormatRow {
    BreakFormat format;
    const char16_t *id;
    const char16_t *label;
    const char16_t *description;
    const char16_t *spotWord;
    bool draft;
};

// Rows are found by their format value, not by position. The first row still matters: rowOf falls
// back to it, so randomSpots stays first to agree with the fallback of byId.
const FormatRow kFormats[] = {
    {BreakFormat::randomSpots, u"random", u"Random spots",
        u"Whatnot's randomizer gives each buyer a spot (a set, pack, team or number). Cards go to the spot being "
        u"opened.",
        u"Spot", false},
    {BreakFormat::pickYourSpot, u"pick", u"Pick your spot",
        u"Each buyer chooses their spot when they buy it. Cards go to the spot being opened.", u"Spot", false},
    {BreakFormat::packBreak, u"pack", u"Pack break",
        u"One pack per spot, opened in spot order. Cards go to the pack being opened.", u"Pack", false},
    {BreakFormat::hitDraft, u"draft", u"Hit draft",
        u"Everything is opened first; then buyers pick hits in spot order, one pick per round.", u"Pick", true},
    {BreakFormat::snakeDraft, u"snake", u"Snake hit draft",
        u"A hit draft whose order reverses every round (1 to last, then last to 1).", u"Pick", true},
};

const FormatRow &rowOf(BreakFormat format)
{
    for (const FormatRow &row : kFormats) {
        if (row.format == format)
            return row;
    }
    return kFormats[0];
}

QString lowerTrimmed(const QString &text)
{
    return stream_text::trimmed(text).toLower();
}

// Both sides go through characterKey, so case and white space never decide a match. An empty list
// on either side gives false.
bool anyKeyIn(const QStringList &ours, const QStringList &theirs)
{
    for (const QString &mine : ours) {
        const QString key = stream_break::characterKey(mine);
        for (const QString &other : theirs) {
            if (stream_break::characterKey(other) == key)
                return true;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- formats

namespace break_format {

QString id(BreakFormat format)
{
    return QString::fromUtf16(rowOf(format).id);
}
QString label(BreakFormat format)
{
    return QString::fromUtf16(rowOf(format).label);
}
QString description(BreakFormat format)
{
    return QString::fromUtf16(rowOf(format).description);
}
QString spotWord(BreakFormat format)
{
    return QString::fromUtf16(rowOf(format).spotWord);
}
bool isDraft(BreakFormat format)
{
    return rowOf(format).draft;
}

BreakFormat byId(const nlohmann::ordered_json &value)
{
    // Checked before get, which throws a type error on a JSON value that is not text.
    if (!value.is_string())
        return BreakFormat::randomSpots;
    const QString wanted = QString::fromStdString(value.get<std::string>());
    for (const FormatRow &row : kFormats) {
        if (wanted == QString::fromUtf16(row.id))
            return row.format;
    }
    return BreakFormat::randomSpots;
}

}  // namespace break_format

// ---------------------------------------------------------------- shared helpers

namespace stream_break {

QString characterKey(const QString &text)
{
    return stream_text::oneBlank(text).toLower();
}

bool isPictureUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

QString cleanBuyer(const QString &text)
{
    QString handle = stream_text::oneBlank(text);
    // Trimming after each "@" brings the next one to the front: "@@ jo hn" becomes "@ jo hn", then
    // "jo hn". The cut comes last, so dropped signs and blanks do not use up the 40 characters.
    while (handle.startsWith(u'@'))
        handle = stream_text::trimmed(handle.mid(1));
    return stream_text::cut(handle, 40);
}

}  // namespace stream_break

// ---------------------------------------------------------------- cards and spots

BreakCard BreakCard::fromEvent(const ScanEvent &event, QStringList characters, QStringList kinds)
{
    BreakCard card;
    card.name = event.name;
    card.set = event.set;
    card.number = event.number;
    card.usd = event.priceValue;
    card.kinds = std::move(kinds);
    card.chars = std::move(characters);
    return card;
}

double BreakSpot::marketTotal() const
{
    double total = 0.0;
    for (const BreakCard &card : cards)
        total += card.usd.value_or(0.0);
    return total;
}

const BreakCard *BreakSpot::topHit() const
{
    const BreakCard *top = nullptr;
    for (const BreakCard &card : cards) {
        // Strictly greater, so the first of equal prices stays. Only priced cards become top,
        // which is why top->usd can be read unchecked. The answer points into the spot's own list
        // and holds only until that list changes.
        if (card.usd && (!top || *card.usd > *top->usd))
            top = &card;
    }
    return top;
}

bool BreakSpot::owns(const BreakCard &card) const
{
    if (!card.kinds.isEmpty() && anyKeyIn(card.kinds, kinds))
        return true;
    // Without characters on one side nothing can match, so no keys are built. Kinds and characters
    // are never compared with each other.
    if (chars.isEmpty() || card.chars.isEmpty())
        return false;
    return anyKeyIn(card.chars, chars);
}

// ---------------------------------------------------------------- the break

StreamBreak::StreamBreak(BreakFormat format, QList<BreakSpot> spots, QString title, Options options)
    : counting(options.counting)
    , pictures(options.pictures)
    , cycle(options.cycle)
    , _format(format)
    , _title(std::move(title))
    , _spots(std::move(spots))
    , _pool(std::move(options.pool))
    , _unclaimed(std::move(options.unclaimed))
{
    // At least one spot must exist: round and onTheClock divide by the number of spots.
    if (_spots.isEmpty())
        _spots.append(BreakSpot {break_format::spotWord(format) + u" 1"_s, {}, {}, {}, {}, {}});
    // Runs after the list is filled, because _spotIndex measures _spots; the parameter it came
    // from has been moved away by now.
    _current = _spotIndex(options.current) ? options.current : 0;
}

StreamBreak StreamBreak::create(int count, const QList<SpotDef> &definitions, BreakFormat format, const QString &title)
{
    QList<BreakSpot> spots;
    if (!definitions.isEmpty()) {
        // The limits are applied to the definitions here, before the constructor, which takes its
        // spots as they are.
        for (const SpotDef &def : definitions.mid(0, kMaxSpots)) {
            BreakSpot spot;
            spot.label = stream_text::cut(stream_text::trimmed(def.label), 40);
            spot.buyer = stream_break::cleanBuyer(def.buyer);
            spot.chars = def.chars.mid(0, 60);
            spot.kinds = def.kinds.mid(0, 20);
            spot.images = def.images.mid(0, 60);
            spots.append(std::move(spot));
        }
    } else {
        // A count of 0 gives one spot and 999 gives 200.
        const int n = std::clamp(count, 1, kMaxSpots);
        const QString word = break_format::spotWord(format);
        for (int i = 1; i <= n; ++i)
            spots.append(BreakSpot {word + u' ' + QString::number(i), {}, {}, {}, {}, {}});
    }
    return StreamBreak(format, std::move(spots), stream_text::cut(stream_text::trimmed(title), 60));
}

bool StreamBreak::routed() const
{
    return std::any_of(
        _spots.begin(), _spots.end(), [](const BreakSpot &s) { return !s.chars.isEmpty() || !s.kinds.isEmpty(); });
}

int StreamBreak::soldCount() const
{
    return static_cast<int>(
        std::count_if(_spots.begin(), _spots.end(), [](const BreakSpot &s) { return !s.buyer.isEmpty(); }));
}

int StreamBreak::pickNumber() const
{
    // Counts from 1 and names the pick about to be made, not the last one.
    return static_cast<int>(_picks.size()) + 1;
}

int StreamBreak::round() const
{
    // Integer division: with 3 spots, picks 0 to 2 belong to round 1, and once 3 picks are made
    // round 2 begins.
    return static_cast<int>(_picks.size() / _spots.size()) + 1;
}

int StreamBreak::onTheClock() const
{
    const qsizetype n = _spots.size();
    const qsizetype k = _picks.size();
    const qsizetype r = k / n;
    const qsizetype p = k % n;
    // r counts rounds from 0, so the odd ones run backwards. With 3 spots and 4 picks made, r is 1
    // and p is 1, giving spot 3 - 1 - 1 = 1; the whole run is 0, 1, 2, 2, 1, 0, 0. The last spot
    // of a round therefore also opens the next one.
    const bool back = _format == BreakFormat::snakeDraft && r % 2 == 1;
    return static_cast<int>(back ? n - 1 - p : p);
}

struct StreamBreak::Routes {
    bool routed = false;
    QHash<QString, int> byKind;
    QHash<QString, int> byChar;
    QHash<QString, int> byLabel;

    explicit Routes(const QList<BreakSpot> &spots)
    {
        for (qsizetype i = 0; i < spots.size(); ++i) {
            const BreakSpot &spot = spots[i];
            const int at = static_cast<int>(i);
            routed = routed || !spot.chars.isEmpty() || !spot.kinds.isEmpty();
            for (const QString &kind : spot.kinds)
                keep(byKind, stream_break::characterKey(kind), at);
            for (const QString &character : spot.chars)
                keep(byChar, stream_break::characterKey(character), at);
            // Labels are only trimmed and lowered, not put through characterKey, so a double blank
            // inside a label still counts. _spotForSet prepares the card's set the same way; the
            // two must stay alike or lookups miss.
            keep(byLabel, lowerTrimmed(spot.label), at);
        }
    }

    // The earlier spot keeps a key.
    static void keep(QHash<QString, int> &table, const QString &key, int at)
    {
        if (!table.contains(key))
            table.insert(key, at);
    }

    // The first spot that BreakSpot::owns the card, as a walk over the spots in order would find it.
    std::optional<int> owner(const BreakCard &card) const
    {
        std::optional<int> first;
        const auto look = [&first](const QHash<QString, int> &table, const QStringList &keys) {
            for (const QString &key : keys) {
                const auto it = table.constFind(stream_break::characterKey(key));
                // The lowest index wins across both tables, not the first table asked. A card
                // whose kind belongs to spot 4 and whose character belongs to spot 1 goes to spot
                // 1.
                if (it != table.constEnd() && (!first || *it < *first))
                    first = *it;
            }
        };
        look(byKind, card.kinds);
        look(byChar, card.chars);
        return first;
    }
};

bool StreamBreak::operator==(const StreamBreak &other) const
{
    // Written out member by member because a defaulted comparison would also compare the table
    // pointers, and a break that has routed a card would differ from the same break read from its
    // file.
    return counting == other.counting && pictures == other.pictures && cycle == other.cycle && _format == other._format
        && _title == other._title && _spots == other._spots && _current == other._current && _pool == other._pool
        && _picks == other._picks && _unclaimed == other._unclaimed;
}

const StreamBreak::Routes &StreamBreak::_routes()
{
    // The table is const once made, so copies can hold the same one. Any new operation that edits
    // a spot's label, characters or kinds would have to reset it.
    if (!_routeTable)
        _routeTable = std::make_shared<const Routes>(_spots);
    return *_routeTable;
}

std::optional<int> StreamBreak::_spotForSet(const BreakCard &card) const
{
    if (!card.set)
        return std::nullopt;
    const QString wanted = lowerTrimmed(*card.set);
    // A blank set counts as no set; otherwise it would match a spot whose label is blank.
    if (wanted.isEmpty())
        return std::nullopt;
    // A const method cannot build the table, so it uses one that exists and otherwise walks the
    // spots. Both ways give the first spot with that label.
    if (_routeTable) {
        const auto it = _routeTable->byLabel.constFind(wanted);
        return it == _routeTable->byLabel.constEnd() ? std::nullopt : std::optional<int>(*it);
    }
    for (qsizetype i = 0; i < _spots.size(); ++i) {
        if (lowerTrimmed(_spots[i].label) == wanted)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> StreamBreak::addCard(const BreakCard &card)
{
    if (!counting)
        return std::nullopt;
    // Drafts pool every card before any routing, even when spots own characters or kinds.
    if (break_format::isDraft(_format)) {
        _pool.append(card);
        return -1;
    }
    std::optional<int> spot;
    const Routes &routes = _routes();
    if (routes.routed) {
        spot = routes.owner(card);
        // The set label is asked only after no owner was found, so ownership beats a matching set
        // name.
        if (!spot)
            spot = _spotForSet(card);
        if (!spot) {
            _unclaimed.append(card);
            return -2;
        }
    } else {
        // A break without owners always places the card: on the spot named like its set, else on
        // the current one.
        spot = _spotForSet(card).value_or(_current);
    }
    // No range check is needed: owners and label matches are positions in _spots, and _current is
    // kept inside it by the constructor and by every method that moves it.
    _spots[*spot].cards.append(card);
    return spot;
}

bool StreamBreak::pick(int index)
{
    if (!break_format::isDraft(_format) || index < 0 || index >= _pool.size())
        return false;
    // Read before the pick is recorded, since the clock is worked out from the number of picks.
    const int spot = onTheClock();
    _spots[spot].cards.append(_pool.takeAt(index));
    // The index is the card's place before it was taken, which undoPick needs to put it back.
    _picks.append(BreakPick {spot, index});
    return true;
}

bool StreamBreak::undoPick()
{
    if (_picks.isEmpty())
        return false;
    const BreakPick last = _picks.takeLast();
    // Picks can come from a file that lists no card for their spot, so the card is not taken for
    // granted.
    if (_spotIndex(last.spot) && !_spots[last.spot].cards.isEmpty()) {
        BreakCard card = _spots[last.spot].cards.takeLast();
        // The pool may have shrunk through removeFromPool, which leaves recorded places alone. A
        // card picked from place 3 returns to place 1 when one card is left.
        _pool.insert(std::min<qsizetype>(last.pool, _pool.size()), std::move(card));
    }
    // True even when no card came back: the pick itself is gone and the clock has moved back one
    // turn.
    return true;
}

bool StreamBreak::removeFromPool(int index)
{
    if (index < 0 || index >= _pool.size())
        return false;
    _pool.removeAt(index);
    return true;
}

bool StreamBreak::claim(int index, int spot)
{
    // The spot is checked before the card is taken, so a refused claim cannot lose it. Whether the
    // spot owns the card is not asked; this is a choice made by hand.
    if (index < 0 || index >= _unclaimed.size() || !_spotIndex(spot))
        return false;
    _spots[spot].cards.append(_unclaimed.takeAt(index));
    return true;
}

bool StreamBreak::dropUnclaimed(int index)
{
    if (index < 0 || index >= _unclaimed.size())
        return false;
    _unclaimed.removeAt(index);
    return true;
}

bool StreamBreak::moveCard(int spot, int index, std::optional<int> target)
{
    // The order matters: _spots[spot] may be read only once the spot is known to exist. Drafts
    // refuse because undoPick takes the last card of the spot that picked.
    if (!_spotIndex(spot) || index < 0 || index >= _spots[spot].cards.size() || break_format::isDraft(_format))
        return false;
    // Taken out first, so a target equal to the source puts the card at the end of the same spot.
    BreakCard card = _spots[spot].cards.takeAt(index);
    if (target && _spotIndex(*target))
        _spots[*target].cards.append(std::move(card));
    return true;
}

void StreamBreak::previous()
{
    // Stops at the first spot, as next stops at the last; neither wraps around.
    _current = std::max(0, _current - 1);
}

void StreamBreak::next()
{
    _current = std::min(static_cast<int>(_spots.size()) - 1, _current + 1);
}

void StreamBreak::setCurrent(int index)
{
    if (_spotIndex(index))
        _current = index;
}

void StreamBreak::setBuyer(int spot, const QString &text)
{
    if (_spotIndex(spot))
        _spots[spot].buyer = stream_break::cleanBuyer(text);
}

}  // namespace tandrel
