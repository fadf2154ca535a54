// Shared pieces of the Magic pack, cache and printings tests: a private data folder with the keepers
// reset, a capture of the log, and pack files written from rows.
#pragma once

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/packs/magic/magic_pack.h"
#include "app/packs/magic/printings_index.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tandrel::test {

using Json = nlohmann::ordered_json;
using RowList = std::vector<std::pair<QString, Json>>;

// {"version":V,"game":"mtg","rows":{...}} of the rows, in their order.
inline QByteArray packText(const RowList &rows, qint64 version = 3)
{
    Json doc = Json::object();
    doc["version"] = version;
    doc["game"] = "mtg";
    Json object = Json::object();
    for (const auto &[key, row] : rows) {
        object[key.toStdString()] = row;
    }
    doc["rows"] = std::move(object);
    return QByteArray::fromStdString(doc.dump());
}

// A row of the Magic layout: id, name, set name, tells, image and, when given, finish bits.
inline Json row(const char *id, const char *name, const char *setName, const char *tells = "", int flags = -1)
{
    Json r = Json::array({id, name, setName, tells, std::string("https://img.invalid/") + id + ".jpg"});
    if (flags >= 0) {
        r.push_back(flags);
    }
    return r;
}

class MagicPackFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("TANDREL_DATA", data.path().toUtf8());
        MagicPack::instance().resetForTest();
        PrintingsIndex::resetForTest();
        Diag::setDebugSink([this](const QString &line) { lines.append(line); });
    }
    void TearDown() override
    {
        Diag::setDebugSink({});
        MagicPack::instance().resetForTest();
        PrintingsIndex::resetForTest();
        qunsetenv("TANDREL_DATA");
    }

    QString packFile() const { return data.file(QStringLiteral("carddata/magic/mtg_index.json")); }
    void writePack(const QByteArray &text) const
    {
        QDir().mkpath(data.file(QStringLiteral("carddata/magic")));
        ASSERT_TRUE(writeAll(packFile(), text));
    }
    bool logged(const QString &needle) const
    {
        for (const QString &line : lines) {
            if (line.contains(needle)) {
                return true;
            }
        }
        return false;
    }
    QString logText() const { return lines.join(u'\n'); }

    TempDir data;
    QStringList lines;
};

}  // namespace tandrel::test
