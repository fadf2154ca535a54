// The memory of recent Magic reads that proves a printing's finish over a few seconds.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tandrel {

class FoilProofMemory final {
public:
    static constexpr qint64 kWindowMs = 4000;

    void observe(const QString &ocrText, qint64 nowMs);
    // Forgets every observation and the last decision.
    void reset();
    // The proven finish, or none when the reads cannot tell.
    std::optional<QString> finishFor(const QStringList &finishes, qint64 nowMs, const QString &ocrText,
                                     const std::function<std::optional<int>(const QString &set)> &releaseYear);
    std::optional<int> familyRowFor(const QStringList &rows, qint64 nowMs, const QString &ocrText,
                                    const std::function<std::optional<int>(const QString &set)> &releaseYear);
    std::optional<bool> printedFoil(qint64 nowMs, const QString &ocrText,
                                    const std::function<std::optional<int>(const QString &set)> &releaseYear);

    int lastFrames() const { return _lastFrames; }
    bool lastAscii() const { return _lastAscii; }

private:
    int _lastFrames = 0;
    bool _lastAscii = false;
};

}  // namespace tandrel
