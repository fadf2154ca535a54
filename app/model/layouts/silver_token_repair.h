// The Gundam silver-ink token repair record, filled in by the code repairs and refused by the pack read
// preparation.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

// The Gundam silver-ink token repair: a key when one held candidate remains, else only the
// candidates, which the read preparation turns into a refusal.
struct SilverTokenRepair {
    std::optional<QString> key;
    // The read letters, "-", and the number as read.
    QString token;
    // The held candidate keys; never empty.
    QStringList candidates;

    // "<token> could be <a> / <b> — tilt the foil code into the light"
    QString refusal() const;

    bool operator==(const SilverTokenRepair &) const = default;
};

}  // namespace tandrel
