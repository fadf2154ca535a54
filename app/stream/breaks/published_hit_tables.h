// Published and shipped hit tables: the data service's hit_tables.json, checked all or nothing, and the
// pull-rate tables that ship with the program, each with the note on where its numbers come from.
#pragma once

#include "app/stream/breaks/hit_tracker.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel {

class PublishedHitTables {
public:
    struct Tier {
        QString name;
        std::optional<double> perCase;
        QStringList groups;
    };
    struct Rule {
        // Exactly one selector is set.
        QSet<QString> sets;
        QStringList setPrefixes;
        QString codePrefix;
        QString tierTable;
        QString source;
        QHash<QString, double> rateOverrides;
        bool countOnly = false;
    };

    // The tables of a usable schema-1 file; none when any member breaks the format.
    static std::optional<PublishedHitTables> parse(const nlohmann::ordered_json &doc);

    std::optional<HitTable> tableFor(const QString &game, const QString &set, const QString &code) const;
    bool coversGame(const QString &game) const;
    bool namesSet(const QString &game, const QString &set, const QString &code) const;

private:
    QRegularExpression _exclude;
    QHash<QString, QList<Tier>> _tierTables;
    QHash<QString, QList<Rule>> _rules;
};

namespace hit_tables {

// The shipped (or, where published tables cover the product, the published) table of a product.
std::optional<HitTable> shippedHitTable(
    const QString &game, const QString &set, const QString &code, const PublishedHitTables *published);
// Products whose table keeps every tier, whatever cards the set has.
bool keepsEveryTier(const QString &game, const QString &set, const QString &code);

}  // namespace hit_tables

}  // namespace tandrel
