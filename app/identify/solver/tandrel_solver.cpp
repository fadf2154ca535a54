/*
 * Gathers one card's clues over frames and turns the locked ones into a card key. observe feeds
 * each frame to the profile and to _latest; fields reports from both, while assemble passes the
 * profile to assembleProfile2, whose result profileReadFromAssembly can split into Magic's parts.
 * observe works out _contradicted anew for each frame, and while it is set no lock shows and
 * nothing assembles. Both resets raise _generation, by which a running solve learns that its card
 * is gone.
 */
#include "app/identify/solver/tandrel_solver.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

QString joined(const FrameClues &clues, bool withValues)
{
    QStringList parts;
    for (const auto &[field, value] : clues)
        parts.append(withValues ? field + u'=' + value : field);
    return parts.join(u',');
}

bool hasField(const FrameClues &clues, const QString &field)
{
    return clueValue(clues, field).has_value();
}

}  // namespace

QString AssembledRead::text() const
{
    QString out = game + u' ' + kind + u'=' + value + u" linked{"_s + joined(linked, true) + u'}';
    // Dropped fields are listed by name without their values; "linked{}" is printed even when
    // empty.
    if (!dropped.empty())
        out += u" dropped{"_s + joined(dropped, false) + u'}';
    if (!mayCommit)
        out += u" ask-only"_s;
    return out;
}

namespace card_profile {

// Tries the spines in spec order and builds the read from the first that passes partner, spread
// and required-field checks.
std::optional<AssembledRead> assembleProfile2(const CardProfile &profile, const ClueSpec &spec)
{
    for (const SpineSpec &spine : spec.spines) {
        const auto value = profile.locked(spine.field);
        // A spine whose field is not locked counts as absent, not as failed, so it cannot stop the
        // later ones.
        if (!value)
            continue;
        bool holds = true;
        std::optional<QString> partnerValue;
        if (spine.partner) {
            partnerValue = profile.locked(*spine.partner);
            // Being locked is not enough: the partner must also have been seen together with this
            // value.
            holds = partnerValue && profile.coOccurred(spine.field, *value, *spine.partner, *partnerValue);
            if (holds && spine.partnerMinimum) {
                bool ok = false;
                const int number = partnerValue->toInt(&ok);
                // A partner that is not a number counts as 0. With a minimum of 1998, "1997" fails
                // and "1998" passes.
                holds = (ok ? number : 0) >= *spine.partnerMinimum;
            }
        }
        if (holds)
            holds = profile.spreadOf(spine.field, *value) <= spine.maxSpread;
        if (holds) {
            // Required fields need a lock but not a shared frame; one seen apart from the value
            // ends up in dropped.
            holds = std::all_of(spine.requiredFields.begin(), spine.requiredFields.end(), [&](const QString &field) {
                const auto locked = profile.locked(field);
                return locked && !locked->isEmpty();
            });
        }
        if (!holds) {
            // A locked pair whose year was never seen beside it ends the search here, so the cn
            // spine cannot answer in its place.
            if (spine.stopsLaterSpines)
                return std::nullopt;
            continue;
        }
        AssembledRead read {spec.game, spine.field, *value, {}, {}, false};
        if (spine.partner)
            read.linked.emplace_back(*spine.partner, *partnerValue);
        QStringList fields = spine.requiredFields + spine.extras;
        for (const VerifierSpec &lane : spine.lanes)
            fields.append(lane.field);
        for (const QString &field : fields) {
            // One field can be listed twice, for example year as both partner and lane; the first
            // entry counts.
            if (field == spine.field || (spine.partner && field == *spine.partner) || hasField(read.linked, field)
                || hasField(read.dropped, field))
                continue;
            const auto locked = profile.locked(field);
            if (!locked || locked->isEmpty())
                continue;
            if (profile.coOccurred(spine.field, *value, field, *locked))
                read.linked.emplace_back(field, *locked);
            else
                read.dropped.emplace_back(field, *locked);
        }
        QStringList linkedNames;
        for (const auto &entry : read.linked)
            linkedNames.append(entry.first);
        // Only linked fields can earn the right to commit; dropped ones have no say.
        read.mayCommit = spine.assembledMayCommit(linkedNames);
        return read;
    }
    return std::nullopt;
}

std::optional<ProfileRead> profileReadFromAssembly(const AssembledRead &read)
{
    if (read.game != u"mtg"_s)
        return std::nullopt;
    const auto yearText = clueValue(read.linked, u"year"_s);
    if (!yearText)
        return std::nullopt;
    bool ok = false;
    const int year = yearText->trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    if (read.kind == u"pair"_s) {
        const qsizetype slash = read.value.indexOf(u'/');
        // Turns away both a missing slash (-1) and a leading one (0). "12/350" has it at 2, giving
        // number "12" and total 350.
        if (slash < 1)
            return std::nullopt;
        const int total = read.value.mid(slash + 1).trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        // A pair read may lack an artist, and a dropped artist is not looked at.
        const QString artist = clueValue(read.linked, u"artist"_s).value_or(QString());
        return ProfileRead {year, read.value.left(slash), total, artist, !artist.isEmpty()};
    }
    const auto linkedArtist = clueValue(read.linked, u"artist"_s);
    // A cn read must have an artist; a dropped one will do, but is then reported as not linked.
    const QString artist = linkedArtist.value_or(clueValue(read.dropped, u"artist"_s).value_or(QString()));
    if (artist.isEmpty())
        return std::nullopt;
    return ProfileRead {year, read.value, std::nullopt, artist, linkedArtist.has_value()};
}

}  // namespace card_profile

CardProfile::Time TandrelSolver::now() const
{
    const Clock &clock = _clock ? *_clock : Clock::current();
    return std::chrono::duration_cast<CardProfile::Time>(clock.monotonic());
}

void TandrelSolver::observe(
    const FrameClues &clues, const QString &cardKey, const std::optional<QString> &anchorKind, bool resetOnAnchorChange)
{
    const CardProfile::Time at = now();
    // The key is unset at first and after reset(), so the next frame resets once more and a solve
    // begun in between goes stale.
    if (_cardKey != cardKey)
        reset();
    _cardKey = cardKey;
    _profile.tick(at);
    // tick can empty a profile left idle, and _latest must not outlive it.
    if (_profile.isEmpty())
        _latest.clear();
    if (resetOnAnchorChange && anchorKind) {
        const auto seen = clueValue(clues, *anchorKind);
        const auto last = clueValue(_latest, *anchorKind);
        if (seen && last && *seen != *last) {
            // Clears the profile directly, without reset(), so _generation stays put and a running
            // solve remains valid.
            _profile.reset();
            _latest.clear();
        }
    }
    // Asked before and after the frame is taken in, since taking it in changes the profile; either
    // answer counts.
    _contradicted = _profile.contradicts(clues);
    _profile.observe(clues, at);
    _contradicted = _contradicted || _profile.contradicts(clues);
    for (const auto &[kind, value] : clues)
        putClue(_latest, kind, value);
}

void TandrelSolver::reset()
{
    // Unlike this reset, resetKeeping leaves _cardKey alone, so further frames of the same card do
    // not wipe what was kept.
    ++_generation;
    _profile.reset();
    _cardKey.reset();
    _latest.clear();
    _contradicted = false;
}

void TandrelSolver::resetKeeping(const QStringList &kinds)
{
    ++_generation;
    _profile.resetKeeping(kinds);
    // Refilled from locks alone: a value seen but not yet locked disappears from _latest.
    _latest.clear();
    for (const QString &kind : kinds) {
        const auto locked = _profile.locked(kind);
        if (locked && !hasField(_latest, kind))
            _latest.emplace_back(kind, *locked);
    }
    _contradicted = false;
}

void TandrelSolver::dropKinds(const QStringList &kinds)
{
    _profile.dropKinds(kinds);
    // Without this, fields would go on listing the dropped kinds.
    std::erase_if(_latest, [&](const auto &entry) { return kinds.contains(entry.first); });
}

void TandrelSolver::dropCarried()
{
    dropKinds(_profile.carriedKinds());
}

std::vector<SolverField> TandrelSolver::fields(const QStringList &kinds) const
{
    std::vector<SolverField> out;
    QStringList done;
    for (const QString &kind : kinds) {
        if (done.contains(kind))
            continue;
        done.append(kind);
        const auto value = clueValue(_latest, kind);
        if (!value)
            continue;
        // The lock must be on the latest value; a lock on an older one does not count.
        const bool locked = !_contradicted && _profile.locked(kind) == *value;
        out.push_back(SolverField {kind, *value, locked, int(_profile.countOf(kind, *value))});
    }
    return out;
}

std::optional<AssembledRead> TandrelSolver::assemble(const ClueSpec &spec) const
{
    if (_contradicted || _profile.secondLookSettled())
        return std::nullopt;
    // A conflict in any kind of any spine blocks the whole spec, even if another spine would hold.
    for (const SpineSpec &spine : spec.spines)
        for (const QString &kind : spine.kinds())
            if (_profile.conflicted(kind))
                return std::nullopt;
    return card_profile::assembleProfile2(_profile, spec);
}

}  // namespace tandrel
