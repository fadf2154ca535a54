/*
 * Turns text shown in another program's window into a queue of suggested sales for the running
 * break. On each tick the watcher finds the window, has its region captured and prepared on a
 * worker thread, sends the TIFF to the OCR engine and feeds the lines to BreakSaleReader, which
 * drops lines it already knows and parses the rest. Suggestions wait in the queue until they are
 * taken or cleared, and listeners hear of the changes. The coroutines share the settings, window
 * and engine, so after a suspension they check that the watcher still exists before they touch its
 * members again.
 */
#include "app/stream/live/whatnot_watch.h"

#include "app/diag/diag.h"
#include "app/stream/server/stream_files.h"
#include "app/stream/server/stream_text.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace whatnot_watch {

namespace {

// ASCII classes throughout (no Unicode properties): \b, \W, \s and \d as the patterns mean them.
const QRegularExpression &verbPattern()
{
    static const QRegularExpression re(
        u"\\b(?:won|wins|bought|buys|purchased|claimed|grabbed|got|assigned|secured)\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &handlePattern()
{
    // The capture leaves out the "@" and stops after 30 characters, so a longer handle is cut, not
    // refused.
    static const QRegularExpression re(u"@([A-Za-z0-9_.]{2,30})"_s);
    return re;
}

const QRegularExpression &byNamePattern()
{
    // Finds the buyer after the verb: "Spot 5 won by @bob_1" gives "bob_1".
    static const QRegularExpression re(
        u"\\b(?:won|bought|purchased|claimed|assigned|secured)\\s+(?:by|to)\\s+@?([A-Za-z0-9_.]{2,30})"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &subjectPattern()
{
    // The name must be the first word of the line, directly before the verb apart from one
    // optional "just", "has" or "was". "bob_1 just won spot 4" gives "bob_1", while "Big Bob won"
    // gives nothing.
    static const QRegularExpression re(
        u"^\\W*([A-Za-z0-9_.]{2,30})\\s+(?:just\\s+|has\\s+|was\\s+)?(?:won|wins|bought|buys|purchased|claimed|grabbed|got|assigned|secured)\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &spotNumberPattern()
{
    // Takes one to three digits after a spot word or "#", so "Spot #12" gives 12. The closing \b
    // makes "spot 1234" fail instead of giving 123.
    static const QRegularExpression re(u"(?:\\bspot|\\bpick|\\bpack|\\bslot|\\bteam|\\bbox|#)\\s*#?\\s*(\\d{1,3})\\b"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Upper-case letters do not count, so callers lower the text first.
bool isWordAscii(QChar c)
{
    return (c >= u'a' && c <= u'z') || isAsciiDigit(c);
}

// `label` occurs in `line` with neither a letter a-z nor a digit right before or after it.
bool holdsToken(const QString &line, const QString &label)
{
    // Searching on from at + 1 keeps a hit inside a longer word from hiding a whole one later:
    // "bears" is found in "xbears bears".
    for (qsizetype at = line.indexOf(label); at >= 0; at = line.indexOf(label, at + 1)) {
        const qsizetype end = at + label.size();
        if ((at == 0 || !isWordAscii(line[at - 1])) && (end == line.size() || !isWordAscii(line[end])))
            return true;
    }
    return false;
}

}  // namespace

// Tries labels first and numbers second, because a label names its spot outright while a number
// may be a label's ending or a mere position. The result is an index into brk.spots() and holds
// only for that break.
std::optional<int> spotInLine(const QString &line, const StreamBreak &brk)
{
    const QList<BreakSpot> &spots = brk.spots();
    const QString lower = line.toLower();
    std::optional<int> best;
    qsizetype bestLength = 0;
    for (int i = 0; i < spots.size(); ++i) {
        const QString label = stream_text::trimmed(spots[i].label).toLower();
        // Labels of one or two characters are left to the number step, where "12" can still match
        // as an ending. The second test keeps the first of equally long labels and lets a longer
        // one replace a shorter.
        if (label.size() <= 2 || label.size() <= bestLength)
            continue;
        if (holdsToken(lower, label)) {
            best = i;
            bestLength = label.size();
        }
    }
    if (best)
        return best;

    const QRegularExpressionMatch number = spotNumberPattern().match(line);
    if (!number.hasMatch())
        return std::nullopt;
    const int n = number.captured(1).toInt();
    // Going through int drops leading zeros, so "#07" looks for labels ending in "7".
    const QString digits = QString::number(n);
    for (int i = 0; i < spots.size(); ++i) {
        const QString label = stream_text::trimmed(spots[i].label);
        // The character before the ending must not be a digit: 7 matches "Spot 7" but not "Spot
        // 17".
        if (label.endsWith(digits)
            && (label.size() == digits.size() || !isAsciiDigit(label[label.size() - digits.size() - 1])))
            return i;
    }
    // No label ends in the number, so it counts as a position from 1: 3 gives index 2. Zero and
    // numbers past the last spot give none.
    if (n >= 1 && n <= spots.size())
        return n - 1;
    return std::nullopt;
}

std::optional<SaleSuggestion> parseSaleLine(const QString &line, const StreamBreak &brk)
{
    if (!verbPattern().match(line).hasMatch())
        return std::nullopt;
    QString name;
    // The order matters, as the first pattern that matches decides. In "Pack claimed by bob_1" the
    // subject pattern would take "Pack", but the by-name pattern comes before it and finds
    // "bob_1".
    for (const QRegularExpression *pattern : {&handlePattern(), &byNamePattern(), &subjectPattern()}) {
        const QRegularExpressionMatch match = pattern->match(line);
        if (match.hasMatch()) {
            name = match.captured(1);
            break;
        }
    }
    if (name.isEmpty())
        return std::nullopt;
    static const QSet<QString> refused {u"you"_s, u"someone"_s, u"they"_s, u"he"_s, u"she"_s, u"i"_s, u"we"_s,
        u"seller"_s, u"host"_s, u"the"_s, u"a"_s, u"an"_s, u"spot"_s, u"pick"_s, u"pack"_s, u"this"_s, u"that"_s,
        u"who"_s, u"it"_s, u"nobody"_s};
    // A refused word ends the parse; the remaining patterns are not tried. "You won spot 4" is
    // therefore no sale.
    if (refused.contains(name.toLower()))
        return std::nullopt;
    const QString buyer = stream_break::cleanBuyer(name);
    if (buyer.isEmpty())
        return std::nullopt;
    // The spot may be missing here. The sale is still suggested, with the line kept so that the
    // seller can judge it.
    return SaleSuggestion {buyer, spotInLine(line, brk), stream_text::trimmed(line)};
}

// Removes what tends to vary between two readings of one line, such as case, spaces and
// punctuation: "@Bob_1 won Spot #4!" becomes "@bob1wonspot4". Used for comparing, while the sale
// itself is parsed from the original line.
QString normalizeLine(const QString &line)
{
    QString out;
    for (const QChar c : line.toLower()) {
        if (isWordAscii(c) || c == u'@')
            out.append(c);
    }
    return out;
}

// Levenshtein distance with two rows in place of the full table. It gives up early because the
// reader may compare each new line with hundreds of remembered ones.
int boundedDistance(const QString &a, const QString &b, int limit)
{
    // Each edit changes the length by at most one, so the difference in length is already a lower
    // bound.
    if (std::abs(a.size() - b.size()) > limit)
        return limit + 1;
    std::vector<int> previous(std::size_t(b.size()) + 1), row(std::size_t(b.size()) + 1);
    // The row for an empty prefix of a: reaching the first j characters of b takes j insertions.
    for (std::size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = int(i);
        bool over = row[0] > limit;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitute = previous[std::size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[std::size_t(j)] = std::min({previous[std::size_t(j)] + 1, row[std::size_t(j - 1)] + 1, substitute});
            over = over && row[std::size_t(j)] > limit;
        }
        // Later rows cannot fall below the smallest value of this one, so once the whole row is
        // over the limit the result is too.
        if (over)
            return limit + 1;
        // The finished row becomes `previous`, which is why the result is read from there after
        // the loop. With an empty a, that is still the first row, and gives b's length.
        std::swap(previous, row);
    }
    return previous.back();
}

}  // namespace whatnot_watch

namespace {

QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            out.append(c);
    }
    return out;
}

}  // namespace

// Tells whether a line was read before, allowing for small misreadings. The search runs from the
// newest line back, as lines still on screen tend to be recent.
bool BreakSaleReader::_alike(const QString &normalized) const
{
    // One edit is allowed up to 23 characters, two from 24, three from 36.
    const int tolerance = std::max<int>(1, int(normalized.size() / 12));
    const QString digits = digitsOf(normalized);
    for (auto it = _seen.crbegin(); it != _seen.crend(); ++it) {
        if (*it == normalized)
            return true;
        // The digits must agree exactly: "bobwonspot4" and "bobwonspot5" are one edit apart but
        // are two different sales.
        if (digitsOf(*it) == digits && whatnot_watch::boundedDistance(*it, normalized, tolerance) <= tolerance)
            return true;
    }
    return false;
}

QList<SaleSuggestion> BreakSaleReader::feed(const QStringList &lines, const StreamBreak &brk)
{
    // The old value is kept for the whole loop, so that every line of the first read is only
    // remembered. An empty first read counts as the first one too.
    const bool wasPrimed = _primed;
    _primed = true;
    QList<SaleSuggestion> found;
    for (const QString &line : lines) {
        const QString normalized = whatnot_watch::normalizeLine(line);
        // Lines with fewer than four characters left are dropped without being remembered.
        if (normalized.size() < 4 || _alike(normalized))
            continue;
        // Remembered before parsing, so chatter that is no sale is not parsed again on each read
        // either.
        _seen.append(normalized);
        // Forgets the oldest line beyond kMaxSeen. A forgotten line that is read again counts as
        // new.
        if (_seen.size() > kMaxSeen)
            _seen.removeFirst();
        if (!wasPrimed)
            continue;
        std::optional<SaleSuggestion> sale = whatnot_watch::parseSaleLine(line, brk);
        if (!sale)
            continue;
        if (sale->spot) {
            // The spot already belongs to this buyer, so there is nothing to suggest. The index is
            // valid because it was found in this same break.
            if (brk.spots()[*sale->spot].buyer.toLower() == sale->buyer.toLower())
                continue;
            // Catches one sale announced in differently worded lines, as "bob|3" is the same for
            // both. Sales without a spot have no such key and rely on the line memory alone.
            const QString pair = sale->buyer.toLower() + u'|' + QString::number(*sale->spot);
            if (_proposed.contains(pair))
                continue;
            _proposed.insert(pair);
        }
        found.append(std::move(*sale));
    }
    return found;
}

// Clearing _primed makes the next feed() a silent one, so the lines then on screen are not
// suggested.
void BreakSaleReader::reset()
{
    _seen.clear();
    _proposed.clear();
    _primed = false;
}

// ---------------------------------------------------------------- settings

WhatnotWatchSettings WhatnotWatchSettings::copyWith(std::optional<QString> title, std::optional<Region> area) const
{
    WhatnotWatchSettings out = *this;
    if (title)
        out.titleMatch = std::move(*title);
    if (area)
        out.region = *area;
    return out;
}

nlohmann::ordered_json WhatnotWatchSettings::toJson() const
{
    nlohmann::ordered_json out;
    out["titleMatch"] = titleMatch.toStdString();
    out["region"] = nlohmann::ordered_json::array({region[0], region[1], region[2], region[3]});
    return out;
}

WhatnotWatchSettings WhatnotWatchSettings::fromJson(const nlohmann::ordered_json &value)
{
    WhatnotWatchSettings out;
    if (!value.is_object())
        return out;
    // The region is taken as a whole or not at all: one member that is not a finite number leaves
    // the default for all four.
    if (const auto *region = stream_json::member(value, "region"); region && region->is_array() && region->size() == 4
        && std::all_of(region->begin(), region->end(), [](const auto &v) { return stream_json::finite(v); })) {
        // The left and top edges stop at 0.98 so that the minimum size of 0.02 still fits. That
        // also keeps the lower bound of the next clamps under their upper one, which std::clamp
        // requires. A left of 0.9 with a width of 0.5 gives a width of 0.1.
        const double x = std::clamp((*region)[0].get<double>(), 0.0, 0.98);
        const double y = std::clamp((*region)[1].get<double>(), 0.0, 0.98);
        const double w = std::clamp((*region)[2].get<double>(), 0.02, 1.0 - x);
        const double h = std::clamp((*region)[3].get<double>(), 0.02, 1.0 - y);
        out.region = {x, y, w, h};
    }
    if (const auto title = stream_json::text(stream_json::member(value, "titleMatch"))) {
        const QString trimmed = stream_text::trimmed(*title);
        if (!trimmed.isEmpty())
            out.titleMatch = trimmed;
    }
    return out;
}

namespace whatnot_watch {

QString whatnotWatchFile(const QString &dataDir)
{
    return stream_files::carddataFile(dataDir, u"whatnot_watch.json"_s);
}

WhatnotWatchSettings readWhatnotWatch(const QString &dataDir)
{
    const auto value = stream_files::readJson(whatnotWatchFile(dataDir), u"the defaults are used"_s,
        [](const nlohmann::ordered_json &json) { return json.is_object(); });
    return value ? WhatnotWatchSettings::fromJson(*value) : WhatnotWatchSettings {};
}

void writeWhatnotWatch(const QString &dataDir, const WhatnotWatchSettings &settings)
{
    StreamFileWriter::of(whatnotWatchFile(dataDir)).save(QByteArray::fromStdString(settings.toJson().dump()));
}

// ---------------------------------------------------------------- pictures

QRect areaForOcr(int width, int height, const WhatnotWatchSettings::Region &region)
{
    // llround has no defined result for NaN or infinity, so these become 0 before the clamps.
    const auto round = [](double v) { return std::isfinite(v) ? qint64(std::llround(v)) : qint64(0); };
    const qint64 w = width, h = height;
    // Width and height must be at least 1, or the clamp bounds would cross; ocrPicture() checks
    // this beforehand. The default region of a 1000 x 800 window gives left 660, top 240, width
    // 330 and height 528.
    const qint64 left = std::clamp<qint64>(round(region[0] * double(w)), 0, w - 1);
    const qint64 top = std::clamp<qint64>(round(region[1] * double(h)), 0, h - 1);
    const qint64 cw = std::clamp<qint64>(round(region[2] * double(w)), 1, w - left);
    const qint64 ch = std::clamp<qint64>(round(region[3] * double(h)), 1, h - top);
    return QRect(int(left), int(top), int(cw), int(ch));
}

QImage ocrPicture(const WinCapture &capture, const WhatnotWatchSettings::Region &region)
{
    // The size is computed in 64 bits, as the product could overflow an int. A buffer that is too
    // short gives a null picture instead of a read past its end.
    if (capture.width <= 0 || capture.height <= 0
        || capture.pixels.size() < qint64(capture.width) * qint64(capture.height) * 4)
        return {};
    const QRect area = areaForOcr(capture.width, capture.height, region);
    cv::Mat grey(area.height(), area.width(), CV_8UC1);
    const auto *bytes = reinterpret_cast<const uchar *>(capture.pixels.constData());
    quint64 sum = 0;
    for (int y = 0; y < area.height(); ++y) {
        // Rows are packed at four bytes a pixel without padding, in the order blue, green, red;
        // the fourth byte is not used.
        const uchar *in = bytes + (qint64(area.top() + y) * capture.width + area.left()) * 4;
        uchar *out = grey.ptr<uchar>(y);
        for (int x = 0; x < area.width(); ++x, in += 4) {
            // The weights add up to 256, so white stays 255 and the result fits a byte.
            out[x] = uchar((29u * in[0] + 150u * in[1] + 77u * in[2]) >> 8);
            sum += out[x];
        }
    }
    const quint64 count = quint64(area.width()) * quint64(area.height());
    // A background of 0x2b2b2b has grey value 43, so a mostly empty chat is inverted: the
    // background becomes 212 and white text becomes black.
    if (double(sum) / double(count) < 110.0)
        cv::bitwise_not(grey, grey);
    // Shares the pixels of `grey`, so a region too large to enlarge goes on without a copy.
    cv::Mat ready = grey;
    // Twice a side past 8192 would reach 2^32 bytes of RGBA in the plug-in: such a region is read as it is.
    if (area.width() <= 8192 && area.height() <= 8192)
        cv::resize(grey, ready, cv::Size(area.width() * 2, area.height() * 2), 0, 0, cv::INTER_LINEAR);
    // Copied row by row because QImage pads its lines to four bytes, so the rows of the two
    // pictures may differ in length.
    QImage out(ready.cols, ready.rows, QImage::Format_Grayscale8);
    for (int y = 0; y < ready.rows; ++y)
        std::memcpy(out.scanLine(y), ready.ptr<uchar>(y), std::size_t(ready.cols));
    return out;
}

namespace {

std::optional<QByteArray> encode(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(picture))
        return std::nullopt;
    return bytes;
}

}  // namespace

// Runs on a worker thread, so it takes its arguments by value and touches nothing of the watcher.
std::optional<QByteArray> captureAreaTiff(qint64 hwnd, WhatnotWatchSettings::Region region)
{
    const auto capture = whatnot_capture::captureWindow(hwnd);
    if (!capture)
        return std::nullopt;
    const QImage picture = ocrPicture(*capture, region);
    if (picture.isNull())
        return std::nullopt;
    return encode(picture, "tiff");
}

std::optional<QByteArray> capturePreviewPng(qint64 hwnd)
{
    const auto capture = whatnot_capture::captureWindow(hwnd);
    if (!capture)
        return std::nullopt;
    // This image borrows the captured pixels without copying them, so `capture` must outlive it.
    QImage picture(reinterpret_cast<const uchar *>(capture->pixels.constData()), capture->width, capture->height,
        qsizetype(capture->width) * 4, QImage::Format_RGB32);
    if (picture.width() > 1100)
        picture = picture.scaledToWidth(1100, Qt::FastTransformation);
    return encode(picture.copy(), "png");
}

}  // namespace whatnot_watch

// ---------------------------------------------------------------- the watcher

namespace {

// Without this test one of the program's own windows could be picked as the source when its title
// holds the wanted text.
bool ownWindow(const QString &title)
{
    return title.toLower().startsWith(u"tandrel"_s);
}

}  // namespace

WhatnotWatch::WhatnotWatch(WhatnotWatchSettings settings, BreakSource breakSource, SaveHook save, QString ocrLibrary)
    : _breakSource(std::move(breakSource))
    , _save(std::move(save))
    , _ocrLibrary(std::move(ocrLibrary))
    , _settings(std::move(settings))
{
    // Both hooks are later called without a check, so a missing one ends the program here.
    if (!_breakSource || !_save)
        qFatal("WhatnotWatch needs its break source and its save hook");
}

WhatnotWatch::~WhatnotWatch() = default;

int WhatnotWatch::addListener(std::function<void()> listener)
{
    // Ids start at 1 and are not reused, so a stale id cannot remove someone else's listener.
    _listeners.emplace(++_lastListener, std::move(listener));
    return _lastListener;
}

void WhatnotWatch::removeListener(int id)
{
    _listeners.erase(id);
}

void WhatnotWatch::_notify()
{
    // Works on a copy, so a listener may add or remove listeners while it is being called. One
    // removed during the round may still be called in it.
    const auto listeners = _listeners;
    for (const auto &[id, listener] : listeners)
        listener();
}

QString WhatnotWatch::_cantSee() const
{
    return u"Can't see the \"%1\" window — is it open, and not minimised?"_s.arg(_settings.titleMatch);
}

void WhatnotWatch::start()
{
    if (_timer != nullptr || _disposed)
        return;
    // The first read after a start only fills the reader's memory, so old sales in the chat are
    // not suggested.
    _reader.reset();
    _timer = new QTimer(this);
    _timer->setInterval(kTickMs);
    // The inner lambda takes the watcher as a parameter because parameters are copied into the
    // coroutine frame, while captures would be gone with the lambda once it suspends.
    connect(_timer, &QTimer::timeout, this,
        [this] { [](WhatnotWatch *self) -> Detached { co_await self->tick(); }(this); });
    _timer->start();
    _status = u"Starting…"_s;
    Diag::log(u"whatnot watch: on (window \"%1\")"_s.arg(_settings.titleMatch));
    _notify();
    // Reads at once instead of waiting for the first timeout.
    [](WhatnotWatch *self) -> Detached { co_await self->tick(); }(this);
}

void WhatnotWatch::stop()
{
    // A null timer is what running() reports as off. The queue, window and engine stay for a later
    // start().
    delete _timer;
    _timer = nullptr;
    _status = u"Off"_s;
    Diag::log(u"whatnot watch: off"_s);
    _notify();
}

std::optional<qint64> WhatnotWatch::_findWindow()
{
    if (!whatnot_capture::available()) {
        if (!_waylandLogged) {
            _waylandLogged = true;
            Diag::log(u"whatnot watch: no X11 display; other programs' windows can't be read (use an X11 session)"_s);
        }
        _window.reset();
        return std::nullopt;
    }
    // A known window is kept as long as it still has a title, even one that no longer matches. The
    // list is searched only once the window is gone.
    if (_window && whatnot_capture::windowTitle(*_window))
        return _window;
    const QString match = _settings.titleMatch.toLower();
    for (const WinWindow &w : whatnot_capture::listWindows()) {
        const QString title = w.title.toLower();
        if (title.contains(match) && !ownWindow(title)) {
            _window = w.hwnd;
            return _window;
        }
    }
    _window.reset();
    return std::nullopt;
}

// One pass from window to text lines. It is public and not guarded by _busy, so two passes can
// overlap, which the engine step below allows for.
QCoro::Task<WatchRead> WhatnotWatch::readOnce()
{
    const std::optional<qint64> window = _findWindow();
    if (!window)
        co_return WatchRead {};
    QPointer<WhatnotWatch> self(this);
    // Window and region are copied into the job, so a change of settings during the capture does
    // not reach the worker.
    QFuture<std::optional<QByteArray>> capturing
        = QtConcurrent::run(&whatnot_watch::captureAreaTiff, *window, _settings.region);
    const std::optional<QByteArray> tiff = co_await capturing;
    if (!self || _disposed || !tiff)
        co_return WatchRead {};
    // The engine is made on the first read that has a picture and reused afterwards. After a
    // failure _engine stays empty, so the next read tries again.
    if (!_engine) {
        Glyphwell::Made made = co_await Glyphwell::create(_ocrLibrary);
        if (!self || _disposed) {
            if (made.engine)
                co_await made.engine->dispose();
            co_return WatchRead {};
        }
        if (!made.engine)
            co_return WatchRead {std::nullopt, made.error};
        // An overlapping read may have stored its engine during the wait. That one is kept and the
        // new one released.
        if (_engine)
            co_await made.engine->dispose();
        else
            _engine = std::move(made.engine);
    }
    // Releasing the spare engine suspends too, so the state is checked once more.
    if (!self || _disposed || !_engine)
        co_return WatchRead {};
    const OcrRead read = co_await _engine->recognizeText(MemoryOcrSource(*tiff));
    if (!read.result)
        co_return WatchRead {std::nullopt, read.error};
    QStringList lines;
    for (const OcrLine &line : read.result->lines) {
        const QString text = stream_text::trimmed(line.text);
        if (!text.isEmpty())
            lines.append(text);
    }
    // An empty list means that the picture held no text, which differs from no list, meaning that
    // there was no picture.
    co_return WatchRead {lines, {}};
}

QCoro::Task<void> WhatnotWatch::tick()
{
    // A read may take longer than the timer's interval. Ticks that come meanwhile are dropped, not
    // queued.
    if (_busy || _disposed)
        co_return;
    const std::optional<StreamBreak> brk = _breakSource();
    if (!brk) {
        // The watch turns itself off when no break is running.
        if (running())
            stop();
        co_return;
    }
    _busy = true;
    QPointer<WhatnotWatch> self(this);
    const WatchRead read = co_await readOnce();
    // Checked before _busy is written, as the watcher may have been destroyed during the read.
    if (!self)
        co_return;
    _busy = false;
    if (_disposed)
        co_return;
    // Must come before the test for lines, because a failed read has none either and would be
    // shown as a missing window.
    if (!read.error.isEmpty()) {
        _status = u"Read failed: "_s + read.error;
        _notify();
        co_return;
    }
    if (!read.lines) {
        _status = _cantSee();
        _notify();
        co_return;
    }
    // The break as it stands now: the seller may have changed it during the read.
    const std::optional<StreamBreak> now = _breakSource();
    const StreamBreak &current = now ? *now : *brk;
    const QList<SaleSuggestion> found = _reader.feed(*read.lines, current);
    for (const SaleSuggestion &sale : found) {
        // The reader may give the same buyer and spot again, for instance from two lines that name
        // no spot. One such entry in the queue is enough.
        const bool queued = std::any_of(_queue.begin(), _queue.end(),
            [&](const SaleSuggestion &q) { return q.buyer.toLower() == sale.buyer.toLower() && q.spot == sale.spot; });
        if (!queued)
            _queue.append(sale);
    }
    if (!found.isEmpty()) {
        QStringList seen;
        for (const SaleSuggestion &sale : found) {
            const QString spot
                = sale.spot && *sale.spot < current.spots().size() ? current.spots()[*sale.spot].label : u"?"_s;
            seen << u"@"_s + sale.buyer + u" -> "_s + spot;
        }
        Diag::log(u"whatnot watch: %1 sale(s) seen: %2"_s.arg(found.size()).arg(seen.join(u", "_s)));
    }
    const qsizetype n = read.lines->size();
    _status = u"Reading — %1 line%2 on screen"_s.arg(n).arg(n == 1 ? QString() : u"s"_s);
    _notify();
}

QList<WinWindow> WhatnotWatch::windows() const
{
    QList<WinWindow> out;
    const QString match = _settings.titleMatch.toLower();
    for (const WinWindow &w : whatnot_capture::listWindows()) {
        if (!ownWindow(w.title))
            out.append(w);
    }
    // Puts the windows that match the current title first; the stable sort keeps the listed order
    // within both groups.
    std::stable_sort(out.begin(), out.end(), [&](const WinWindow &a, const WinWindow &b) {
        return a.title.toLower().contains(match) && !b.title.toLower().contains(match);
    });
    return out;
}

QCoro::Task<void> WhatnotWatch::useWindow(WinWindow window)
{
    // Set directly, so the next read uses the chosen window and not the first one whose title
    // matches.
    _window = window.hwnd;
    // A title that contains the general name is shortened to it, so the search still works when
    // the rest of the title changes.
    return _changeSettings(
        _settings.copyWith(window.title.toLower().contains(u"whatnot"_s) ? u"Whatnot"_s : window.title, std::nullopt));
}

QCoro::Task<void> WhatnotWatch::setRegion(WhatnotWatchSettings::Region region)
{
    return _changeSettings(_settings.copyWith(std::nullopt, region));
}

QCoro::Task<void> WhatnotWatch::_changeSettings(WhatnotWatchSettings settings)
{
    // The lines on screen are a new picture now: the reader starts over once the settings are saved.
    _settings = std::move(settings);
    QPointer<WhatnotWatch> self(this);
    // The new settings are already in force here, so a read during the save uses them.
    co_await _save(_settings);
    if (!self)
        co_return;
    _reader.reset();
    _notify();
}

// After the wait only local values are used, so the watcher may be gone by then.
QCoro::Task<std::optional<QByteArray>> WhatnotWatch::preview()
{
    const std::optional<qint64> window = _findWindow();
    if (!window)
        co_return std::nullopt;
    QFuture<std::optional<QByteArray>> job = QtConcurrent::run(&whatnot_watch::capturePreviewPng, *window);
    std::optional<QByteArray> png = co_await job;
    co_return png;
}

std::optional<SaleSuggestion> WhatnotWatch::takeAt(int index)
{
    // The index comes from outside and may be out of date, since taking an entry moves the later
    // ones down. Out of range changes nothing and calls no listener.
    if (index < 0 || index >= _queue.size())
        return std::nullopt;
    SaleSuggestion sale = _queue.takeAt(index);
    _notify();
    return sale;
}

void WhatnotWatch::clearQueue()
{
    _queue.clear();
    _notify();
}

nlohmann::ordered_json WhatnotWatch::stateJson() const
{
    nlohmann::ordered_json out;
    out["type"] = "watch";
    out["running"] = running();
    out["status"] = _status.toStdString();
    out["hwnd"] = _window ? nlohmann::ordered_json(*_window) : nlohmann::ordered_json(nullptr);
    // The title is asked for anew, so "window" can be null while "hwnd" still names a window that
    // has closed.
    const std::optional<QString> title = _window ? whatnot_capture::windowTitle(*_window) : std::nullopt;
    out["window"] = title ? nlohmann::ordered_json(title->toStdString()) : nlohmann::ordered_json(nullptr);
    out["region"] = _settings.toJson()["region"];
    auto queue = nlohmann::ordered_json::array();
    for (const SaleSuggestion &sale : _queue) {
        nlohmann::ordered_json item;
        item["buyer"] = sale.buyer.toStdString();
        item["spot"] = sale.spot ? nlohmann::ordered_json(*sale.spot) : nlohmann::ordered_json(nullptr);
        item["line"] = sale.line.toStdString();
        queue.push_back(std::move(item));
    }
    out["queue"] = std::move(queue);
    return out;
}

QCoro::Task<void> WhatnotWatch::dispose()
{
    if (_disposed)
        co_return;
    // Set before the first suspension, so reads still under way see it when they resume and a
    // second dispose() returns at once.
    _disposed = true;
    delete _timer;
    _timer = nullptr;
    _listeners.clear();
    if (_engine) {
        // Moved into the coroutine's own frame, so the engine lives until it is released even if
        // the watcher is destroyed first.
        std::unique_ptr<Glyphwell> engine = std::move(_engine);
        co_await engine->dispose();
    }
}

}  // namespace tandrel
