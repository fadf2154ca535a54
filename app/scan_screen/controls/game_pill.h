// The scanner's game pill in its title bar and the game sheet it opens: one chip per game, the
// current one marked, those without card data with a download arrow and their size.
#pragma once

#include <QAbstractButton>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

struct GameProfile;

// One game's chip in the sheet.
class GameChip final : public QAbstractButton {
public:
    GameChip(const GameProfile &profile, bool current, bool ready, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // Chips share the sheet's width: a row of them may be narrower than their natural widths.
    QSize minimumSizeHint() const override { return {96, sizeHint().height()}; }
    const QString &game() const { return _game; }
    bool current() const { return _current; }
    bool ready() const { return _ready; }
    // The size label after a game that is not ready; none when ready or not in the table.
    const std::optional<QString> &sizeLabel() const { return _size; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _game;
    QString _name;
    bool _current;
    bool _ready;
    std::optional<QString> _size;
};

// The pill: the current game's name in accent with a caret; key "scan-game-pill".
class GamePill final : public QAbstractButton {
public:
    explicit GamePill(QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};

namespace game_pill {

// The pill wrapped for tours and tooltips: the tooltip "Choose game" (with the shortcut when one is
// given) and the coach target "scan.game".
void gamePillTarget(GamePill *pill, const QString &shortcut = {});

// The sheet "What are you scanning?" with the ten chips in table order; the chosen game's id, or
// none when it closed otherwise.
QCoro::Task<std::optional<QString>> showGameSheet(
    QWidget *context, QString current, std::function<bool(const QString &game)> ready);

}  // namespace game_pill

}  // namespace tandrel
