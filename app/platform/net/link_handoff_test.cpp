// Handing links to a running program: each link arrives whole and in order, nobody listening means
// this start keeps them, and a socket file a killed program left is taken over.
#include "app/platform/net/link_handoff.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

TEST(LinkHandOffTest, LinksReachTheRunningProgramAndNobodyListeningKeepsThem)
{
    const QString name = u"tandrel-links-test-"_s + QString::number(QCoreApplication::applicationPid());
    EXPECT_FALSE(LinkHandOff::handToRunning({u"tandrel://share/abcd-efgh"_s}, name, 300));

    QStringList got;
    LinkHandOff running;
    ASSERT_TRUE(running.listen([&](const QString &link) { got << link; }, name));
    // A second program cannot take the socket from a live one.
    LinkHandOff second;
    EXPECT_FALSE(second.listen([](const QString &) {}, name));

    bool sent = false;
    // The sender blocks; the receiver answers from the event loop, so the send runs on its own turn.
    QTimer::singleShot(0, [&] {
        sent
            = LinkHandOff::handToRunning({u"tandrel://share/abcd-efgh"_s, u"tandrel://share/wxyz\n2345"_s}, name, 3000);
    });
    ASSERT_TRUE(test::waitUntil([&] { return got.size() == 2; }, 5000)) << got.join(u" | "_s).toStdString();
    EXPECT_TRUE(sent);
    EXPECT_EQ(got, (QStringList {u"tandrel://share/abcd-efgh"_s, u"tandrel://share/wxyz 2345"_s}));
}

// One program per data folder takes the links: the same folder under another spelling names the same
// socket, another folder another one.
TEST(LinkHandOffTest, TheSocketIsTheDataFoldersOwn)
{
    const QByteArray before = qgetenv("TANDREL_DATA");
    const test::TempDir one;
    const test::TempDir two;
    const auto nameOver = [](const QString &folder) {
        qputenv("TANDREL_DATA", folder.toUtf8());
        return LinkHandOff::serverName();
    };
    const QString first = nameOver(one.path());
    EXPECT_EQ(nameOver(one.path() + u"/"_s), first);
    EXPECT_EQ(nameOver(one.path() + u"/carddata/.."_s), first);
    EXPECT_NE(nameOver(two.path()), first);
    EXPECT_TRUE(first.startsWith(u"tandrel-links-"_s));
    if (before.isNull())
        qunsetenv("TANDREL_DATA");
    else
        qputenv("TANDREL_DATA", before);
}

}  // namespace
}  // namespace tandrel
