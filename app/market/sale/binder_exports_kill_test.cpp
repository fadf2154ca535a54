// Killed before any file step of a binder's exports, the exports folder holds each file whole or not
// at all under its name: never a cut file a later import or upload would read.
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(BinderExportsKill, EachExportIsWholeOrAbsentUnderItsName)
{
    const QStringList names {u"Foil-Dragons--1700000000123.csv"_s, u"Foil-Dragons--scg-1700000000123.csv"_s};
    QHash<QString, QByteArray> whole;
    // What each killed run left under an export's name: compared with the whole files once the sweep's
    // last run has written them.
    struct Left {
        std::string at;
        QString name;
        QByteArray bytes;
    };
    std::vector<Left> left;
    int withFile = 0;
    test::sweepKills({QStringLiteral(BINDER_EXPORTS_KILL_CHILD), 2, true, {}}, [&](const test::KillPoint &point) {
        const QDir exports(point.folder + u"/exports"_s);
        if (point.whole) {
            EXPECT_EQ(exports.entryList(QDir::Files), names);
            for (const QString &name : names)
                whole.insert(name, test::readAll(exports.filePath(name)));
            return;
        }
        bool any = false;
        for (const QString &name : exports.entryList(QDir::Files)) {
            // A sibling the atomic write had not renamed yet is not a file under an export's name.
            if (!names.contains(name))
                continue;
            left.push_back({point.at, name, test::readAll(exports.filePath(name))});
            any = true;
        }
        withFile += any ? 1 : 0;
    });
    ASSERT_EQ(whole.size(), names.size());
    for (const QString &name : names)
        EXPECT_FALSE(whole.value(name).isEmpty()) << name.toStdString();
    for (const Left &l : left)
        EXPECT_EQ(l.bytes, whole.value(l.name)) << l.at << ": " << l.name.toStdString();
    // The sweep stopped the child after the first file had landed too, not only before any write.
    EXPECT_GT(withFile, 0);
}

}  // namespace
}  // namespace tandrel
