// The keys under which the per-card price files keep a printing's graded prices.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel::price_proto {

// Magic: "<id>:<finish>" ("normal" for "nonfoil"). Other games: "<id>|<tail>" then "<id>", the tail
// being the product number of the picture address, else "set:<set name>". Keys `shared` answers true
// for are left out.
QStringList protoGradedKeys(const QString &game, const QString &id, const QString &finish,
                            const std::optional<QString> &image, const std::optional<QString> &setName,
                            const std::function<bool(const QString &key)> &shared = {});

}  // namespace tandrel::price_proto
