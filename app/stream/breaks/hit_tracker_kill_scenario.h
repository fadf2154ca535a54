// The case break the tracker's kill test runs: three tiers, then forty scans (every fifth of no tier,
// every ninth of another set), each counted and saved.
#pragma once

#include "app/stream/breaks/hit_tracker.h"

#include <QList>

namespace tandrel::test {

inline HitTracker hitKillStart()
{
    HitTracker t;
    t.game = QStringLiteral("onepiece");
    t.set = QStringLiteral("Origins");
    t.tiers = {HitTier {QStringLiteral("SEC"), 5.0, std::nullopt, {QStringLiteral("SEC")}, 0, {}},
        HitTier {QStringLiteral("Alt Art"), 10.0, std::nullopt, {QStringLiteral("SR Alt Art")}, 0, {}},
        HitTier {QStringLiteral("SP"), std::nullopt, std::nullopt, {QStringLiteral("SP")}, 0, {}}};
    return t;
}

inline QList<HitSourceCard> hitKillScans()
{
    QList<HitSourceCard> scans;
    const QString labels[] = {QStringLiteral("SEC"), QStringLiteral("SR · Alt Art"), QStringLiteral("SP")};
    for (int i = 0; i < 40; ++i) {
        HitSourceCard card;
        card.label = i % 5 == 4 ? QStringLiteral("C") : labels[i % 3];
        card.name = QStringLiteral("Card %1").arg(i);
        card.set = i % 9 == 8 ? QStringLiteral("Other") : QStringLiteral("Origins");
        scans.append(card);
    }
    return scans;
}

}  // namespace tandrel::test
