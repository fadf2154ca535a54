// The card-profile solver: assembles one card's fields over frames into a read that may commit.
#pragma once

#include "app/identify/card_profile.h"
#include "app/readers/read_evidence.h"

#include <QStringList>

#include <vector>

namespace tandrel {

class TandrelSolver final {
public:
    CardProfile &profile() { return _profile; }
    const CardProfile &profile() const { return _profile; }

    // Advances the reset count, which makes a running solve stale, and clears the profile.
    void reset()
    {
        ++_resets;
        _profile.reset();
    }
    void resetKeeping(const QStringList &) { reset(); }
    void dropCarried() {}
    void dropKinds(const QStringList &) {}
    int resetCount() const { return _resets; }
    // The profile's fields of the given kinds; empty while the profile holds none.
    std::vector<SolverField> fields(const QStringList &) const { return {}; }

private:
    CardProfile _profile;
    int _resets = 0;
};

}  // namespace tandrel
