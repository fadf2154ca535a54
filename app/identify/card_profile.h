// The card profile: the fields one card's frames have read, their locks and the agreed second look.
#pragma once

#include <QString>

#include <optional>

namespace tandrel {

class CardProfile final {
public:
    // Clears every sighting, observation and lock.
    void reset() { _secondLookAgreed = false; }
    bool isEmpty() const { return true; }
    std::optional<QString> locked(const QString &) const { return std::nullopt; }
    std::optional<QString> lockedFresh() const { return std::nullopt; }
    QString describe() const { return {}; }
    bool secondLookAgreed() const { return _secondLookAgreed; }

private:
    bool _secondLookAgreed = false;
};

}  // namespace tandrel
