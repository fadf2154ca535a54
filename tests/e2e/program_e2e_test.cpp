// The shipped program driven as a user drives it: runner/tandrel (loading data/app.so) on an X server
// of its own, with a scratch data folder and rendered cards as its camera. The test only reads the
// screen, presses keys and clicks (synthesized X events to the real window), reads the files on disk
// and the program's log: a scanned card is filed into a new binder, the session comes back after a
// restart, a kill right after a filing loses and doubles nothing, and a torn journal is restored.
#include "app/binders/store/binders.h"
#include "app/market/cart/tray_test_rows.h"
#include "app/share/share_client.h"
#include "app/shell/coach/one_time_screens.h"
#include "tests/support/test_support.h"
#include "tools/dataservice/dataservice_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <nlohmann/json.hpp>

#include <tesseract/baseapi.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <signal.h>

using namespace Qt::Literals::StringLiterals;
using nlohmann::json;

namespace tandrel {
namespace {

constexpr int kStartMs = 240'000;  // models and the index load on a busy machine
constexpr int kStepMs = 60'000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the event loop in small slices until `done` holds or `ms` pass; true when it held.
bool waitFor(const std::function<bool()> &done, int ms, int sliceMs = 100)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
        QThread::msleep(static_cast<unsigned long>(sliceMs));
    }
    return true;
}

// The JSON objects of a .jsonl file, one per readable line.
std::vector<json> linesOf(const QString &path)
{
    std::vector<json> out;
    for (const QByteArray &line : readAll(path).split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        json j = json::parse(line.toStdString(), nullptr, false);
        if (j.is_object())
            out.push_back(std::move(j));
    }
    return out;
}

// A binder as its file on disk holds it: name, id and copies per card id.
struct BinderOnDisk {
    QString name;
    QString id;
    std::map<std::string, qint64> copies;
};

std::vector<BinderOnDisk> bindersOnDisk(const QString &data)
{
    std::vector<BinderOnDisk> out;
    const QDir folder(data + u"/carddata/binders"_s);
    for (const QString &file : folder.entryList({u"*.jsonl"_s}, QDir::Files, QDir::Name)) {
        const std::vector<json> lines = linesOf(folder.filePath(file));
        if (lines.empty())
            continue;
        BinderOnDisk b;
        b.name = QString::fromStdString(lines.front().value("name", std::string()));
        b.id = QString::fromStdString(lines.front().value("id", std::string()));
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (lines[i].contains("id") && lines[i].contains("qty"))
                b.copies[lines[i]["id"].get<std::string>()] += lines[i]["qty"].get<qint64>();
        }
        out.push_back(std::move(b));
    }
    return out;
}

std::optional<BinderOnDisk> binderNamed(const QString &data, const QString &name)
{
    for (BinderOnDisk &b : bindersOnDisk(data)) {
        if (b.name == name)
            return b;
    }
    return std::nullopt;
}

// Copies of card `id` in the binder named `name` on disk; -1 when there is no such binder.
qint64 copiesIn(const QString &data, const QString &name, const std::string &id)
{
    const std::optional<BinderOnDisk> b = binderNamed(data, name);
    if (!b)
        return -1;
    const auto it = b->copies.find(id);
    return it == b->copies.end() ? 0 : it->second;
}

// An X server of its own: Xvfb picks a free display number and writes it back.
class XServer final {
public:
    XServer()
    {
        _process.start(u"Xvfb"_s,
            {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1600x1000x24"_s, u"-nolisten"_s, u"tcp"_s,
                u"-noreset"_s});
        if (!_process.waitForStarted(15'000))
            return;
        waitFor([this] { return _process.canReadLine() || _process.state() != QProcess::Running; }, 30'000, 20);
        const QByteArray number = _process.readLine().trimmed();
        if (!number.isEmpty())
            _display = u":"_s + QString::fromLatin1(number);
    }
    ~XServer()
    {
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(5000);
    }
    const QString &display() const { return _display; }

private:
    QProcess _process;
    QString _display;
};

// Words read off a screenshot with their boxes in screen pixels.
struct Word {
    QString text;
    QRect box;
};

// What a user sees and does at the X server: screenshots, text on screen, keys and clicks.
class Screen final {
public:
    explicit Screen(const QString &display)
        : _d(XOpenDisplay(display.toLatin1().constData()))
    {
        _tessReady = _tess.Init(nullptr, "eng") == 0;
        // Labels and buttons scattered over a window, not a page of prose; a local threshold, since the
        // window's background is a gradient.
        _tess.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        _tess.SetVariable("thresholding_method", "2");
    }
    ~Screen()
    {
        _tess.End();
        if (_d)
            XCloseDisplay(_d);
    }
    bool open() const { return _d != nullptr && _tessReady; }

    QImage grab()
    {
        // The window paints what it has exposed again, as it does when a window above it goes.
        if (_window && !_keepPaint) {
            XClearArea(_d, _window, 0, 0, 0, 0, 1);
            XSync(_d, 0);
            // The program is another process and tells no one when it has painted: a time it paints in.
            QThread::msleep(400);
        }
        const Window root = DefaultRootWindow(_d);
        XWindowAttributes attrs {};
        XGetWindowAttributes(_d, root, &attrs);
        XImage *image = XGetImage(_d, root, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
        if (!image)
            return {};
        QImage out(attrs.width, attrs.height, QImage::Format_RGB32);
        for (int y = 0; y < attrs.height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < attrs.width; ++x)
                line[x] = QRgb(XGetPixel(image, x, y)) | 0xff000000u;
        }
        XDestroyImage(image);
        return out;
    }

    // The window's pixels as the program last painted them, with no repaint asked for first: what a
    // user sees of a window that never painted itself (the whole screen before the window is known).
    QImage grabAsPainted()
    {
        _keepPaint = true;
        const QImage area = grabArea();
        _keepPaint = false;
        return area;
    }

    // The program's window as it shows now (the whole screen before the window is known).
    QImage grabArea()
    {
        const QImage all = grab();
        return _area.isEmpty() ? all : all.copy(_area);
    }

    // The window saved as screenshots/program-<name>.png.
    void shot(const QString &name)
    {
        QDir().mkpath(u"" TANDREL_SCREENSHOTS_DIR ""_s);
        grabArea().save(u"" TANDREL_SCREENSHOTS_DIR "/program-"_s + name + u".png"_s);
    }

    // Every word in `part` of the window (window pixels; the whole window when empty), in screen
    // pixels: the dark theme inverted and the picture doubled for the reader. A small part reads in a
    // fraction of the time the whole window takes on a busy machine.
    std::vector<Word> words(const QRect &part = {})
    {
        const QRect area
            = part.isEmpty() || _area.isEmpty() ? _area : part.translated(_area.topLeft()).intersected(_area);
        const QImage all = grab();
        QImage page = (area.isEmpty() ? all : all.copy(area)).convertToFormat(QImage::Format_Grayscale8);
        page.invertPixels();
        page = page.scaled(page.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_Grayscale8);
        _tess.SetImage(page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
        _tess.SetSourceResolution(300);
        std::vector<Word> out;
        if (_tess.Recognize(nullptr) != 0)
            return out;
        std::unique_ptr<tesseract::ResultIterator> it(_tess.GetIterator());
        if (!it)
            return out;
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            int l = 0, t = 0, r = 0, b = 0;
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b))
                continue;
            out.push_back({QString::fromUtf8(text.get()),
                QRect(QPoint(l / 2, t / 2), QPoint(r / 2, b / 2)).translated(area.topLeft())});
        } while (it->Next(tesseract::RIL_WORD));
        return out;
    }

    // Where `phrase` stands on screen: consecutive words equal to its words, ignoring case and the
    // marks around them; none when it is not shown in `part` of the window (all of it when empty).
    std::optional<QRect> find(const QString &phrase, const QRect &part = {})
    {
        static const QRegularExpression marks(u"[^\\p{L}\\p{N}]"_s);
        const auto bare = [](QString w) { return w.remove(marks).toLower(); };
        QStringList wanted = phrase.split(u' ', Qt::SkipEmptyParts);
        for (QString &w : wanted)
            w = bare(w);
        const std::vector<Word> seen = words(part);
        _lastWords.clear();
        for (const Word &w : seen)
            _lastWords << w.text;
        for (std::size_t i = 0; i + std::size_t(wanted.size()) <= seen.size(); ++i) {
            QRect box;
            bool all = true;
            for (qsizetype k = 0; k < wanted.size() && all; ++k) {
                const Word &w = seen[i + std::size_t(k)];
                all = bare(w.text) == wanted[k];
                box = box.united(w.box);
            }
            if (all)
                return box;
        }
        return std::nullopt;
    }
    // Waits for `phrase` to show; none after `ms`.
    std::optional<QRect> waitForText(const QString &phrase, int ms = kStepMs, const QRect &part = {})
    {
        std::optional<QRect> box;
        waitFor([&] { return (box = find(phrase, part)).has_value(); }, ms, 250);
        return box;
    }
    QString lastWords() const { return _lastWords.join(u' '); }
    // The window's size, once it is known.
    QSize windowSize() const { return _area.size(); }

    void click(QPoint at)
    {
        // Paced as a hand moves and clicks: the times are the test's input, not waits.
        XTestFakeMotionEvent(_d, -1, at.x(), at.y(), 0);
        XSync(_d, 0);
        QThread::msleep(80);
        XTestFakeButtonEvent(_d, 1, 1, 0);
        XSync(_d, 0);
        QThread::msleep(60);
        XTestFakeButtonEvent(_d, 1, 0, 0);
        XSync(_d, 0);
    }
    void key(KeySym sym, bool ctrl = false, bool shift = false)
    {
        const KeyCode code = XKeysymToKeycode(_d, sym);
        const KeyCode control = XKeysymToKeycode(_d, XK_Control_L);
        const KeyCode upper = XKeysymToKeycode(_d, XK_Shift_L);
        if (ctrl)
            XTestFakeKeyEvent(_d, control, 1, 0);
        if (shift)
            XTestFakeKeyEvent(_d, upper, 1, 0);
        XTestFakeKeyEvent(_d, code, 1, 0);
        XTestFakeKeyEvent(_d, code, 0, 0);
        if (shift)
            XTestFakeKeyEvent(_d, upper, 0, 0);
        if (ctrl)
            XTestFakeKeyEvent(_d, control, 0, 0);
        XSync(_d, 0);
        // Paced as a hand types: the time is the test's input, not a wait.
        QThread::msleep(40);
    }
    // Letters, digits and spaces, typed one key at a time.
    void type(const QString &text)
    {
        for (const QChar c : text) {
            if (c == u' ')
                key(XK_space);
            else
                key(XStringToKeysym(QString(c.toLower()).toLatin1().constData()), false, c.isUpper());
        }
    }

    // The program's top-level window, by its title.
    std::optional<Window> window(const char *title)
    {
        Window rootOut = 0, parent = 0;
        Window *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(_d, DefaultRootWindow(_d), &rootOut, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            char *name = nullptr;
            XWindowAttributes attrs {};
            if (XFetchName(_d, children[i], &name) && name) {
                if (qstricmp(name, title) == 0 && XGetWindowAttributes(_d, children[i], &attrs)
                    && attrs.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }
    // Gives the window the keyboard, as a window manager does on a click into it.
    void focus(Window w)
    {
        _window = w;
        XSetInputFocus(_d, w, RevertToParent, CurrentTime);
        XSync(_d, 0);
        XWindowAttributes attrs {};
        Window child = 0;
        int x = 0, y = 0;
        if (XGetWindowAttributes(_d, w, &attrs)
            && XTranslateCoordinates(_d, w, DefaultRootWindow(_d), 0, 0, &x, &y, &child))
            _area = QRect(x, y, attrs.width, attrs.height);
    }
    // What a window manager's close button sends.
    void close(Window w)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(_d, "WM_PROTOCOLS", 0);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(_d, "WM_DELETE_WINDOW", 0));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(_d, w, 0, NoEventMask, &event);
        XSync(_d, 0);
    }

private:
    Display *_d;
    tesseract::TessBaseAPI _tess;
    bool _tessReady = false;
    Window _window = 0;
    bool _keepPaint = false;
    QStringList _lastWords;
    QRect _area;
};

// One run of runner/tandrel over the scratch folders; its log is what it writes to the console.
class Program final {
public:
    // `arguments` go to the program as a desktop's link handler passes them; `dataService` is the data
    // service's address (none: a closed local port).
    Program(const QString &display, const QString &scratch, const QString &frames, bool scanning, int run,
        const QStringList &arguments = {}, const QString &dataService = {})
        : _out(scratch + u"/run"_s + QString::number(run) + u".log"_s)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, display);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"HOME"_s, scratch + u"/home"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, scratch + u"/home/.config"_s);
        env.insert(u"XDG_DATA_HOME"_s, scratch + u"/home/.local/share"_s);
        env.insert(u"XDG_RUNTIME_DIR"_s, scratch + u"/xdg"_s);
        env.insert(u"TANDREL_DATA"_s, scratch + u"/data"_s);
        env.insert(u"TANDREL_FRAMES"_s, frames);
        // Nothing leaves the machine: both services answer from a closed local port.
        env.insert(u"TANDREL_DATA_SERVICE"_s, dataService.isEmpty() ? u"http://127.0.0.1:9"_s : dataService);
        env.insert(u"TANDREL_CARD_SERVICE"_s, u"http://127.0.0.1:9"_s);
        if (scanning)
            env.insert(u"TANDREL_START"_s, u"scanning"_s);
        else
            env.remove(u"TANDREL_START"_s);
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.setStandardOutputFile(_out);
        _process.start(u"" TANDREL_PROGRAM ""_s, arguments);
        _process.waitForStarted(30'000);
    }
    ~Program()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(10'000);
        }
    }
    QString log() const { return QString::fromUtf8(readAll(_out)); }
    bool logged(const QString &line) const { return log().contains(line); }
    bool waitForLog(const QString &line, int ms = kStepMs) const
    {
        return waitFor([&] { return logged(line); }, ms);
    }
    bool running() const { return _process.state() == QProcess::Running; }
    bool waitForExit(int ms)
    {
        return waitFor([this] { return !running(); }, ms);
    }
    void killHard()
    {
        ::kill(pid_t(_process.processId()), SIGKILL);
        _process.waitForFinished(10'000);
    }
    int exitCode() const { return _process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return _process.exitStatus(); }

private:
    QString _out;
    QProcess _process;
};

class ProgramE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch = dir.path();
        for (const QString &sub : {u"/data/carddata"_s, u"/home"_s, u"/frames"_s, u"/none"_s})
            QDir().mkpath(scratch + sub);
        QDir().mkpath(scratch + u"/xdg"_s);
        QFile::setPermissions(
            scratch + u"/xdg"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A returning user: welcomed, the disclaimer accepted and this build's news seen, so nothing
        // covers the scanner at start.
        data = scratch + u"/data"_s;
        ASSERT_TRUE(test::writeAll(data + u"/carddata/onboarded.txt"_s, "mtg"));
        ASSERT_TRUE(test::writeAll(data + u"/carddata/disclaimer_seen.txt"_s, pc_disclaimer::kVersion));
        ASSERT_TRUE(test::writeAll(data + u"/carddata/pc_changelog_seen.txt"_s, changelog::kBuildStamp));
        ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
        screen = std::make_unique<Screen>(x.display());
        ASSERT_TRUE(screen->open());
    }

    // The rendered Magic card of the golden scans, as picture files.
    void renderCard()
    {
        QProcess gen;
        gen.start(u"" TANDREL_CARDGEN ""_s,
            {u"--case"_s, u"" TANDREL_SCANS "/mtg/clean_modern/recipe.json"_s, scratch + u"/frames"_s});
        ASSERT_TRUE(gen.waitForFinished(120'000));
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        expected = json::parse(readAll(u"" TANDREL_SCANS "/mtg/clean_modern/expected.json"_s).toStdString());
    }

    std::unique_ptr<Program> start(
        bool scanning, const QString &frames = {}, const QStringList &arguments = {}, const QString &dataService = {})
    {
        auto program = std::make_unique<Program>(x.display(), scratch,
            frames.isEmpty() ? scratch + u"/frames"_s : frames, scanning, ++runs, arguments, dataService);
        window = 0;
        std::optional<Window> w;
        waitFor([&] { return (w = screen->window("Tandrel")).has_value() || !program->running(); }, kStartMs);
        if (!w) {
            ADD_FAILURE() << "no window\n" << program->log().toStdString();
            return program;
        }
        window = *w;
        screen->focus(window);
        return program;
    }

    // The session list's first rows in the wide layout: the window's right 400 pixels under the title
    // bar. Reading there alone keeps a read to seconds while the camera column shows a card.
    QRect listRows() const
    {
        const QSize size = screen->windowSize();
        return QRect(size.width() - 400, 52, 400, 260);
    }

    QString journalPath() const { return data + u"/carddata/session_journal.jsonl"_s; }
    std::vector<json> journal() const { return linesOf(journalPath()); }
    // The journal's lines of one op.
    std::vector<json> journalOps(const std::string &op) const
    {
        std::vector<json> out;
        for (const json &line : journal()) {
            if (line.value("op", std::string()) == op)
                out.push_back(line);
        }
        return out;
    }
    // Copies of the card in the session the journal holds now: the rows of its last adds.
    qint64 sessionCopies(const std::string &id) const
    {
        std::map<qint64, qint64> rows;
        for (const json &line : journal()) {
            const std::string op = line.value("op", std::string());
            if (!line.contains("k") || !line["k"].is_number_integer())
                continue;
            const qint64 k = line["k"].get<qint64>();
            const json e = line.value("e", json::object());
            if (op == "add" && e.is_object() && e.value("card", json::object()).value("id", std::string()) == id)
                rows[k] = e.value("qty", qint64(1));
            else if (op == "rm")
                rows.erase(k);
        }
        qint64 n = 0;
        for (const auto &[k, q] : rows)
            n += q;
        return n;
    }

    // Clicks `phrase` once it shows; the screen is saved as `shotName` first.
    void clickText(const QString &phrase, const QString &shotName, const Program &program)
    {
        const std::optional<QRect> box = screen->waitForText(phrase);
        screen->shot(shotName);
        ASSERT_TRUE(box) << "not on screen: " << phrase.toStdString() << "\nseen: " << screen->lastWords().toStdString()
                         << "\n"
                         << program.log().right(3000).toStdString();
        screen->click(box->center());
    }

    // The session filed into a new binder of `name` through the window: the export key, the "Save to a
    // binder" card, "Export", "New binder…", the name and Return. Stops when the filing's journal line is
    // written (`afterFiled` runs then), and, unless it killed the program, keeps the pile.
    void fileIntoNewBinder(
        Program &program, const QString &name, const QString &shotPrefix, const std::function<void()> &afterFiled = {})
    {
        const std::size_t filedBefore = journalOps("filed").size();
        screen->focus(window);
        screen->key(XK_e, true);
        // The destination card's line under its title: the reader often runs "to a" together.
        clickText(u"Into your collection"_s, shotPrefix + u"-review"_s, program);
        if (HasFatalFailure())
            return;
        // The program is another process: a time its view turns to the binder in, before the screen is read.
        QThread::msleep(300);
        clickText(u"Export"_s, shotPrefix + u"-review-binder"_s, program);
        if (HasFatalFailure())
            return;
        clickText(u"New binder"_s, shotPrefix + u"-offer"_s, program);
        if (HasFatalFailure())
            return;
        const std::optional<QRect> title = screen->waitForText(u"Name your"_s);
        ASSERT_TRUE(title) << screen->lastWords().toStdString();
        // The dialog is a window of its own: a click into the name field under the title gives it the
        // keyboard, as it does for a user.
        screen->click(QPoint(title->left() + 60, title->bottom() + 22));
        // The program is another process: a time the field takes the keyboard in.
        QThread::msleep(300);
        screen->type(name);
        screen->shot(shotPrefix + u"-name"_s);
        screen->key(XK_Return);
        ASSERT_TRUE(waitFor([&] { return journalOps("filed").size() > filedBefore; }, kStepMs, 10))
            << program.log().right(3000).toStdString();
        if (afterFiled) {
            afterFiled();
            return;
        }
        clickText(u"Keep the pile"_s, shotPrefix + u"-saved"_s, program);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return !journalOps("kept").empty(); }, kStepMs)) << program.log().toStdString();
    }

    // Closes the window as its close button does and waits for the program to end, cleanly: no signal,
    // exit code 0.
    void quit(Program &program)
    {
        screen->close(window);
        ASSERT_TRUE(program.waitForExit(kStepMs)) << program.log().right(3000).toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.log().right(3000).toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.log().right(3000).toStdString();
    }

    test::TempDir dir;
    XServer x;
    QString scratch;
    QString data;
    std::unique_ptr<Screen> screen;
    Window window = 0;
    json expected;
    int runs = 0;
};

TEST_F(ProgramE2E, AScannedCardIsFiledThroughTheWindowAndComesBackAfterARestartAndAKill)
{
    renderCard();
    ASSERT_FALSE(HasFatalFailure());
    const std::string key = expected["key"].get<std::string>();
    const QString name = u"Rhaim"_s;  // the first word of the card's name

    // Scanning on: the card lands in the session (its journal "add" line) and in the list on screen.
    {
        auto program = start(true);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(waitFor([&] { return sessionCopies(key) > 0; }, kStartMs)) << program->log().toStdString();
        EXPECT_TRUE(program->logged(u"stream started (frame source: "_s)) << program->log().toStdString();
        const bool listed = screen->waitForText(name, kStepMs, listRows()).has_value();
        screen->shot(u"1-scanned"_s);
        EXPECT_TRUE(listed) << "seen: " << screen->lastWords().toStdString();

        fileIntoNewBinder(*program, u"Road Binder"_s, u"2"_s);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(copiesIn(data, u"Road Binder"_s, key), 1);
        quit(*program);
        ASSERT_FALSE(HasFatalFailure());
    }

    // Started again (not scanning): the binder holds the card and the kept session comes back from the
    // journal, on screen too, with its row marked filed to the binder.
    const std::optional<BinderOnDisk> road = binderNamed(data, u"Road Binder"_s);
    ASSERT_TRUE(road);
    {
        auto program = start(false, scratch + u"/none"_s);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(program->waitForLog(u"session: restored 1 card (1 row) from the journal"_s, kStartMs))
            << program->log().toStdString();
        EXPECT_TRUE(program->logged(u"scanner page: not started"_s) == false);
        const bool listed = screen->waitForText(name, kStepMs, listRows()).has_value();
        screen->shot(u"3-restarted"_s);
        EXPECT_TRUE(listed) << "seen: " << screen->lastWords().toStdString();
        EXPECT_EQ(copiesIn(data, u"Road Binder"_s, key), 1);
        // The restore's compaction writes the row back with its filed mark.
        const auto marked = [&] {
            for (const json &add : journalOps("add")) {
                for (const json &mark : add.value("fd", json::array()))
                    if (mark == "b:" + road->id.toStdString())
                        return true;
            }
            return false;
        };
        EXPECT_TRUE(waitFor(marked, kStepMs)) << readAll(journalPath()).toStdString();
        EXPECT_EQ(sessionCopies(key), 1) << readAll(journalPath()).toStdString();

        // Filed again into another new binder and killed the moment the filing's line is written.
        fileIntoNewBinder(*program, u"Kill Binder"_s, u"4"_s, [&] { program->killHard(); });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(program->running());
    }

    // After the kill: the first binder still holds one copy, and the card is either in the second
    // binder or back in the session, never both and never gone.
    {
        auto program = start(false, scratch + u"/none"_s);
        ASSERT_NE(window, 0u);
        // The restore says either that the row came back or that its filing had landed.
        const QString back = u"session: restored 1 card (1 row) from the journal"_s;
        const QString landed = u" already filed to "_s;
        ASSERT_TRUE(waitFor([&] { return program->logged(back) || program->logged(landed); }, kStartMs))
            << program->log().toStdString();
        // The program is another process: a time the restored page paints in, for the screenshot.
        QThread::msleep(500);
        screen->shot(u"5-after-kill"_s);
        const std::optional<BinderOnDisk> kill = binderNamed(data, u"Kill Binder"_s);
        ASSERT_TRUE(kill) << "the new binder was saved before the filing";
        EXPECT_EQ(copiesIn(data, u"Road Binder"_s, key), 1);
        const qint64 inKill = copiesIn(data, u"Kill Binder"_s, key);
        const qint64 inSession = program->logged(back) ? 1 : 0;
        EXPECT_NE(program->logged(back), program->logged(landed)) << program->log().toStdString();
        EXPECT_EQ(inKill + inSession, 1) << "binder " << inKill << ", session " << inSession << "\n"
                                         << program->log().toStdString();
        if (inSession == 1) {
            EXPECT_TRUE(screen->waitForText(name, kStepMs, listRows())) << screen->lastWords().toStdString();
        }
        quit(*program);
    }
}

TEST_F(ProgramE2E, AJournalWithATornLastLineIsRestoredAtStartAndItsRowsShow)
{
    // Two cards, then a line cut off mid-append by a crash.
    QByteArray text
        = R"({"op":"head","v":1,"start":1700000000000})"
          "\n"
          R"({"op":"add","k":1,"at":1700000000000,"p":0,"e":{"card":{"name":"Harbor Lantern","id":"e2e1","set":"lea","cn":"1"},"qty":2,"pr":true}})"
          "\n"
          R"({"op":"add","k":2,"at":1700000001000,"p":0,"e":{"card":{"name":"Copper Wyvern","id":"e2e2","set":"lea","cn":"2"},"qty":1,"pr":true}})"
          "\n"
          R"({"op":"add","k":3,"at":1700000002000,"p":0,"e":{"card":{"name":"Torn)";
    ASSERT_TRUE(test::writeAll(journalPath(), text));

    auto program = start(false, scratch + u"/none"_s);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(program->waitForLog(u"session: restored 3 cards (2 rows) from the journal"_s, kStartMs))
        << program->log().toStdString();
    EXPECT_TRUE(program->logged(u"session journal: dropped 1 undecodable line (torn tail — crash mid-append)"_s))
        << program->log().toStdString();
    // Both rows are back in the session list on screen.
    for (const QString &row : {u"Copper Wyvern"_s, u"Harbor Lantern"_s}) {
        EXPECT_TRUE(screen->waitForText(row, kStepMs, listRows()).has_value())
            << row.toStdString() << " not listed; seen: " << screen->lastWords().toStdString();
    }
    screen->shot(u"torn-journal-restored"_s);

    // A torn tail is no damage worth a copy; the compaction wrote the two rows back without it.
    EXPECT_FALSE(QFile::exists(journalPath() + u".corrupt"_s));
    ASSERT_TRUE(waitFor([&] { return !readAll(journalPath()).contains("Torn"); }, kStepMs));
    std::vector<std::string> names;
    for (const json &add : journalOps("add"))
        names.push_back(add.value("e", json::object()).value("card", json::object()).value("name", std::string()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"Copper Wyvern", "Harbor Lantern"}))
        << readAll(journalPath()).toStdString();
    quit(*program);
}

// The share of `image` that is black as an unpainted window is (no colour of the theme is that dark).
double unpaintedShare(const QImage &image)
{
    qint64 black = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            black += qRed(line[x]) < 3 && qGreen(line[x]) < 3 && qBlue(line[x]) < 3;
    }
    const qint64 all = qint64(image.width()) * image.height();
    return all == 0 ? 1.0 : double(black) / double(all);
}

// Ten starts in a row on a bare X server (no window manager, no compositor): the scanner has painted
// its first show every time without being exposed again, and the game sheet opened over it paints too.
TEST_F(ProgramE2E, TheScannerAndASheetPaintAtFirstShowInEveryStart)
{
    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE(run);
        auto program = start(false, scratch + u"/none"_s);
        ASSERT_NE(window, 0u);
        // The scanner has built its page and asked for the camera by then.
        ASSERT_TRUE(program->waitForLog(u"frame source opening: "_s, kStartMs)) << program->log().toStdString();
        // Painted without being exposed again, within 10 s.
        QImage first;
        waitFor(
            [&] {
                first = screen->grabAsPainted();
                return unpaintedShare(first) < 0.02;
            },
            10'000);
        first.save(u"" TANDREL_SCREENSHOTS_DIR "/program-start-"_s + QString::number(run) + u".png"_s);
        EXPECT_LT(unpaintedShare(first), 0.02) << "unpainted: " << unpaintedShare(first);

        screen->key(XK_g);
        const std::optional<QRect> sheet = screen->waitForText(u"One Piece"_s);
        const QImage shown = screen->grabAsPainted();
        shown.save(u"" TANDREL_SCREENSHOTS_DIR "/program-start-"_s + QString::number(run) + u"-games.png"_s);
        EXPECT_TRUE(sheet) << "the game sheet did not show; seen: " << screen->lastWords().toStdString();
        EXPECT_LT(unpaintedShare(shown), 0.02) << "unpainted: " << unpaintedShare(shown);
        screen->key(XK_Escape);
        // The program is another process: a time the sheet closes in before the program is asked to quit.
        QThread::msleep(300);
        quit(*program);
        if (HasFatalFailure())
            return;
    }
}

// The program started by a tandrel: link, as the desktop starts it for a link opened elsewhere: a share
// made on the stand-in data service, held back a while there so its "Opening…" shows, then the shared
// binder's read-only page; a second start with the link hands it to the running program and ends.
TEST_F(ProgramE2E, AShareLinkStartsTheProgramOnTheSharedBindersPage)
{
    test::DataService service({.root = scratch + u"/none"_s});
    ASSERT_TRUE(service.isRunning()) << service.error().toStdString();
    BinderShareClient::Config config;
    config.base = [base = service.baseAddress()] { return base; };
    config.deviceToken = []() -> QCoro::Task<QString> { co_return QString(64, u'a'); };
    config.dataDir = [folder = scratch + u"/home"_s]() -> QCoro::Task<std::optional<QString>> { co_return folder; };
    BinderShareClient client(config);
    BinderRows rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(test::trayRow(u"Card %1"_s.arg(i), 2, u"nonfoil"_s, 1.25));
    Binder shelf(u"b1"_s, u"Quartz Shelf"_s, std::move(rows));
    const ShareResult<MyShare> made = test::run(client.create(shelf));
    ASSERT_TRUE(made.ok()) << (made.error ? made.error->message.toStdString() : std::string());
    const QString code = made.value->code;
    ASSERT_TRUE(service.setFaults(json::array({{{"path", (u"/share/"_s + code).toStdString()}, {"delay_ms", 6000}}})));

    const QString link = u"tandrel://share/"_s + code;
    auto program = start(false, scratch + u"/none"_s, {link}, service.baseAddress());
    ASSERT_NE(window, 0u);
    const std::optional<QRect> opening = screen->waitForText(u"Opening"_s);
    screen->shot(u"share-link-opening"_s);
    EXPECT_TRUE(opening) << "seen: " << screen->lastWords().toStdString() << "\n" << program->log().toStdString();
    const std::optional<QRect> page = screen->waitForText(u"Quartz"_s);
    screen->shot(u"share-link-binder-page"_s);
    ASSERT_TRUE(page) << "seen: " << screen->lastWords().toStdString() << "\n" << program->log().toStdString();
    EXPECT_GE(service.count(u"/share/"_s + code), 1);

    // A second start with the link: handed over, and that start ends at once and cleanly.
    {
        Program second(x.display(), scratch, scratch + u"/none"_s, false, ++runs, {link}, service.baseAddress());
        ASSERT_TRUE(second.waitForExit(kStepMs)) << second.log().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << second.log().toStdString();
        EXPECT_TRUE(second.logged(u"share-link: handed to the running program"_s)) << second.log().toStdString();
    }
    EXPECT_TRUE(program->running());
    // The start made this program the desktop's handler of such links, in the user's own folders.
    const QString entry = QString::fromUtf8(readAll(scratch + u"/home/.local/share/applications/tandrel.desktop"_s));
    EXPECT_TRUE(entry.contains(u"Exec=\"" TANDREL_PROGRAM "\" %u"_s)) << entry.toStdString();
    EXPECT_TRUE(
        readAll(scratch + u"/home/.config/mimeapps.list"_s).contains("x-scheme-handler/tandrel=tandrel.desktop;"));
    quit(*program);
}

}  // namespace
}  // namespace tandrel
