// Checking the candidate rows of a pack read lane by lane against the other clues of the same read,
// and what that says: which candidates survive, whether one is cleared for commit, the trace note.
#pragma once

#include "app/model/layouts/clue_specs.h"
#include "app/packs/build/pack_clues.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace tandrel {

// The clues of one read that the lanes compare. Immutable once built.
struct ReadClues {
    QString credit;  // the artist credit read
    QString year;  // four digits, or empty
    QSet<QString> passcodes;  // every run of exactly 8 digits
    QString text;  // the frame's whole read text
    QString badge;  // the rarity badge; "+?" for a plus badge read without its tier
    std::optional<ClueMask> mask;  // the effect text's word mask
    QString title;  // the title band, lines separated by line feeds
    QString titleName;  // a name already locked for the title, or empty
    QString artist;  // an artist resolved with confidence against the pack's artists, or empty

    ReadClues withCreditYear(QString newArtist, QString newCredit, QString newYear) const;
    ReadClues withTitle(QString newTitle, QString newTitleName) const;

    friend bool operator==(const ReadClues &, const ReadClues &) = default;
};

struct FrameNarrowing {
    QList<int> survivors;
    bool ask = false;
    QString note;  // one trace fragment; empty when the lanes said nothing
    bool cleared = false;
};

struct EffectResolution {
    std::optional<int> card;
    QList<int> choices;  // 2 to 4 candidates to offer, else empty
    int fits = 0;  // 1 for an unclear single fit, the fit count for a text too generic to list
    QString note;
};

namespace clue_verify {

// Runs the spine's live lanes that the pack did not switch off over the candidate rows.
ClueVerification verifyCandidates(const PackClues &clues, const QSet<QString> &disabledLanes, const QString &game,
    const ReadClues &read, const std::vector<PackClues::Row> &rows, const SpineSpec &spine);

// What one verification means for the read: kept candidates, ask or commit, and a trace note.
// `ownCount` leading candidates carry the read key itself; later ones come from sibling keys.
FrameNarrowing narrowByVerification(const ClueVerification &verification, int count, int ownCount, bool yearMayDecide);

// The one candidate that a second frame may confirm.
std::optional<int> secondFrameSurvivor(
    const ClueVerification &verification, const FrameNarrowing &narrowing, int ownCount);

// An effect-text read: one card, a short choice, or nothing.
EffectResolution resolveByEffect(const ClueVerification &verification, int count);

}  // namespace clue_verify
}  // namespace tandrel
