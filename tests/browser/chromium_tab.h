// For the tests that check served pages: one headless Chromium tab driven over the DevTools protocol by
// tests/browser/cdp_session.py, a command at a time. The including test defines CDP_SESSION_SCRIPT (the
// driver's path) and TANDREL_SCREENSHOTS_DIR.
#pragma once

#include <QDir>
#include <QPointF>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tandrel::test {

// One Chromium tab, driven a command at a time; the event loop runs while it waits, so the server
// answers the page meanwhile.
class ChromiumTab {
public:
    ChromiumTab()
    {
        QObject::connect(
            &_driver, &QProcess::readyReadStandardOutput, [this] { _out += _driver.readAllStandardOutput(); });
        _driver.start(QStringLiteral("python3"), {QStringLiteral(CDP_SESSION_SCRIPT)});
    }
    ~ChromiumTab()
    {
        if (_driver.state() == QProcess::Running) {
            _driver.write("{\"op\":\"quit\"}\n");
            if (!_driver.waitForFinished(15000))
                _driver.kill();
        }
    }
    nlohmann::ordered_json call(const nlohmann::ordered_json &command, int ms = 40000)
    {
        _driver.write(QByteArray::fromStdString(command.dump()) + '\n');
        const bool answered = QTest::qWaitFor([&] { return _out.contains('\n'); }, ms);
        if (!answered)
            return nlohmann::ordered_json {
                {"ok", false}, {"error", "no answer: " + _driver.readAllStandardError().toStdString()}};
        const qsizetype end = _out.indexOf('\n');
        const QByteArray line = _out.left(end);
        _out.remove(0, end + 1);
        return nlohmann::ordered_json::parse(line.toStdString());
    }
    bool open(const QString &url, int width = 1280, int height = 720, const QString &init = {})
    {
        return call(nlohmann::ordered_json {{"op", "open"}, {"url", url.toStdString()}, {"width", width},
                        {"height", height}, {"init", init.toStdString()}})
            .value("ok", false);
    }
    nlohmann::ordered_json eval(const QString &expr)
    {
        return call(nlohmann::ordered_json {{"op", "eval"}, {"expr", expr.toStdString()}})
            .value("value", nlohmann::ordered_json());
    }
    QString text(const QString &expr)
    {
        const nlohmann::ordered_json value = eval(expr);
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    }
    bool wait(const QString &expr, double seconds = 10)
    {
        return call(nlohmann::ordered_json {{"op", "wait"}, {"expr", expr.toStdString()}, {"timeout", seconds}},
            int(seconds * 1000) + 20000)
            .value("ok", false);
    }
    // The left button pressed at `from`, moved to `to` in `steps` and released there (unless not).
    bool drag(QPointF from, QPointF to, int steps = 8, int modifiers = 0, bool release = true)
    {
        return call(nlohmann::ordered_json {{"op", "drag"}, {"from", {from.x(), from.y()}}, {"to", {to.x(), to.y()}},
                        {"steps", steps}, {"modifiers", modifiers}, {"release", release}})
            .value("ok", false);
    }
    // A drag and drop through the page's own drag handlers, from `from` onto `to`.
    bool dragAndDrop(QPointF from, QPointF to)
    {
        return call(nlohmann::ordered_json {{"op", "dnd"}, {"from", {from.x(), from.y()}}, {"to", {to.x(), to.y()}}})
            .value("ok", false);
    }
    bool mouse(const char *type, QPointF at, int modifiers = 0)
    {
        return call(nlohmann::ordered_json {
                        {"op", "mouse"}, {"type", type}, {"x", at.x()}, {"y", at.y()}, {"modifiers", modifiers}})
            .value("ok", false);
    }
    // Into the focused element, as typed or as pasted from the clipboard.
    bool type(const QString &text)
    {
        return call(nlohmann::ordered_json {{"op", "type"}, {"text", text.toStdString()}}).value("ok", false);
    }
    bool paste(const QString &text)
    {
        return call(nlohmann::ordered_json {{"op", "paste"}, {"text", text.toStdString()}}).value("ok", false);
    }
    bool key(const QString &key)
    {
        return call(nlohmann::ordered_json {{"op", "key"}, {"key", key.toStdString()}}).value("ok", false);
    }
    // How the page's next dialogs are answered: true accepts (with the text for a prompt), false dismisses.
    void answerDialogs(const nlohmann::ordered_json &answers)
    {
        call(nlohmann::ordered_json {{"op", "dialogs"}, {"answers", answers}});
    }
    void chooseFiles(const QStringList &paths)
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const QString &path : paths)
            list.push_back(path.toStdString());
        call(nlohmann::ordered_json {{"op", "files"}, {"paths", list}});
    }
    void downloadTo(const QString &folder)
    {
        call(nlohmann::ordered_json {{"op", "downloads"}, {"path", folder.toStdString()}});
    }
    // The dialogs shown and downloads begun since the last call.
    nlohmann::ordered_json events() { return call(nlohmann::ordered_json {{"op", "events"}}); }
    // The middle of the element `selector` on the page, in page pixels.
    QPointF centre(const QString &selector)
    {
        const nlohmann::ordered_json r
            = eval(QStringLiteral("(function () { var r = document.querySelector(%1).getBoundingClientRect(); return "
                                  "[r.left + r.width / 2, r.top + r.height / 2]; })()")
                       .arg(QString::fromStdString(nlohmann::ordered_json(selector.toStdString()).dump())));
        return r.is_array() && r.size() == 2 ? QPointF(r[0].get<double>(), r[1].get<double>()) : QPointF();
    }
    void shot(const QString &name)
    {
        QDir().mkpath(QStringLiteral(TANDREL_SCREENSHOTS_DIR));
        EXPECT_TRUE(call(
            nlohmann::ordered_json {{"op", "shot"},
                {"path", (QStringLiteral(TANDREL_SCREENSHOTS_DIR "/") + name + QStringLiteral(".png")).toStdString()}})
                        .value("ok", false))
            << name.toStdString();
    }

private:
    QProcess _driver;
    QByteArray _out;
};

}  // namespace tandrel::test
