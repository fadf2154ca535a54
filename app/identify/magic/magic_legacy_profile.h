// The title fallback of an old Magic card: the printings of the title read, narrowed and corroborated
// by the other reads of the bottom line.
#pragma once

#include "app/index/magic_corner.h"
#include "app/index/magic_solver_policy.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tandrel::magic_solver_policy {

// A chip read as printed, or rebuilt from a repaired read.
enum class ChipSource { read, reconstructed };

struct LegacyProfile {
    QStringList titles;
    QString artist;
    std::optional<int> year;
    std::optional<int> yearTop;
    ChipSource yearSource = ChipSource::read;
    QStringList cns;
    ChipSource cnSource = ChipSource::read;
    QList<int> totals;
    ChipSource totalSource = ChipSource::read;
    QString label;
};

struct LegacySolution {
    QStringList rows;  // keys offered; empty unless solved
    QString outcome;  // why it refused; empty when solved
    QStringList steps;

    bool isAsk() const { return !rows.isEmpty(); }
    QString trace() const;
};

LegacyProfile legacyProfileOf(const std::optional<Corner> &corner, const QString &credit, const QString &label,
    const QStringList &titles, std::optional<int> year);

using CreditOfKey = std::function<QString(const QString &key)>;
using HasKey = std::function<bool(const QString &set, const QString &cn)>;
using MaxPlainCn = std::function<int(const QString &set)>;
using IsSetTop = std::function<bool(int total)>;

LegacySolution solveLegacyProfile(const CreditOfKey &creditOfKey, const NameOfKey &nameOfKey,
    const LegacyProfile &profile, const QStringList &pool, const HasKey &hasKey, const MaxPlainCn &maxPlainCn,
    const ReleaseYearOfKey &releaseYearOfKey, const IsSetTop &isSetTop);

// The keys of the pool the test holds for, in pool order.
QStringList legacyChipAgrees(const QStringList &pool, const std::function<bool(const QString &key)> &test);
// The agreeing keys when there are any, else the pool.
QStringList legacyChipKeep(const QStringList &pool, const QStringList &agreeing);

}  // namespace tandrel::magic_solver_policy
