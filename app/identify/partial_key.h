// Half-read pack keys: the board of fragments seen over one card's frames.
#pragma once

#include <QString>

#include <optional>

namespace tandrel {

class PartialBoard final {
public:
    // Resets the board for a new card with its serial (the stare's change count).
    void newCard(int serial)
    {
        reset();
        _serial = serial;
    }
    void reset() {}
    int serial() const { return _serial; }
    std::optional<QString> lockedTitle() const { return std::nullopt; }
    std::optional<int> lockedYear() const { return std::nullopt; }

private:
    int _serial = 0;
};

}  // namespace tandrel
