// The collector line of a Magic card read into a Corner: set code, number, rarity and language of a
// modern card, or the number pair after an old card's copyright notice.
#pragma once

#include "app/identify/magic/magic_markers.h"
#include "app/index/magic_corner.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel::magic_solver_policy {

// Whether a set code prints this number and the printed total (0: none) does not exceed its numbers.
using SetFits = std::function<bool(const QString &set, int number, int total)>;
using LineSink = std::function<void(const QString &line)>;

// Reads the joined OCR text of a frame. `knownSetCodes` may be null when the card data has no set list.
// `onRefuse` is called at most once, and nothing is returned after it; `onWhy` at most once, and only
// when nothing was returned or refused.
std::optional<Corner> parseCornerText(const QString &text, const QSet<QString> *knownSetCodes, const LineSink &onWhy,
    const LineSink &onRefuse, const SetFits &setFits);

// A corner whose number carries the suffix letter P or S with no rarity read beside it ("0035S"):
// the same corner read with that letter as its rarity instead (number 35, rarity S), the two glyphs
// being the same. None for any other corner. Which reading a set prints is for its keys to say.
std::optional<Corner> gluedRarityReading(const Corner &corner);

struct CollectorAfterSet {
    QString printedCn;
    int number = 0;
    QString rarity;
    std::optional<int> total;
};
// Token indices of the copyright zone: from one before to four after every year token.
using CornerZone = QSet<qsizetype>;
std::optional<CollectorAfterSet> collectorAfterSetCode(
    const CornerTokens &tokens, qsizetype setIndex, const CornerZone &copyrightZone);

bool _cornerTokenIsYear(const QString &text);
bool cornerHeadIsCopyrightYear(int head);
bool cornerPeelHeadIsDateShaped(int head);

bool retroCnIsLetterPrefixed(const QString &cn);
bool retroCandidateIsSetCode(const QString &candidate, const QStringList &setCodes);

}  // namespace tandrel::magic_solver_policy
