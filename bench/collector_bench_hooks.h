// Master Sets' hooks for the benchmarks: Magic from the installed printings index, and optionally one
// generated pack game, with the real finish-family and key-family rules.
#pragma once

#include "app/identify/pack/key_family.h"
#include "app/market/collector/collector_data.h"
#include "app/packs/magic/printings_index.h"
#include "app/readers/lines/key_family_labels.h"
#include "app/readers/stamp/finish_family.h"

#include <QHash>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tandrel::bench {

inline QCoro::Task<void> collectorNone()
{
    co_return;
}
inline QCoro::Task<bool> collectorYes()
{
    co_return true;
}

// `packGame` with `cards` and `years` is the one pack game installed (none when `cards` is null);
// `binders` answers the store's list.
inline CollectorHooks collectorHooks(std::function<std::shared_ptr<const BinderList>()> binders, QString packGame = {},
    std::shared_ptr<const JsonMap> cards = {}, QHash<QString, int> years = {})
{
    using ordered_json = nlohmann::ordered_json;
    CollectorHooks hooks;
    hooks.ensureInstalled = collectorNone;
    hooks.packInstalled = [packGame, cards](const QString &game) { return cards && game == packGame; };
    hooks.cardMapOf = [packGame, cards](const QString &game) -> std::shared_ptr<const JsonMap> {
        return game == packGame ? cards : nullptr;
    };
    hooks.cluesOf = [years](const QString &) {
        return CollectorClues {years, [](const ordered_json &, const QString &) { return QString(); }};
    };
    hooks.livePackRowPriceUsd
        = [](const QString &, const ordered_json &, const QString &) { return std::optional<double>(); };
    hooks.collectsMagicOnDisk = [](bool) { return collectorYes(); };
    hooks.binders = std::move(binders);
    hooks.magicCheck = collectorYes;
    hooks.printingsEnsure = collectorNone;
    hooks.printingsGeneration = [] { return PrintingsIndex::generation(); };
    hooks.printingsNames = [] { return PrintingsIndex::allNames(); };
    hooks.printingsForName = [](const QString &name) { return PrintingsIndex::forName(name); };
    hooks.finishResidualGroups = [](const QString &game, const QStringList &labels, const QStringList &ids) {
        return finish_family::finishResidualGroups(game, labels, ids);
    };
    hooks.keyFamilyLabels = [](const QStringList &labels) { return key_family::keyFamilyLabels(labels); };
    hooks.keyFamilyTells
        = [](const QString &label, const QString &trt) { return key_family::keyFamilyTells(label, trt); };
    return hooks;
}

}  // namespace tandrel::bench
