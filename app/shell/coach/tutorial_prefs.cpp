// The store of seen tips (carddata/tutorials_seen.txt: sorted ids, one per LF-ended line, rewritten in
// place) and the flag that lets the tours begin.
#include "app/shell/coach/tutorial_prefs.h"

#include "app/diag/diag.h"
#include "app/model/json/app_paths.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

const QString kFile = u"tutorials_seen.txt"_s;

// Falls back to the bare path when Qt gives no error text, so the log line names the file either
// way.
QString fileError(const QFile &file, const QString &path)
{
    return file.errorString().isEmpty() ? path : file.errorString() + u": "_s + path;
}

}  // namespace

TutorialPrefs::TutorialPrefs(Folder folder)
    : _folder(std::move(folder))
{
}

TutorialPrefs &TutorialPrefs::instance()
{
    // The folder is passed as a function, so appDataDir is not asked until the first load or write
    // needs it.
    static TutorialPrefs prefs([] { return app_paths::appDataDir(); });
    return prefs;
}

QCoro::Task<void> TutorialPrefs::load()
{
    // _loading is set once and not cleared, so a failed read is not retried. Later calls wait on
    // the same completion, and due() stays false until resetAll sets _loaded.
    if (!_loading) {
        _loading = share<bool>([this]() -> QCoro::Task<bool> {
            co_await _load();
            co_return true;
        });
    }
    const Completion<bool> loading = *_loading;
    co_await loading.settled();
}

QCoro::Task<void> TutorialPrefs::_load()
{
    std::optional<QString> data;
    try {
        // The call and the await both sit inside the try, so a throw from either is logged and
        // load() still ends normally.
        auto finding = _folder();
        data = co_await finding;
    } catch (const std::exception &e) {
        Diag::log(u"tutorials: read failed: "_s + QString::fromLocal8Bit(e.what()));
        co_return;
    }
    if (!data || data->isEmpty()) {
        Diag::log(u"tutorials: read failed: no data folder"_s);
        co_return;
    }
    const QString dir = *data + u"/carddata"_s;
    // Kept for _writeNow, which then need not ask for the folder again.
    _dir = dir;
    const QString path = dir + u'/' + kFile;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            Diag::log(u"tutorials: read failed: "_s + fileError(file, path));
            co_return;
        }
        const QByteArray bytes = file.readAll();
        // readAll reports no failure by itself: an empty result could be an empty file or a broken
        // read. Only error() tells them apart, and a broken read must leave _loaded false.
        if (file.error() != QFileDevice::NoError) {
            Diag::log(u"tutorials: read failed: "_s + fileError(file, path));
            co_return;
        }
        // Splitting on LF and trimming also copes with CRLF: "welcome\r\n\r\n" gives "welcome" and
        // two blanks, which are dropped. Ids this program does not know are kept, so the next
        // write carries them on.
        for (const QString &piece : QString::fromUtf8(bytes).split(u'\n')) {
            const QString id = piece.trimmed();
            if (!id.isEmpty()) {
                _seen.insert(id);
            }
        }
    } else if (QFileInfo::exists(dir + u"/onboarded.txt"_s)) {
        // Finished the first run before tours existed: spared the scanner tours.
        _seen.insert(u"welcome"_s);
        _seen.insert(u"scan.start"_s);
        _seen.insert(u"scan.save"_s);
        // Once the file exists, later loads take the branch above and no longer look at the
        // marker.
        _write();
    }
    // Also reached when there is no file at all: the set is then empty and every tip is due. It
    // must come before _notify, because a listener that calls due() would otherwise still get
    // false.
    _loaded = true;
    _notify();
}

QStringList TutorialPrefs::ids() const
{
    // QSet has no fixed order, so the sort is what makes the file come out the same for the same
    // tips.
    QStringList out(_seen.begin(), _seen.end());
    std::sort(out.begin(), out.end());
    return out;
}

void TutorialPrefs::markSeen(const QStringList &ids)
{
    bool added = false;
    for (const QString &id : ids) {
        if (!_seen.contains(id)) {
            _seen.insert(id);
            added = true;
        }
    }
    if (!added) {
        return;
    }
    // The set is already changed here, so listeners see the new state, and the marks hold for this
    // run even if the write then fails.
    _notify();
    _write();
}

void TutorialPrefs::resetAll()
{
    _seen.clear();
    // After a failed load this is what makes tips due again.
    _loaded = true;
    _notify();
    _write();
}

void TutorialPrefs::_write()
{
    // The store goes in as a parameter, not a capture: a coroutine copies its parameters into its
    // frame, while captures would die with this temporary lambda. Nobody waits for the result, so
    // _writeNow logs its own failures.
    [](TutorialPrefs *self) -> Detached { co_await self->_writeNow(); }(this);
}

QCoro::Task<void> TutorialPrefs::_writeNow()
{
    // Unset when no load has found the folder yet, as when resetAll runs first.
    if (!_dir) {
        std::optional<QString> data;
        try {
            auto finding = _folder();
            data = co_await finding;
        } catch (const std::exception &e) {
            Diag::log(u"tutorials: write failed: "_s + QString::fromLocal8Bit(e.what()));
            co_return;
        }
        if (!data || data->isEmpty()) {
            Diag::log(u"tutorials: write failed: no data folder"_s);
            co_return;
        }
        _dir = *data + u"/carddata"_s;
    }
    const QString dir = *_dir;
    if (!QDir().mkpath(dir)) {
        Diag::log(u"tutorials: write failed: cannot create "_s + dir);
        co_return;
    }
    QByteArray text;
    // Read after the only await, so ids marked while the folder was being looked up are included.
    // An empty set writes an empty file, which still counts as present at the next load and keeps
    // the onboarded marker from being adopted again.
    for (const QString &id : ids()) {
        text += id.toUtf8() + '\n';
    }
    // Through the atomic write: a kill mid-write leaves the old list, never an empty or cut one.
    const QString path = dir + u'/' + kFile;
    QString error;
    if (!atomic_write::writeFile(path, text, &error)) {
        Diag::log(u"tutorials: write failed: "_s + error);
    }
}

void TutorialPrefs::_notify()
{
    // Loops over a copy, so a listener may add or remove listeners while it runs. One removed
    // during the round is still called in that round.
    const auto listeners = _listeners;
    for (const auto &[id, listener] : listeners) {
        listener();
    }
}

int TutorialPrefs::addListener(std::function<void()> listener)
{
    // Ids start at 1 and are not reused after a removal; the map calls listeners in the order they
    // were added.
    _listeners.emplace(++_lastListener, std::move(listener));
    return _lastListener;
}

void TutorialPrefs::removeListener(int id)
{
    _listeners.erase(id);
}

QCoro::Task<void> adoptStageTour(TutorialPrefs &prefs, bool stageLayoutExists)
{
    co_await prefs.load();
    // After a failed load due() is false, so nothing is marked and no file is written over.
    if (stageLayoutExists && prefs.seen(u"welcome"_s) && prefs.due(u"pc.stage"_s)) {
        prefs.markSeen({u"pc.stage"_s});
    }
}

Notifier<bool> &desktop_tour::pcStartupDone()
{
    static Notifier<bool> done(false);
    return done;
}

}  // namespace tandrel
