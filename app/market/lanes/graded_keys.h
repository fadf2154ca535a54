// The keys a card's graded prices are filed under, in the order they are tried: the one rule the
// per-card price files, the shipped graded table and the stream stage share.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel::graded_keys {

// Magic: "<id>:<finish>", "nonfoil" written "normal". Every other game: "<id>|<product>" then "<id>",
// the product being the digits of the first "/product/<digits>_" of the picture address, else
// "set:" and the set name (nothing when none). Never fails.
QStringList gradedKeysOf(const QString &game, const QString &id, const QString &finish,
    const std::optional<QString> &image, const std::optional<QString> &setName);

}  // namespace tandrel::graded_keys
