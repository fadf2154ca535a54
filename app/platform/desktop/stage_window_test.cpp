// The stage window's command line and its fall-backs, through a starter that records what it is asked.
#include "app/platform/desktop/stage_window.h"

#include "tests/support/qstring_print.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::scan_platform {
namespace {

struct Recorder {
    QStringList onPath;  // programs find() knows
    QStringList refuse;  // programs that fail to start
    bool browserOpens = true;
    QStringList started;  // "program arg arg"
    QList<QUrl> opened;

    StageWindowStarter starter()
    {
        return {
            [this](const QString &program) { return onPath.contains(program) ? u"/usr/bin/"_s + program : QString(); },
            [this](const QString &program, const QStringList &arguments) {
                started << (QStringList {program} + arguments).join(u' ');
                return !refuse.contains(program.section(u'/', -1));
            },
            [this](const QUrl &address) {
                opened << address;
                return browserOpens;
            },
        };
    }
};

TEST(StageWindow, TheSizeFollowsThePage)
{
    const struct {
        const char *address;
        const char *size;
    } cases[] = {
        {"http://127.0.0.1:8765/break", "880,1000"},
        {"http://127.0.0.1:8765/break?edit", "880,1000"},
        {"http://127.0.0.1:8765/stage?edit", "1400,900"},
        {"http://127.0.0.1:8765/stage", "540,960"},
        {"http://127.0.0.1:8765/breaks", "540,960"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stageWindowSize(QUrl(QString::fromLatin1(c.address))), QString::fromLatin1(c.size)) << c.address;
}

TEST(StageWindow, ChromiumGetsAnAppWindowOfThePagesSize)
{
    Recorder r;
    r.onPath = {u"chromium"_s, u"google-chrome"_s};
    EXPECT_TRUE(openStageWindow(QUrl(u"http://127.0.0.1:8765/stage?edit"_s), r.starter()));
    EXPECT_EQ(
        r.started, QStringList {u"/usr/bin/chromium --app=http://127.0.0.1:8765/stage?edit --window-size=1400,900"_s});
    EXPECT_TRUE(r.opened.isEmpty());
}

TEST(StageWindow, WithoutChromiumOrWhenItFailsToStartTheNextWayIsTried)
{
    {
        // Only Chrome here.
        Recorder r;
        r.onPath = {u"google-chrome"_s};
        EXPECT_TRUE(openStageWindow(QUrl(u"http://127.0.0.1:9/break"_s), r.starter()));
        EXPECT_EQ(
            r.started, QStringList {u"/usr/bin/google-chrome --app=http://127.0.0.1:9/break --window-size=880,1000"_s});
        EXPECT_TRUE(r.opened.isEmpty());
    }
    {
        // Both fail to start: the default browser opens it, and that counts as opened.
        Recorder r;
        r.onPath = {u"chromium"_s, u"google-chrome"_s};
        r.refuse = r.onPath;
        EXPECT_TRUE(openStageWindow(QUrl(u"http://127.0.0.1:9/stage"_s), r.starter()));
        EXPECT_EQ(r.started.size(), 2);
        EXPECT_EQ(r.opened, QList<QUrl> {QUrl(u"http://127.0.0.1:9/stage"_s)});
    }
    {
        // No browser at all, and the default browser cannot be asked either.
        Recorder r;
        r.browserOpens = false;
        EXPECT_FALSE(openStageWindow(QUrl(u"http://127.0.0.1:9/stage"_s), r.starter()));
        EXPECT_TRUE(r.started.isEmpty());
        EXPECT_EQ(r.opened.size(), 1);
    }
}

}  // namespace
}  // namespace tandrel::scan_platform
