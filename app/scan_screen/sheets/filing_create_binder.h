// Making a binder: which game it holds (when the caller does not know), its name, the new binder and
// the store's save.
#pragma once

#include <QSet>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class Binder;
class BinderStore;

namespace collection_screen {

// The game sheet's answer for its "Add a game" row.
inline constexpr QStringView kAddGameAnswer = u"*add-game";

// Asks which game the binder holds when `game` is none, then the binder's name (titled with the game's
// label); a name given (blank included: the store names it "Binder <n>") makes the binder and saves
// the store. Null when the user stopped anywhere or the context has gone before the name was given.
QCoro::Task<std::shared_ptr<Binder>> createBinder(
    QWidget *context, BinderStore &store, std::optional<QString> game = std::nullopt);

// The game sheet alone: a game key, kAddGameAnswer, or none when dismissed.
QCoro::Task<std::optional<QString>> askBinderGame(QWidget *context);

// The add-game step behind the game sheet's "Add a game" row: shows the add-game sheet, downloads the
// chosen game and gives its key, or none. Until the game manager installs it, the row ends the flow.
using AddGameFlow = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;
void setAddGameFlow(AddGameFlow flow);

// The games on this computer, known once the installed-games check and the Magic data check have
// ended: a pack loaded or installed, and Magic also when its data is on disk. The game sheet marks
// the other games "Not downloaded" then; until then no row carries the mark.
using GamesPresentCheck = std::function<QCoro::Task<QSet<QString>>()>;
QCoro::Task<QSet<QString>> gamesOnComputer();
// Null puts the program's own check back.
void setGamesPresentCheck(GamesPresentCheck check);

// Said when a binder was named but the store could not save it (the binder is not kept).
inline constexpr QStringView kNotSavedToast = u"The new binder could not be saved, so it was not made.";

}  // namespace collection_screen
}  // namespace tandrel
