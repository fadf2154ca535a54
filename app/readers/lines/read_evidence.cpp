// The clue rail's sightings, locks, hold and gate, staleness and signature.
#include "app/readers/lines/read_evidence.h"

#include "app/platform/core/clock.h"

#include <algorithm>

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns sightings of clues into chip states and decides when a committed card may be read again.
// see(), sight() and projectFields() ask gated() first, then find their chip, update its times and
// count, and report through the log and onLock. A chip turns green by repeated sight() calls, by
// lock(), by a locked solver field or by commitUsing(). commitUsing() also starts the hold;
// release() greys the board but leaves the committed anchor behind as a gate, which a different
// anchor, sceneChanged() or reset() lifts. An idle board expires only when tick() is called.
constexpr qint64 kCountGapMs = 300;  // a sighting counts again after this
constexpr qint64 kStaleMs = 2000;
// A single chip fades after 2200 ms, while tick() clears the whole unheld board once its newest
// sighting is more than 2000 ms old.
constexpr qint64 kLitMs = 2200;
constexpr qint64 kGlowMs = 700;
constexpr qint64 kRefusalMs = 900;
constexpr int kAnchorCardsKept = 64;

qint64 now()
{
    return Clock::current().nowMs();
}

QString orDash(const std::optional<QString> &v)
{
    return v ? *v : u"-"_s;
}

// None for a value that is blank once trimmed.
std::optional<QString> trimmedValue(const std::optional<QString> &v)
{
    if (!v)
        return std::nullopt;
    QString t = v->trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

const QStringList &bareIds()
{
    static const QStringList ids {u"year"_s, u"total"_s, u"artist"_s, u"cn"_s};
    return ids;
}

}  // namespace

bool EvidenceClue::isLit(qint64 t) const
{
    // grey() also stamps lastSeen, so the sightings test is what keeps a freshly greyed chip from
    // looking lit. A committed chip does not fade.
    return committed || (sightings > 0 && t - lastSeen <= kLitMs);
}

int EvidenceClue::looksAt(qint64 t) const
{
    return committed ? 2 : isLit(t) ? 1 : 0;
}

void EvidenceClue::restart(qint64 t)
{
    value.reset();
    firstSeen = lastSeen = t;
    sightings = 1;
    committed = false;
}

void EvidenceClue::grey(qint64 t)
{
    value.reset();
    firstSeen = lastSeen = t;
    sightings = 0;
    committed = false;
}

void ReadEvidence::say(const QString &line) const
{
    if (log)
        log(line);
}

void ReadEvidence::emitChip(const EvidenceClue &chip, const QString &why, qint64 t) const
{
    if (!log)
        return;
    log(chip.name + u" looks="_s + QString::number(chip.looksAt(t)) + u" value="_s + orDash(chip.value) + u" why="_s
        + why);
}

// The pointer goes into _chips: adding, removing or rebuilding chips can leave it dangling, so
// look the chip up again after those and after a callback.
EvidenceClue *ReadEvidence::chip(const QString &id)
{
    const auto it = std::find_if(_chips.begin(), _chips.end(), [&](const EvidenceClue &c) { return c.name == id; });
    return it == _chips.end() ? nullptr : &*it;
}

EvidenceClue &ReadEvidence::addChip(const QString &id, qint64 t)
{
    EvidenceClue c;
    c.name = id;
    c.firstSeen = c.lastSeen = t;
    c.sightings = 1;
    _chips.push_back(c);
    return _chips.back();
}

void ReadEvidence::removeChip(const QString &id)
{
    _chips.erase(std::remove_if(_chips.begin(), _chips.end(), [&](const EvidenceClue &c) { return c.name == id; }),
        _chips.end());
}

void ReadEvidence::greyAll(qint64 t)
{
    for (EvidenceClue &c : _chips)
        c.grey(t);
}

bool ReadEvidence::anyActive() const
{
    return std::any_of(
        _chips.begin(), _chips.end(), [](const EvidenceClue &c) { return c.sightings > 0 || c.committed; });
}

// Tells whether a sighting must be dropped, and re-arms the rail as a side effect. Pass the anchor
// text when the sighting carries one; without it a released rail is not re-armed here. The order
// matters: the hold blocks even a new anchor, which counts only after release().
bool ReadEvidence::gated(const std::optional<QString> &anchorSighting, qint64 t)
{
    if (!configured())
        return false;
    if (_held)
        return true;
    if (!_anchorValue)
        return false;
    // Another reading of the same card must not re-arm: with 123 committed for card-123 and 123a
    // noted for card-123, 123a stays ignored, while 124 opens the gate.
    if (anchorSighting && *anchorSighting != *_anchorValue
        && !(_cardId && _anchorCards.contains(*anchorSighting) && _anchorCards.value(*anchorSighting) == *_cardId)) {
        const QString old = *_anchorValue;
        _anchorValue.reset();
        _cardId.reset();
        _lastIgnored.reset();
        say(u"re-armed: new anchor "_s + *anchorSighting + u" (committed was "_s + old + u')');
        return false;
    }
    if (anchorSighting)
        _refusalAt = t;
    const QString w = anchorSighting.value_or(u"-"_s);
    if (_lastIgnored != w) {
        _lastIgnored = w;
        say(u"ignored: anchor="_s + w + u" while committed "_s + *_anchorValue + u" is still the card"_s);
    }
    return true;
}

void ReadEvidence::configure(const std::vector<ChipSpec> &specs)
{
    // Repeating the same ids and labels in the same order must not drop a hold in progress, so
    // this returns before any state is touched.
    if (_specs && _specs->size() == specs.size()
        && std::equal(specs.begin(), specs.end(), _specs->begin(),
            [](const ChipSpec &a, const ChipSpec &b) { return a.id == b.id && a.label == b.label; }))
        return;
    const qint64 t = now();
    _chips.clear();
    _observations.clear();
    _projected.clear();
    _held = false;
    _anchorValue.reset();
    _cardId.reset();
    _anchorCards.clear();
    _anchorOrder.clear();
    _lastIgnored.reset();
    _vote = 0;
    _changedAt.reset();
    _specs = specs;
    _anchorId.reset();
    QStringList ids;
    for (const ChipSpec &s : specs) {
        if (s.anchor && !_anchorId)
            _anchorId = s.id;
        EvidenceClue c;
        c.name = s.id;
        c.grey(t);
        _chips.push_back(c);
        ids << s.id;
    }
    say(u"rail configured: "_s + ids.join(u',') + u" anchor="_s + orDash(_anchorId));
}

std::vector<EvidenceClue> ReadEvidence::clues() const
{
    if (configured())
        return _chips;
    // Sorts indices by firstSeen, with ties in insertion order. Insertion order alone would be
    // wrong after the clock has stepped back.
    std::vector<std::size_t> order(_chips.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return _chips[a].firstSeen < _chips[b].firstSeen; });
    std::vector<EvidenceClue> out;
    out.reserve(order.size());
    for (std::size_t i : order)
        out.push_back(_chips[i]);
    return out;
}

bool ReadEvidence::isEmpty() const
{
    return (configured() ? !anyActive() : _chips.empty()) && _vote == 0;
}

bool ReadEvidence::anchorGreen() const
{
    if (!_anchorId)
        return false;
    const auto it
        = std::find_if(_chips.begin(), _chips.end(), [&](const EvidenceClue &c) { return c.name == *_anchorId; });
    return it != _chips.end() && it->committed;
}

// Counts a sighting without a value; this alone does not turn a chip green. The gap runs from the
// previous sighting, so a clue seen every 33 ms is refreshed but gains no count.
void ReadEvidence::see(const QString &id)
{
    const qint64 t = now();
    if (id.isEmpty() || gated(std::nullopt, t))
        return;
    EvidenceClue *c = chip(id);
    if (!c) {
        if (configured())
            return;
        _changedAt = t;
        emitChip(addChip(id, t), u"seen"_s, t);
        return;
    }
    if (c->sightings > 0) {
        if (t - c->lastSeen >= kCountGapMs) {
            ++c->sightings;
            _changedAt = t;
        }
        c->lastSeen = t;
        return;
    }
    c->sightings = 1;
    c->firstSeen = c->lastSeen = t;
    _changedAt = t;
    emitChip(*c, u"seen"_s, t);
}

void ReadEvidence::sight(const QString &id, const QString &value)
{
    const QString v = value.trimmed();
    if (id.isEmpty() || v.isEmpty())
        return;
    const qint64 t = now();
    const std::optional<QString> anchorSighting = (_anchorId && id == *_anchorId) ? std::optional(v) : std::nullopt;
    if (gated(anchorSighting, t))
        return;
    EvidenceClue *c = chip(id);
    if (!c) {
        if (configured())
            return;
        c = &addChip(id, t);
    }
    const auto obs = _observations.find(id);
    if (obs != _observations.end() && obs->value == v) {
        // Here the gap runs from lastCounted, so steady reads every 33 ms still count about every
        // 300 ms. Only the observation's count leads to green; the chip's count is also raised by
        // see().
        if (t - obs->lastCounted >= kCountGapMs) {
            ++obs->count;
            obs->lastCounted = t;
            ++c->sightings;
            _changedAt = t;
        }
        obs->lastSeen = t;
        c->lastSeen = t;
        // Nothing may use c or obs after this call, since lock() runs a hook that can change the
        // rail.
        if (obs->count > 1 && !c->committed)
            lock(id, t, v);
        return;
    }
    // Both flags must be read before the insert and restart() overwrite what they describe; the
    // insert may also invalidate obs.
    const bool hadObservation = obs != _observations.end();
    const bool wasGreen = c->committed;
    _observations.insert(id, Observation {v, t, t, 1});
    c->restart(t);
    c->value = v;
    _changedAt = t;
    emitChip(*c, !hadObservation ? u"seen"_s : wasGreen ? u"value-changed (check dropped)"_s : u"value-changed"_s, t);
}

// Turns the chip green without waiting for repeated sightings. A chip that is already green still
// takes the new time and value, but onLock and the log stay quiet.
void ReadEvidence::lock(const QString &id, std::optional<qint64> at, const QString &detail)
{
    if (_held || id.isEmpty())
        return;
    const qint64 t = at.value_or(now());
    EvidenceClue *c = chip(id);
    if (!c) {
        if (configured())
            return;
        c = &addChip(id, t);
    }
    c->lastSeen = t;
    c->sightings = std::max(c->sightings, 1);
    if (const QString d = detail.trimmed(); !d.isEmpty())
        c->value = d;
    if (c->committed)
        return;
    // Set before the hook runs, so a hook that locks the same id again returns early instead of
    // recursing.
    c->committed = true;
    _changedAt = t;
    const EvidenceClue shown = *c;  // the hook may reach back into the rail
    if (onLock)
        onLock();
    emitChip(shown, u"checked"_s, t);
}

// Brings the chips in line with the solver's current fields. The fields decide green outright: a
// locked one turns its chip green and an unlocked one takes green away, whatever sight() had built
// up.
void ReadEvidence::projectFields(
    const QString &game, const std::vector<SolverField> &fields, const std::function<void(const QString &)> &onNewKind)
{
    const qint64 t = now();
    const auto idOf = [&](const SolverField &f) { return u"field:"_s + game + u':' + f.kind; };
    std::optional<QString> anchorSighting;
    if (configured() && _anchorId) {
        for (const SolverField &f : fields) {
            if (idOf(f) == *_anchorId)
                anchorSighting = f.value;
        }
    }
    if (gated(anchorSighting, t))
        return;
    for (const QString &bare : bareIds()) {
        if (!configured())
            removeChip(bare);
        else if (EvidenceClue *c = chip(bare))
            c->grey(t);
    }
    QSet<QString> ids;
    for (const SolverField &f : fields)
        ids.insert(idOf(f));
    if (!configured()) {
        for (const QString &old : std::as_const(_projected)) {
            if (!ids.contains(old))
                removeChip(old);
        }
    }
    _projected = ids;
    // Earlier reads no longer count towards green; a later sight() starts again at one.
    _observations.clear();
    for (const SolverField &f : fields) {
        const QString id = idOf(f);
        EvidenceClue *c = chip(id);
        if (!c) {
            if (configured())
                continue;
            if (onNewKind)
                onNewKind(f.kind);
            c = &addChip(id, t);
            _changedAt = t;
        }
        // A chip just added above already looks 1, so an unlocked new kind logs no seen line;
        // onNewKind is its only report.
        const int before = c->looksAt(t);
        const bool changed = c->value && *c->value != f.value;
        // A new value loses the old check first, so a locked field whose value changed passes the
        // test below and fires onLock again.
        if (changed && c->committed) {
            c->committed = false;
            c->firstSeen = t;
            c->sightings = 1;
        }
        c->value = f.value;
        c->lastSeen = t;
        if (configured()) {
            // The solver's count replaces the chip's own, raised to at least 1 so that the chip is
            // lit.
            const int s = std::max(f.count, 1);
            if (s > c->sightings)
                _changedAt = t;
            c->sightings = s;
        }
        if (f.locked && !c->committed) {
            _changedAt = t;
            if (onLock)
                onLock();
            c = chip(id);  // the hook may have reached back into the rail
            if (!c)
                continue;
        }
        c->committed = f.locked;
        const int after = c->looksAt(t);
        if (after == before && !changed)
            continue;
        emitChip(*c,
            changed              ? u"value-changed"_s
                : after > before ? (after == 2 ? u"checked"_s : u"seen"_s)
                                 : u"check dropped"_s,
            t);
    }
}

// Turns the used clues and the anchor green without calling onLock, then starts the hold. The
// anchor joins the set even when the caller leaves it out.
void ReadEvidence::commitUsing(
    const QStringList &used, const std::optional<QString> &anchorValue, const std::optional<QString> &cardId)
{
    if (!configured())
        return;
    const qint64 t = now();
    QStringList set;
    for (const QString &id : used) {
        if (!id.isEmpty() && !set.contains(id))
            set << id;
    }
    if (_anchorId && !set.contains(*_anchorId))
        set << *_anchorId;
    for (const QString &id : std::as_const(set)) {
        EvidenceClue *c = chip(id);
        if (!c)
            continue;
        c->lastSeen = t;
        c->sightings = std::max(c->sightings, 1);
        if (!c->value && _observations.contains(id))
            c->value = _observations.value(id).value;
        if (!c->committed) {
            c->committed = true;
            emitChip(*c, u"committed (resolver used it)"_s, t);
        }
    }
    _held = true;
    _changedAt = t;
    const std::optional<QString> given = trimmedValue(anchorValue);
    std::optional<QString> anchorText = given;
    // Text already on the anchor chip wins over the argument: with 9 on the chip and no
    // anchorValue, the gate stores 9. An empty chip takes the argument. If both are missing, no
    // gate remains after release().
    if (EvidenceClue *a = _anchorId ? chip(*_anchorId) : nullptr) {
        if (a->value)
            anchorText = a->value;
        else
            a->value = given;
    }
    _anchorValue = anchorText;
    _cardId = trimmedValue(cardId);
    if (_anchorValue && _cardId)
        noteAnchorCard(*_anchorValue, *_cardId);
    say(u"hold: committed anchor="_s + orDash(anchorText) + u" green="_s + set.join(u','));
}

// Ties an anchor reading to a card so that gated() can recognise it. Noting a known reading again
// updates its card but keeps its place in the eviction order.
void ReadEvidence::noteAnchorCard(const QString &value, const QString &cardId)
{
    const QString v = value.trimmed();
    if (v.isEmpty() || cardId.isEmpty() || cardId.startsWith(u"pick:"_s))
        return;
    if (!_anchorCards.contains(v))
        _anchorOrder << v;
    _anchorCards.insert(v, cardId);
    // The order list and the map must keep the same keys: with 65 distinct readings, the first
    // leaves both.
    while (_anchorOrder.size() > kAnchorCardsKept)
        _anchorCards.remove(_anchorOrder.takeFirst());
}

qint64 ReadEvidence::noteSameCard()
{
    _refusalAt = now();
    return *_refusalAt;
}

// Leaves _anchorValue and _cardId set: once _held is false, they are what gated() compares new
// sightings with.
void ReadEvidence::release()
{
    if (!configured() || !_held)
        return;
    const qint64 t = now();
    _held = false;
    greyAll(t);
    _observations.clear();
    _projected.clear();
    _vote = 0;
    _changedAt = t;
    say(u"released: board grey, waiting for a new anchor (committed "_s + orDash(_anchorValue) + u')');
}

// Forgets hold, gate and votes, but keeps the specs and the noted anchor cards. With no change
// time left, the rail does not glow.
void ReadEvidence::reset()
{
    if (!configured()) {
        _chips.clear();
    } else {
        const bool any = anyActive() || _held;
        greyAll(now());
        if (any)
            say(u"reset: board grey"_s);
    }
    _held = false;
    _anchorValue.reset();
    _cardId.reset();
    _lastIgnored.reset();
    _observations.clear();
    _projected.clear();
    _vote = 0;
    _changedAt.reset();
}

void ReadEvidence::clearKeepGate()
{
    if (!configured()) {
        reset();
        return;
    }
    if (_held)
        return;
    const bool any = anyActive();
    greyAll(now());
    _observations.clear();
    _projected.clear();
    _vote = 0;
    if (any)
        say(u"cleared: frame discarded (gate kept: "_s + orDash(_anchorValue) + u')');
}

// Lifts the gate but not the hold: while _held is set, gated() still blocks.
void ReadEvidence::sceneChanged()
{
    if (!_anchorValue && !_cardId)
        return;
    say(u"re-armed: scene changed (committed was "_s + orDash(_anchorValue) + u')');
    _anchorValue.reset();
    _cardId.reset();
    _lastIgnored.reset();
}

// The newest sighting speaks for the whole board, so one fresh clue keeps older ones from being
// cleared. A released grey board has no active chip and, without votes, passes through here with
// its gate intact.
void ReadEvidence::tick(qint64 t)
{
    if (_held)
        return;
    std::optional<qint64> latest;
    for (const EvidenceClue &c : _chips) {
        if (c.sightings > 0 || c.committed)
            latest = std::max(latest.value_or(c.lastSeen), c.lastSeen);
    }
    if (latest) {
        if (t - *latest <= kStaleMs)
            return;
        if (configured())
            say(u"stale: nothing sighted for 2s"_s);
        reset();
        return;
    }
    // Votes without an active chip expire by the last change instead; repeating the same vote does
    // not renew that time.
    if (_vote >= 1 && _changedAt && t - *_changedAt > kStaleMs)
        reset();
}

void ReadEvidence::vote(int n)
{
    if (n != _vote)
        _changedAt = now();
    _vote = n;
    _votesNeeded = 2;
}

bool ReadEvidence::refusingAt(std::optional<qint64> start, qint64 now)
{
    return start && now - *start <= kRefusalMs;
}

bool ReadEvidence::glowingAt(std::optional<qint64> start, qint64 now)
{
    return start && now - *start <= kGlowMs;
}

QString ReadEvidence::sig(qint64 now) const
{
    return sigOf(clues(), glowing(now), _held, now, _vote);
}

// Only a green chip writes its value; lit and grey ones write null even when they hold one.
QString ReadEvidence::sigOf(const std::vector<EvidenceClue> &clues, bool glowing, bool held, qint64 now, int vote)
{
    QStringList chips;
    for (const EvidenceClue &c : clues) {
        const int look = c.looksAt(now);
        chips << c.name + u':' + QString::number(look) + u':' + (look == 2 && c.value ? *c.value : u"null"_s);
    }
    return (glowing ? u"true"_s : u"false"_s) + u'|' + QString::number(vote) + u"|2|"_s
        + (held ? u"true"_s : u"false"_s) + u'|' + chips.join(u',');
}

namespace read_evidence {

// An empty id and a pick: id give no refusal; noteAnchorCard() skips the same ids.
std::optional<QString> chipHoldRefusal(
    const QString &anchorKey, const QString &frameCardId, const QString &frameCardText, const QString &heldCardId)
{
    if (frameCardId.isEmpty() || frameCardId.startsWith(u"pick:"_s) || frameCardId == heldCardId)
        return std::nullopt;
    return u"chip hold: refused anchor="_s + anchorKey + u": frame reads "_s + frameCardText;
}

}  // namespace read_evidence

}  // namespace tandrel
