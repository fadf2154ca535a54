// Narrowing a frame's candidate printings to one: the lanes in order, then commit, wait or picker.
#pragma once

#include "app/identify/narrow/narrow.h"
#include "app/identify/narrow/narrow_fields.h"
#include "app/identify/solver/single_read.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// Everything the scan engine hands the narrowing for the current frame.
struct NarrowInputs {
    std::optional<ArtField> art;
    QList<NarrowCandidate> candidates;
    // The answer is one card, not a "pick:" question.
    bool isCard = false;
    narrow::CreditsFn credits;
    // Frames seen for this card, this one included.
    int frame = 1;
    QString game;
    QList<LineConf> nameLines;
    narrow::PackNamesFn packNames;
    std::optional<LineConf> numberLine;
    // The answer's id has fewer than two finish-family rows.
    bool oneRow = false;
    // Gundam: the codes the name plate locks the question to.
    QSet<QString> plateCodes;
    // Gundam: the plus count the card's sightings settled on; 0 otherwise.
    int plusCount = 0;
    std::optional<QString> readCode;
    // "set", "number", "code", "healed"; "title" is ignored.
    QStringList repairs;
    std::optional<LineConf> setLine;
    bool spSeen = false;
    std::optional<StampField> stamp;
    narrow::TwinCreditsFn twinCredits;
    // The frame's vouch exists and is for the answer's id.
    bool vouched = false;
    // Where the confident-read spec is looked up; the built table by default.
    single_read::SpecLookup specLookup;
};

namespace narrow {

NarrowDecision narrowToOne(const NarrowInputs &in);

// A contained-name game must ask before committing a vote for a card no second field agreed on.
bool voteMustAsk(const QString &game, bool secondFieldAgreed, const QString &id);

// The name holds "SP" as a word.
bool isSpPrinting(const NarrowCandidate &candidate);
// Gundam: the name holds a tournament word.
bool isTournamentCopy(const QString &game, const NarrowCandidate &candidate);

}  // namespace narrow

}  // namespace tandrel
