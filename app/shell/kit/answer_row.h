// The foot of a modal that asks for one answer: "Cancel" and the action, right-aligned.
#pragma once

#include <QString>

#include <functional>

namespace tandrel {

class KitModal;
class TdButton;

namespace kit {

// Adds the row to `modal`'s body: "Cancel" (ghost, keyed `cancelKey`) closes the modal with none,
// the action (primary, labelled `actionLabel`, keyed `actionKey`) runs `act`. Returns the action's button.
TdButton *addAnswerRow(KitModal *modal, const QString &cancelKey, const QString &actionLabel, const QString &actionKey,
    std::function<void()> act);

}  // namespace kit

}  // namespace tandrel
