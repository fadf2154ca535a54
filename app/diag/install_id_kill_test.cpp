// Killed before any step of the install id's first write, the next start still reads an id: the
// file is missing (a fresh one is minted) or holds the whole id, which is kept.
#include "app/diag/install_identity.h"
#include "tests/support/kill_sweep.h"
#include "tests/support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(InstallIdKill, TheNextStartReadsTheWholeIdOrMintsOne)
{
    test::sweepKills({QStringLiteral(INSTALL_ID_KILL_CHILD), 2, true, {}}, [](const test::KillPoint &point) {
        const QString file = point.folder + u"/carddata/install_id.txt"_s;
        const bool there = QFile::exists(file);
        const QString left = there ? QString::fromLatin1(test::readAll(file)) : QString();
        if (there) {
            EXPECT_TRUE(InstallIdentity::isInstallId(left)) << point.at << ": " << left.toStdString();
        }
        if (point.whole) {
            EXPECT_TRUE(there) << point.at;
        }

        // The next start in that folder.
        qputenv("TANDREL_DATA", point.folder.toUtf8());
        InstallIdentity::instance().resetForTest();
        const QString id = test::run(InstallIdentity::instance().installId());
        EXPECT_TRUE(InstallIdentity::isInstallId(id)) << point.at;
        if (there) {
            EXPECT_EQ(id, left) << point.at;
            EXPECT_EQ(InstallIdentity::instance().fileWritesForTest(), 0) << point.at;
        } else {
            EXPECT_EQ(QString::fromLatin1(test::readAll(file)), id) << point.at;
        }
        EXPECT_FALSE(QFile::exists(file + u".tmp"_s)) << point.at;
        InstallIdentity::instance().resetForTest();
        qunsetenv("TANDREL_DATA");
    });
}

}  // namespace
}  // namespace tandrel
