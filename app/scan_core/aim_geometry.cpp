// The aim state's answers.
#include "app/scan_core/aim_geometry.h"

#include "app/scan_core/scan_context.h"

namespace tandrel {

// Joins the context's game with the aim state's recorded deadline, so clearing the deadline or
// changing the game turns the wide box off at the next call.
bool mtgWideActive(const QString &game, std::optional<qint64> deadline)
{
    return game == QLatin1String("mtg") && deadline.has_value();
}

bool vintageTraceHoldsWideBox(const QString &) { return false; }
bool vintageTraceArmsGuide(const QString &) { return false; }

bool AimState::mtgWide() const { return mtgWideActive(_context.game, wideBoxDeadline); }

}  // namespace tandrel
