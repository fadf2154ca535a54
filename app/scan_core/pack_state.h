// What the engine keeps across frames for the nine pack games: the partial key board, the title
// wait, the last read attempt and the most recent key.
#pragma once

#include "app/identify/pack_read_policy.h"
#include "app/identify/partial_key.h"
#include "app/model/card_result.h"
#include "app/readers/title_wait.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace tandrel {

class PackState final {
public:
    PartialBoard partial;
    // The card serial of the partial board: the stare's change count it last began a card with.
    int partialSerial = 0;
    TitleWait titleWait;
    // The last read attempt of a pack game; none before the first.
    std::optional<PackReadAttempt> attempt;

    void clearPartial() { partial.reset(); }
    // The answer to one frame's OCR text and title: a card, a question or none, and the raw code text.
    // No code is parsed yet: nothing is answered and the OCR text goes on as the raw text.
    std::pair<std::optional<CardResult>, std::optional<QString>> resolveGame(const QString &ocrText, const QString &)
    {
        return {std::nullopt, ocrText};
    }
    void forgetRecentKey()
    {
        _recentKey.reset();
        _recentKeyAt.reset();
    }
    // The printed code of the current read plan; none without a plan.
    std::optional<QString> planPrintedCode() const { return std::nullopt; }
    int sceneNumber() const { return partialSerial; }
    const std::optional<QString> &recentKey() const { return _recentKey; }

private:
    std::optional<QString> _recentKey;
    std::optional<qint64> _recentKeyAt;
};

}  // namespace tandrel
