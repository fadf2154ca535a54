// What one pack-game read attempt left behind: the raw code, its trace, the coach text and the
// inferred code, kept by the engine for the screen and the next frame.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tandrel {

struct PackReadAttempt {
    QString rawCode;
    QString trace;
    bool jpNudge = false;
    std::optional<QString> coach;
    std::optional<QString> inferredCode;
    bool sawChinese = false;
    QStringList passcodeKeys;
};

}  // namespace tandrel
