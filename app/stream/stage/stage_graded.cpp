// The stage's graded-price keys.
#include "app/stream/stage/stage_graded.h"

#include "app/market/lanes/graded_keys.h"

namespace tandrel::stage_graded {

// Hands the card straight to graded_keys, so the stage looks prices up by the same rule as the
// price files.
QStringList gradedKeys(const QString &game, const QString &id, const QString &finish,
    const std::optional<QString> &image, const std::optional<QString> &set)
{
    return graded_keys::gradedKeysOf(game, id, finish, image, set);
}

}  // namespace tandrel::stage_graded
