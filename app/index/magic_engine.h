// What the Magic index and lookup need of the scan engine they run in: its context, the kept frame's
// hooks, its Magic index, its life, and the question tables of its vote. The scan core implements it.
#pragma once

#include "app/index/scan_context.h"
#include "app/model/card/card_result.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class MagicIndex;

// The answer of a frame without a title band.
QCoro::Task<std::optional<QStringList>> noTitleBand();

// Joins the title band's lines into one read.
QString joinTitleBand(const QStringList &lines);

// What the kept frame and the clue rail offer the lookups; the core answers them from its parts.
struct ScanFrameHooks {
    std::function<bool()> hasKeptFrame = [] { return false; };
    // "white", "black" or none, as the kept frame's crops read the border.
    std::function<std::optional<QString>()> readBorderShade = [] { return std::optional<QString>(); };
    // The title band's lines, read from the kept frame; none when it has no title band.
    std::function<QCoro::Task<std::optional<QStringList>>()> titleBandLines = [] { return noTitleBand(); };
    std::function<void(const QString &line)> showActionCoach = [](const QString &) {};
    std::function<void(const QString &chip)> recordSighting = [](const QString &) {};
    std::function<void(const QString &chip, const std::optional<QString> &detail)> lockChip
        = [](const QString &, const std::optional<QString> &) {};
};

// The engine as the Magic index and lookup see it. Every call is made on the engine's own thread.
class MagicEngine {
public:
    virtual ~MagicEngine() = default;

    virtual ScanContext &scanContext() = 0;
    virtual const ScanFrameHooks &frameHooks() const = 0;
    // The engine's one Magic index, made on first use.
    virtual MagicIndex &magicIndex() = 0;
    // False once the engine is disposed: an answer that arrives later is dropped.
    virtual bool scanning() const = 0;
    // Expires with the engine: a read that outlives it finds it gone.
    virtual std::weak_ptr<const int> lifeToken() const = 0;

    // The tables of the open questions, keyed by the question's "pick:" id.
    // A copy of the question's rows; none when it has none.
    virtual std::optional<std::vector<CardResult>> pickRows(const QString &id) const = 0;
    virtual void setPickRows(const QString &id, std::vector<CardResult> rows) = 0;
    virtual void removePickRows(const QString &id) = 0;
    virtual void setPickHint(const QString &id, std::optional<QString> hint) = 0;
    virtual void setPickAsRead(const QString &id, QSet<QString> ids) = 0;
    virtual void setPickNamePins(const QString &id, bool pins) = 0;
    virtual void setPickPrintedTotal(const QString &id, int total) = 0;
    virtual void setPickBorderShade(const QString &id, const QString &shade) = 0;
};

}  // namespace tandrel
