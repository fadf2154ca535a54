// The usability rules of the shared break and hit tables.
#include "app/packs/updates/shared_tables.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <cmath>

using Json = nlohmann::ordered_json;

namespace tandrel::shared_tables {

namespace {

bool isNonEmptyText(const Json &v) { return v.is_string() && !v.get_ref<const std::string &>().empty(); }

bool isNonEmptyTextList(const Json &v)
{
    if (!v.is_array() || v.empty()) {
        return false;
    }
    for (const Json &item : v) {
        if (!isNonEmptyText(item)) {
            return false;
        }
    }
    return true;
}

bool isRate(const Json &v)
{
    return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 0;
}

bool breakTableUsable(const Json &t)
{
    if (!t.is_object()) {
        return false;
    }
    const auto by = t.find("by");
    if (by == t.end() || !by->is_string()) {
        return false;
    }
    const std::string &word = by->get_ref<const std::string &>();
    const char *listName = word == "key" ? "keys" : word == "id" ? "ids" : word == "name" ? "names" : nullptr;
    if (!listName) {
        return false;
    }
    const auto kinds = t.find("kinds");
    if (kinds == t.end() || !kinds->is_array() || kinds->empty()) {
        return false;
    }
    for (const Json &k : *kinds) {
        if (!k.is_string()) {
            return false;
        }
    }
    const auto lists = t.find(listName);
    if (lists == t.end() || !lists->is_array() || lists->size() != kinds->size()) {
        return false;
    }
    for (const Json &l : *lists) {
        if (!l.is_array()) {
            return false;
        }
    }
    return true;
}

// The tier names of a table when its tiers are usable.
std::optional<QSet<QString>> tierNames(const Json &tiers)
{
    if (!tiers.is_array() || tiers.empty() || tiers.size() > 20) {
        return std::nullopt;
    }
    QSet<QString> names;
    for (const Json &tier : tiers) {
        if (!tier.is_object()) {
            return std::nullopt;
        }
        const auto name = tier.find("name");
        const auto groups = tier.find("groups");
        if (name == tier.end() || !isNonEmptyText(*name) || groups == tier.end() || !isNonEmptyTextList(*groups)) {
            return std::nullopt;
        }
        if (const auto rate = tier.find("perCase"); rate != tier.end() && !rate->is_null() && !isRate(*rate)) {
            return std::nullopt;
        }
        names.insert(QString::fromStdString(name->get<std::string>()));
    }
    return names;
}

bool ruleUsable(const Json &rule, const QHash<QString, QSet<QString>> &tables)
{
    if (!rule.is_object()) {
        return false;
    }
    int selectors = 0;
    for (const char *key : {"sets", "setPrefix"}) {
        if (const auto it = rule.find(key); it != rule.end()) {
            if (!isNonEmptyTextList(*it)) {
                return false;
            }
            ++selectors;
        }
    }
    if (const auto it = rule.find("codePrefix"); it != rule.end()) {
        if (!isNonEmptyText(*it)) {
            return false;
        }
        ++selectors;
    }
    if (selectors != 1) {
        return false;
    }
    const auto table = rule.find("tiers");
    if (table == rule.end() || !table->is_string()) {
        return false;
    }
    const auto names = tables.constFind(QString::fromStdString(table->get<std::string>()));
    if (names == tables.constEnd()) {
        return false;
    }
    const auto source = rule.find("source");
    if (source == rule.end() || !source->is_string()
        || QString::fromStdString(source->get<std::string>()).trimmed().isEmpty()) {
        return false;
    }
    if (const auto rates = rule.find("perCase"); rates != rule.end() && !rates->is_null()) {
        if (!rates->is_object()) {
            return false;
        }
        for (const auto &item : rates->items()) {
            if (!names->contains(QString::fromStdString(item.key())) || !isRate(item.value())) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

QList<Json> parseBreaks(const Json &value)
{
    QList<Json> tables;
    if (!value.is_array()) {
        return tables;
    }
    for (const Json &t : value) {
        if (breakTableUsable(t)) {
            tables.append(t);
        }
    }
    return tables;
}

std::optional<Json> parseHitTables(const Json &doc)
{
    if (!doc.is_object()) {
        return std::nullopt;
    }
    const auto schema = doc.find("schema");
    if (schema == doc.end() || !schema->is_number() || schema->get<double>() != 1.0) {
        return std::nullopt;
    }
    if (const auto version = doc.find("version"); version != doc.end() && !version->is_number()) {
        return std::nullopt;
    }
    const auto exclude = doc.find("exclude");
    if (exclude == doc.end() || !isNonEmptyText(*exclude)) {
        return std::nullopt;
    }
    const QRegularExpression pattern(QString::fromStdString(exclude->get<std::string>()),
                                     QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid()) {
        return std::nullopt;
    }
    const auto tiers = doc.find("tiers");
    const auto games = doc.find("games");
    if (tiers == doc.end() || !tiers->is_object() || games == doc.end() || !games->is_object()) {
        return std::nullopt;
    }
    QHash<QString, QSet<QString>> tables;
    for (const auto &item : tiers->items()) {
        const auto names = tierNames(item.value());
        if (!names) {
            return std::nullopt;
        }
        tables.insert(QString::fromStdString(item.key()), *names);
    }
    for (const auto &item : games->items()) {
        const Json &rules = item.value();
        if (!rules.is_array() || rules.empty()) {
            return std::nullopt;
        }
        for (const Json &rule : rules) {
            if (!ruleUsable(rule, tables)) {
                return std::nullopt;
            }
        }
    }
    return doc;
}

}  // namespace tandrel::shared_tables
