// A scan core over the hand-made Magic index of the test fixtures, with extra rows per test.
#pragma once

#include "app/index/magic_index.h"
#include "app/index/magic_lookup.h"
#include "app/model/json/packed_map_view.h"
#include "app/scan_core/worker/scan_core.h"

#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/qstring_print.h"

#include <memory>

#include <ostream>

namespace tandrel::test {

// Returns an empty object when the file cannot be opened; text that is not valid JSON makes parse
// throw.
inline ordered_json magicFixture()
{
    QFile file(QStringLiteral(TANDREL_FIXTURES "/magic/mini_index.json"));
    if (!file.open(QIODevice::ReadOnly))
        return ordered_json::object();
    return ordered_json::parse(file.readAll().toStdString());
}

struct MagicCore {
    std::unique_ptr<ScanCore> core = std::make_unique<ScanCore>();

    // An extra row replaces a fixture row with the same key. Pass withSets as false to test an
    // index without release years.
    explicit MagicCore(const ordered_json &extraRows = ordered_json::object(), bool withSets = true)
    {
        const ordered_json fixture = magicFixture();
        ordered_json rows = fixture["rows"];
        for (const auto &[key, value] : extraRows.items())
            rows[key] = value;
        // Null tables make adoptRows build the title index itself and leave the legacy names to
        // adoptSets, so rows must come first. The 7 only appears in the log line.
        core->magic().adoptRows(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(rows)), nullptr, 7);
        if (withSets)
            core->magic().adoptSets(fixture["sets"]);
    }

    MagicIndex &index() { return core->magic(); }
    MagicLookup &lookup() { return core->lookup(); }
    ScanContext &ctx() { return core->context; }
    VoteState &vote() { return core->vote; }
};

// Keeps the order of the rows, so tests can compare sorting as well as content.
inline QStringList ids(const std::vector<CardResult> &rows)
{
    QStringList out;
    for (const CardResult &r : rows)
        out.append(r.id());
    return out;
}

}  // namespace tandrel::test
