// The keys the stage looks the card on screen up under in the graded-price table.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel::stage_graded {

// The graded-price keys of the card, in the order tried (the price files' rule, graded_keys).
QStringList gradedKeys(const QString &game, const QString &id, const QString &finish,
    const std::optional<QString> &image, const std::optional<QString> &set);

}  // namespace tandrel::stage_graded
