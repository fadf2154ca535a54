// The foil marks of modern Magic collector lines ("DMU ★ EN" on foil cards, "DMU • EN" on non-foil
// ones) and the memory that proves a card's printed finish from them over the last few seconds.
#pragma once

#include "app/model/card/card_result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

namespace tandrel {

// One mark found in a text: the set code before it (lower case), the language after it, and whether it
// was a star (or an asterisk, which the text reader may give for the star).
struct FoilProof {
    QString set;
    QString lang;
    bool star = false;
    bool asterisk = false;

    // "FoilProof(dmu ★ en)"; "*" for an asterisk proof, "•" for a dot proof.
    QString debugText() const;
    friend bool operator==(const FoilProof &, const FoilProof &) = default;
};

namespace mtg_foil_proof {

using ReleaseYear = std::function<std::optional<int>(const QString &set)>;

// The proofs of the text, in text order.
QList<FoilProof> parseFoilProofs(const QString &text);
// Equal, or, for a card code of three or more characters, one stray character read in front of it.
bool setAgrees(const QString &read, const QString &card);
// Sets released in 2015 or later, and m15, ktk and c14.
bool setCounts(const QString &set, const ReleaseYear &releaseYear);

// A list's verdict: foil (true) or non-foil, and whether it rests on asterisks alone.
struct Verdict {
    bool foil = false;
    bool byAsterisk = false;
};
std::optional<Verdict> verdict(const QList<FoilProof> &proofs, bool barred);

}  // namespace mtg_foil_proof

class FoilProofMemory final {
public:
    static constexpr qint64 kWindowMs = 4000;
    static constexpr int kMaxProofs = 40;
    using ReleaseYear = mtg_foil_proof::ReleaseYear;

    // Forgets proofs older than the window, remembers the text's proofs at that time, keeps the newest 40.
    void observe(const QString &ocrText, qint64 nowMs);
    // Forgets every remembered proof.
    void reset();
    // Printed foil (true), printed non-foil (false), or none when the marks cannot tell.
    std::optional<bool> printedFoil(
        const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear);
    // "foil" or "nonfoil" when the printed answer exists and the card comes in that finish.
    std::optional<QString> finishFor(
        const CardResult &card, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear);
    // The first row in the finish that the first row's printed answer gives; none for fewer than two rows.
    std::optional<int> familyRowFor(
        const QList<CardResult> &rows, qint64 nowMs, const QString &ocrText, const ReleaseYear &releaseYear);

    const QList<std::pair<qint64, FoilProof>> &proofs() const { return _proofs; }
    // How many frames showed a matching proof in the last decision.
    int lastFrames() const { return _lastFrames; }
    // Whether the last decision rested on asterisk proofs alone.
    bool lastAscii() const { return _lastAscii; }

private:
    QList<std::pair<qint64, FoilProof>> _proofs;
    int _lastFrames = 0;
    bool _lastAscii = false;
};

}  // namespace tandrel
