// Which card read the build uses, from its three build switches, and the settings line naming it.
#pragma once

#include "app/recognition/paddle/paddle_eyes.h"

#include <QString>

#include <optional>

namespace tandrel::paddle_eyes {

// The switch values of a build; none is a switch that is not set.
struct ArmSwitches {
    std::optional<QString> dualCrop;
    std::optional<QString> quelReader;
    std::optional<QString> fullDet;
};

// A switch selects its arm with the value "1"; the dual crop wins when both it and the Quel reader are on.
ReaderArm readerArmOf(const ArmSwitches &switches);
QString readerArmLine(const ArmSwitches &switches);
QString armLetter(ReaderArm arm);

// The switches this program was built with, and the arm and settings line they give.
ArmSwitches buildSwitches();
ReaderArm readerArmOf();
QString readerArmLine();

}  // namespace tandrel::paddle_eyes
