// The break the kill test runs: twenty spots that own one character each, sold one by one, then thirty
// scanned cards routed into them (every seventh owned by nobody), each change saved, then the end.
#pragma once

#include "app/stream/breaks/stream_break.h"

#include <functional>
#include <vector>

namespace tandrel::test {

inline StreamBreak killScenarioStart()
{
    QList<SpotDef> defs;
    for (int i = 0; i < 20; ++i)
        defs.append(SpotDef {QStringLiteral("Spot %1").arg(i + 1), {}, {QStringLiteral("Hero %1").arg(i)}, {}, {}});
    return StreamBreak::create(0, defs, BreakFormat::randomSpots, QStringLiteral("Kill run"));
}

inline std::vector<std::function<void(StreamBreak &)>> killScenarioChanges()
{
    std::vector<std::function<void(StreamBreak &)>> changes;
    for (int i = 0; i < 20; ++i)
        changes.push_back([i](StreamBreak &b) { b.setBuyer(i, QStringLiteral("@buyer%1").arg(i)); });
    for (int j = 0; j < 30; ++j) {
        changes.push_back([j](StreamBreak &b) {
            BreakCard card;
            card.name = QStringLiteral("Card %1").arg(j);
            card.set = QStringLiteral("Set");
            card.usd = j * 1.25;
            card.chars = {j % 7 == 0 ? QStringLiteral("Nobody") : QStringLiteral("hero  %1").arg(j % 20)};
            b.addCard(card);
        });
    }
    return changes;
}

}  // namespace tandrel::test
