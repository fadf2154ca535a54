// The "Card languages" screen's state.
#include "app/search/lang_screen_state.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// Keeps the state behind the language screen and turns it into rows, while the actual pack work
// goes through the LangShelf callbacks. _refresh() fills _sizes, _install() drives _busy and
// _progress, and _langRow() combines the three into a title, a control and a status line. The
// constructor reads no sizes, so packs show as not downloaded until _refresh() has run. Both
// coroutines take a weak copy of _alive before they wait and check it before they touch the
// members again.
LangScreenState::LangScreenState(LangShelf shelf)
    : _shelf(std::move(shelf))
{
}

QString LangScreenState::intro()
{
    return u"Tandrel reads the language code printed on the card. Download a language to scan those printings — they "
           u"have their own prices, so the English card is not a substitute."_s;
}

QString LangScreenState::notReadNote()
{
    return u"Tandrel will say it can't read these rather than guess at an English printing."_s;
}

QString LangScreenState::footnote()
{
    return u"More languages are on the way. Card data comes from Scryfall."_s;
}

QStringList LangScreenState::notReadYet()
{
    return {
        u"German"_s, u"French"_s, u"Italian"_s, u"Spanish"_s, u"Portuguese"_s, u"Korean"_s, u"Russian"_s, u"Chinese"_s};
}

bool LangScreenState::englishChecked() const
{
    return _shelf.englishReady && _shelf.englishReady();
}

QString LangScreenState::englishSubtitle() const
{
    return englishChecked() ? u"On this PC  ·  104,114 printings"_s : u"Comes with the Magic download"_s;
}

QString LangScreenState::_mb(qint64 bytes)
{
    // Rounds kilobytes up, so 1 byte reads "1 KB" and 1500 bytes "2 KB"; a negative size counts as
    // 0. From 1048576 bytes on, one decimal is kept: 1572864 gives "1.5 MB".
    if (bytes < 1048576) {
        return QString::number((std::max<qint64>(bytes, 0) + 1023) / 1024) + u" KB"_s;
    }
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + u" MB"_s;
}

QString LangScreenState::_nameOf(const QString &code) const
{
    for (const LangShelfEntry &language : _shelf.languages) {
        if (language.code == code) {
            return language.name;
        }
    }
    // A code that is not on offer stands in for its own name, so messages never have a gap.
    return code;
}

LangScreenState::Row LangScreenState::_langRow(const LangShelfEntry &language) const
{
    Row row;
    row.code = language.code;
    row.title = language.name;
    const qint64 size = _sizes.value(language.code);
    const bool installed = size > 0;
    const auto progress = _progress.constFind(language.code);
    row.downloading = progress != _progress.constEnd();
    // While any download runs, no row has a control, not just the row that is downloading.
    if (!row.downloading && !_busy) {
        row.control = installed ? Control::remove : Control::get;
    }
    if (row.downloading) {
        // A negative value means the total is unknown, so row.progress stays empty and no amount
        // is shown.
        if (*progress < 0) {
            row.status = u"Downloading…"_s;
        } else {
            row.progress = *progress;
            // The amount is worked out from the advertised size, not from bytes received: 0.25 of
            // 8388608 bytes reads "2.0 MB".
            const auto done
                = static_cast<qint64>(std::llround(*progress * static_cast<double>(language.advertisedBytes)));
            row.status = _mb(done) + u" of about "_s + language.sizeLabel;
        }
    } else if (installed) {
        row.status = u"Installed  ·  "_s + _mb(size);
    } else {
        row.status = u"Not downloaded  ·  about "_s + language.sizeLabel;
    }
    return row;
}

QList<LangScreenState::Row> LangScreenState::rows() const
{
    QList<Row> out;
    for (const LangShelfEntry &language : _shelf.languages) {
        out.append(_langRow(language));
    }
    return out;
}

void LangScreenState::_redraw() const
{
    if (redraw) {
        redraw();
    }
}

void LangScreenState::_refresh()
{
    for (const LangShelfEntry &language : _shelf.languages) {
        // Without a size function each pack counts as absent.
        _sizes.insert(language.code, _shelf.sizeOf ? _shelf.sizeOf(language.code) : 0);
    }
    _redraw();
}

QCoro::Task<void> LangScreenState::_install(QString code)
{
    // One download at a time: the controls are hidden meanwhile, this also holds for any other caller.
    if (_busy || !_shelf.install) {
        co_return;
    }
    // Taken before the wait, like the name and the toast below, because the members may be gone
    // once the coroutine resumes.
    const std::weak_ptr<int> alive = _alive;
    const QString name = _nameOf(code);
    const std::function<void(const QString &)> say = toast;
    // Set before the download starts, so a second call returns early and the row shows progress at
    // once.
    _busy = code;
    _progress.insert(code, 0.0);
    _redraw();
    // The download outlives the screen when it is closed meanwhile: the function that runs it must
    // stay alive with this frame, not with the screen's shelf.
    const auto install = _shelf.install;
    auto installing = install(code, [this, alive, code](double value) {
        // The alive test has to come first, since reading _progress goes through `this`. The
        // second test drops a late report, which would otherwise put the finished row back into
        // its downloading state.
        if (alive.expired() || !_progress.contains(code)) {
            return;
        }
        _progress.insert(code, value);
        _redraw();
    });
    const bool ok = co_await std::move(installing);
    if (!alive.expired()) {
        _busy.reset();
        _progress.remove(code);
        _redraw();
        _refresh();
    }
    // Stands outside the alive check and uses only local copies, so the outcome is announced even
    // when the screen has closed.
    if (say) {
        say(ok ? name + u" cards are ready to scan"_s
               : u"Couldn't download "_s + name + u" — check your connection and try again"_s);
    }
}

QCoro::Task<void> LangScreenState::_remove(QString code)
{
    const std::weak_ptr<int> alive = _alive;
    const QString name = _nameOf(code);
    const QString title = u"Remove "_s + name + u" cards?"_s;
    const QString message = u"Frees "_s + _mb(_sizes.value(code)) + u". "_s + name
        + u" cards will stop scanning until you download it again. Cards already in your list stay."_s;
    // Stays false when no confirm function is set, so nothing is removed without a question.
    bool confirmed = false;
    if (confirm) {
        auto asking = confirm(title, message, u"Remove"_s);
        confirmed = co_await std::move(asking);
    }
    // The screen may close while the question is open; a "yes" that arrives after that removes
    // nothing.
    if (!confirmed || alive.expired()) {
        co_return;
    }
    if (_shelf.remove) {
        _shelf.remove(code);
    }
    // Reads the sizes again instead of assuming success, so the row changes only if the pack is
    // really gone.
    _refresh();
}

}  // namespace tandrel
