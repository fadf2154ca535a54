// Rows of a small game pack and its price sheet, written in the packs' file format.
#pragma once

#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>

namespace tandrel::cardgen::pack_rows {

struct PackRow {
    const char *key;
    const char *name;
    const char *set;
    int cents;
    const char *id;
    const char *artist = "";
};

// {"version", "totals"? (left out when empty), "cards": {key: [["", name, set, image, price, id, artist]]}}
inline nlohmann::ordered_json packOf(const PackRow *rows, std::size_t n, const nlohmann::ordered_json &totals = {})
{
    nlohmann::ordered_json cards = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < n; ++i) {
        const PackRow &r = rows[i];
        cards[r.key].push_back(nlohmann::ordered_json::array({"", r.name, r.set, "", nullptr, r.id, r.artist}));
    }
    nlohmann::ordered_json pack {{"version", 1}};
    if (!totals.empty())
        pack["totals"] = totals;
    pack["cards"] = cards;
    return pack;
}

inline nlohmann::ordered_json sheetOf(const PackRow *rows, std::size_t n)
{
    nlohmann::ordered_json prices = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < n; ++i)
        prices[rows[i].id] = rows[i].cents;
    return {{"version", 1}, {"prices", prices}};
}

inline bool writeJson(const QString &path, const nlohmann::ordered_json &json, QString *error)
{
    QFile f(path);
    const std::string text = json.dump(1) + "\n";
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) < 0) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

}  // namespace tandrel::cardgen::pack_rows
