// The capture worker's body: open, read loop, conversions and release.
#include "app/camera/capture/capture_loop.h"

#include "app/camera/capture/desktop_frame.h"
#include "app/camera/capture/frame_resample.h"
#include "app/camera/device/camera_probe.h"
#include "app/diag/diag.h"
#include "app/diag/opencv_io.h"

#include <QStringList>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <charconv>
#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using std::chrono::microseconds;

namespace tandrel {

namespace capture_loop {

// Rounds to the nearest multiple of five and wraps into 0 to 355. 358 gives 72 steps, 360 degrees
// and so 0. -92 gives -18 steps and -90; the remainder keeps the minus sign in C++, so 360 is
// added and 270 comes out.
int snapTurn(int degrees)
{
    const int snapped = int(std::lround(degrees / 5.0)) * 5;
    const int turned = snapped % 360;
    return turned < 0 ? turned + 360 : turned;
}

cv::Mat tiltFrame(const cv::Mat &picture, double degrees)
{
    // OpenCV counts positive angles anticlockwise, so the sign is turned to make degrees
    // clockwise. The output keeps the input's size: corners that turn out of it are cut off and
    // uncovered areas are black.
    const cv::Point2f centre(float(picture.cols / 2.0), float(picture.rows / 2.0));
    const cv::Mat matrix = cv::getRotationMatrix2D(centre, -degrees, 1.0);
    cv::Mat out;
    cv::warpAffine(picture, out, matrix, picture.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

void mirrorPlane(const cv::Mat &from, cv::Mat &to)
{
    // The planes must match in size and must not share memory, since a mirrored write would land
    // on bytes of the row not yet read.
    CV_Assert(from.type() == CV_8UC1 && to.type() == CV_8UC1 && from.size() == to.size());
    const int w = from.cols;
    for (int y = 0; y < from.rows; ++y) {
        const uchar *in = from.ptr<uchar>(y);
        uchar *out = to.ptr<uchar>(y);
        int x = 0;
        // Eight bytes are read, reversed and written at the mirrored place.
        for (; x + 8 <= w; x += 8) {
            // memcpy is used because neither address need be aligned for eight bytes. With w = 10,
            // bytes 0 to 7 go reversed to places 9 down to 2, and the loop below puts bytes 8 and
            // 9 at places 1 and 0.
            quint64 v;
            std::memcpy(&v, in + x, 8);
            v = __builtin_bswap64(v);
            std::memcpy(out + w - x - 8, &v, 8);
        }
        for (; x < w; ++x) {
            out[w - 1 - x] = in[x];
        }
    }
}

// Works inwards from both ends of a row, keeping the pixels from left up to but not including
// right as the part still to do. An odd pixel in the middle stays where it is.
void mirrorPixelsInPlace(cv::Mat &picture)
{
    CV_Assert(picture.elemSize() == 4);
    const int w = picture.cols;
    for (int y = 0; y < picture.rows; ++y) {
        uchar *row = picture.ptr<uchar>(y);
        int left = 0;
        int right = w;
#ifdef __SSE2__
        // Four pixels from each end change places, each group turned round in its register.
        for (; right - left >= 8; left += 4, right -= 4) {
            // Both groups are loaded before either is stored, as each store overwrites the other's
            // source. At least eight pixels remain, so the groups cannot overlap. The shuffle 0x1B
            // picks lanes 3, 2, 1, 0.
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * left));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * (right - 4)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 4 * left), _mm_shuffle_epi32(b, 0x1B));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 4 * (right - 4)), _mm_shuffle_epi32(a, 0x1B));
        }
#endif
        // Takes what the groups of four left over, or the whole row without SSE2. With ten pixels,
        // one round of groups leaves pixels 4 and 5 to be swapped here.
        for (; right - left >= 2; ++left, --right) {
            quint32 a;
            quint32 b;
            std::memcpy(&a, row + 4 * left, 4);
            std::memcpy(&b, row + 4 * (right - 1), 4);
            std::memcpy(row + 4 * left, &b, 4);
            std::memcpy(row + 4 * (right - 1), &a, 4);
        }
    }
}

// The first character sits in the lowest byte, so the bytes are taken from the bottom up. A code
// below 1 gives an empty text, as a device that knows no format may answer 0 or -1.
QString fourccName(double code)
{
    const auto value = qint64(code);
    if (value < 1) {
        return {};
    }
    QString out;
    for (int i = 0; i < 4; ++i) {
        out.append(QChar(char16_t((value >> (8 * i)) & 0xff)));
    }
    return out;
}

// to_chars without a precision writes the fewest digits that read back to the same value. A whole
// number gets ".0" added, so 1 is written "1.0"; 0.25, exponent forms, infinities and NaN stay as
// they are.
QString shortestReal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, qsizetype(result.ptr - buffer));
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e')) {
        text += u".0"_s;
    }
    return text;
}

}  // namespace capture_loop

namespace {

QString stackText()
{
    return currentStackTrace().join(u"\n"_s);
}

}  // namespace

// Mirror, rotation, focus and exposure are copied out because commands change them during the run,
// while _config keeps the values from the start. They are read from _config, since the parameter
// has already been moved from.
CaptureLoop::CaptureLoop(CameraWorkerConfig config, DeviceOpener opener, Clock &clock, Send send)
    : _config(std::move(config))
    , _opener(std::move(opener))
    , _clock(clock)
    , _send(std::move(send))
    , _mirror(_config.mirror)
    , _rotation(_config.rotation)
    , _focus(_config.focus)
    , _exposure(_config.exposure)
{
}

CaptureLoop::~CaptureLoop()
{
    // finish() releases the device; this covers a loop dropped without it.
    if (_device) {
        // An exception leaving a destructor would end the process, so it stops here.
        try {
            _device->release();
        } catch (const std::exception &) {
            // Nothing is left to tell.
        }
    }
}

microseconds CaptureLoop::mono() const
{
    return std::chrono::duration_cast<microseconds>(_clock.monotonic());
}

// Time since start() set _loopStart, in the milliseconds the pacers work with; it has no meaning
// before that.
double CaptureLoop::loopMs() const
{
    return double((mono() - _loopStart).count()) / 1000.0;
}

void CaptureLoop::log(const QString &text)
{
    _send({u"log"_s, text});
}

// Keeps the first failure only and ends the loop. Nothing is sent from here: finish() sends the
// kept text before it releases the device. The stack is that of the catch block calling this, not
// of the throw.
void CaptureLoop::fail(const char *what)
{
    if (!_failure) {
        _failure = QString::fromLocal8Bit(what) + u"\n"_s + stackText();
    }
    _running = false;
}

// False means the loop must not be run. Either an error message has already gone out, for no
// usable index or a device that did not open, or an exception was kept by fail() and goes out with
// finish().
bool CaptureLoop::start()
{
    try {
        // A refused thread count costs speed at most, so it is logged and the start goes on.
        try {
            cv::setNumThreads(2);
            log(u"camera: opencv threads "_s + QString::number(cv::getNumThreads()));
        } catch (const std::exception &e) {
            log(u"camera: opencv threads not set ("_s + QString::fromLocal8Bit(e.what()) + u")"_s);
        }

        std::optional<int> index = _config.deviceIndex;
        if (!index) {
            index = probeAndPick();
            // probeAndPick has already sent the error, so there is only the loop to end.
            if (!index) {
                _running = false;
                return false;
            }
        }
        _device = _opener(*index);
        // The opener's result is tested for null as well as for being open. The lambda looks at
        // _device anew on each call, so it also serves for the second device opened below.
        const auto isOpen = [this] { return _device && _device->isOpened(); };
        // Only an index given by the configuration falls back to probing. One that probing itself
        // picked is not probed for a second time.
        if (!isOpen() && _config.probeIfMissing && _config.deviceIndex) {
            // The failed device is let go first, because the probe opens devices through the same
            // opener.
            if (_device) {
                _device->release();
                _device.reset();
            }
            log(u"camera: remembered index %1 did not open -- probing instead"_s.arg(*index));
            index = probeAndPick();
            if (!index) {
                _running = false;
                return false;
            }
            _device = _opener(*index);
        }
        if (!isOpen()) {
            if (_device) {
                _device->release();
                _device.reset();
            }
            _send({u"error"_s, u"camera index %1 did not open"_s.arg(*index)});
            _running = false;
            return false;
        }
        // Set before the focus and exposure calls below, which return at once without it.
        _opened = true;

        // The device may settle on something else than it is asked for, so these results are not
        // looked at; what it really took is read back further down.
        _device->set(cv::CAP_PROP_FRAME_WIDTH, _config.width);
        _device->set(cv::CAP_PROP_FRAME_HEIGHT, _config.height);
        // The four characters are indexed one by one below, so a text of any other length asks for
        // no format at all.
        const bool askFormat = _config.fourcc.size() == 4;
        if (askFormat) {
            const QByteArray f = _config.fourcc.toLatin1();
            _device->set(cv::CAP_PROP_FOURCC, capture_loop::fourcc(f[0], f[1], f[2], f[3]));
        }
        try {
            _device->set(cv::CAP_PROP_BUFFERSIZE, 1);
        } catch (const std::exception &) {
            // A device without a buffer setting keeps its own; nothing depends on it.
        }
        // Focus is always written, so an absent value switches autofocus on. Exposure is written
        // only when one is configured; otherwise the device keeps what it has.
        applyFocus();
        if (_exposure) {
            applyExposure();
        }

        const int width = int(std::lround(_device->get(cv::CAP_PROP_FRAME_WIDTH)));
        const int height = int(std::lround(_device->get(cv::CAP_PROP_FRAME_HEIGHT)));
        const double fps = _device->get(cv::CAP_PROP_FPS);
        const QString format = capture_loop::fourccName(_device->get(cv::CAP_PROP_FOURCC));
        QString backend;
        try {
            backend = _device->backendName();
        } catch (const std::exception &) {
            backend.clear();
        }
        // A different format is no reason to stop: it is logged, and the run goes on with what the
        // camera delivers.
        if (askFormat && format != _config.fourcc) {
            log(u"camera format: asked for %1, camera reports \"%2\" -- expect the raw-format frame rate"_s.arg(
                _config.fourcc, format));
        }
        _send({u"opened"_s, *index, width, height, fps, format, backend});

        // Taken after the slow opening, so that neither the pacers nor the first statistics window
        // count that time.
        _loopStart = mono();
        _windowStart = mono();
        return true;
    } catch (const std::exception &e) {
        fail(e.what());
        return false;
    }
}

// Answers the index of the picked device, or none after sending the error itself, so callers only
// have to end the loop. The error lists what was probed.
std::optional<int> CaptureLoop::probeAndPick()
{
    const std::vector<ProbedDevice> probed = camera_probe::probeDevices(_opener, _config.width, _config.height, _clock);
    const QString entries = camera_probe::joined(probed);
    log(u"camera probe: "_s + entries);
    const std::optional<ProbedDevice> pick = camera_probe::pickDevice(probed);
    if (!pick) {
        _send({u"error"_s, u"no camera delivered a frame ("_s + entries + u")"_s});
        return std::nullopt;
    }
    log(u"camera pick: "_s + pick->toString());
    return pick->idx;
}

// Called at the start and again for each accepted focus command. A device that refuses is only
// logged, since wrong focus should not end the run.
void CaptureLoop::applyFocus()
{
    if (!_device || !_opened) {
        return;
    }
    try {
        if (!_focus) {
            _device->set(cv::CAP_PROP_AUTOFOCUS, 1);
        } else {
            // Autofocus goes off first, so that it does not move the lens away from the value set
            // next.
            _device->set(cv::CAP_PROP_AUTOFOCUS, 0);
            _device->set(cv::CAP_PROP_FOCUS, *_focus);
        }
        log(u"camera focus: "_s + (_focus ? QString::number(*_focus) : u"auto"_s) + u" (reads back autofocus="_s
            + capture_loop::shortestReal(_device->get(cv::CAP_PROP_AUTOFOCUS)) + u" focus="_s
            + capture_loop::shortestReal(_device->get(cv::CAP_PROP_FOCUS)) + u")"_s);
    } catch (const std::exception &e) {
        log(u"camera focus: not accepted ("_s + QString::fromLocal8Bit(e.what()) + u")"_s);
    }
}

void CaptureLoop::applyExposure()
{
    if (!_device || !_opened) {
        return;
    }
    try {
        if (!_exposure) {
            // start() skips this method when no exposure is configured, so this branch is reached
            // only through a command that takes a fixed exposure back.
            _device->set(cv::CAP_PROP_AUTO_EXPOSURE, 0.75);
        } else {
            _device->set(cv::CAP_PROP_AUTO_EXPOSURE, 0.25);
            _device->set(cv::CAP_PROP_EXPOSURE, *_exposure);
        }
        log(u"camera exposure: "_s + (_exposure ? QString::number(*_exposure) : u"auto"_s) + u" (reads back exposure="_s
            + capture_loop::shortestReal(_device->get(cv::CAP_PROP_EXPOSURE)) + u")"_s);
    } catch (const std::exception &e) {
        log(u"camera exposure: not accepted ("_s + QString::fromLocal8Bit(e.what()) + u")"_s);
    }
}

// A message that is no list, has no text as its verb, names an unknown verb or carries a value of
// the wrong type is dropped without an answer and changes nothing.
void CaptureLoop::handleCommand(const QVariant &message)
{
    using namespace camera_worker_messages;
    if (message.typeId() != QMetaType::QVariantList) {
        return;
    }
    const QVariantList list = message.toList();
    if (list.isEmpty() || !isText(list[0])) {
        return;
    }
    const QString verb = list[0].toString();
    // A verb sent without a value is handled like one with an empty value, so the list is never
    // read past its end.
    const QVariant value = list.size() > 1 ? list[1] : QVariant();
    if (verb == u"stop"_s) {
        // Only the flag falls here. A later pass() returns at once, and the device is released by
        // finish().
        _running = false;
    } else if (verb == u"focus"_s && (isAbsent(value) || isInteger(value))) {
        _focus = isAbsent(value) ? std::nullopt : std::optional<int>(value.toInt());
        applyFocus();
    } else if (verb == u"exposure"_s && (isAbsent(value) || isInteger(value))) {
        _exposure = isAbsent(value) ? std::nullopt : std::optional<int>(value.toInt());
        applyExposure();
    } else if (verb == u"mirror"_s && isFlag(value)) {
        _mirror = value.toBool();
    } else if (verb == u"rotate"_s && isInteger(value)) {
        // Any integer may come in, so it is snapped before it is kept: 367 is stored as 5.
        _rotation = capture_loop::snapTurn(value.toInt());
    } else if (verb == u"jpeg"_s && isFlag(value)) {
        _jpegWanted = value.toBool();
    } else if (verb == u"gray"_s && isFlag(value)) {
        _greyWanted = value.toBool();
    }
}

// Answers how long to wait before the next pass. Zero is also the answer once the loop has ended
// or failed, so it does not by itself mean that more passes follow.
microseconds CaptureLoop::pass()
{
    if (!_running) {
        return 0us;
    }
    try {
        return passBody();
    } catch (const std::exception &e) {
        fail(e.what());
        return 0us;
    }
}

microseconds CaptureLoop::passBody()
{
    // With neither grey nor JPEG wanted, frames serve the preview alone and are paced. While time
    // is left, nothing is read and the remainder is returned.
    if (!_greyWanted && !_jpegWanted) {
        const double wait = _idlePacer.waitMs(loopMs());
        if (wait > 0) {
            _idleWaits += 1;
            // Rounded up to a whole microsecond, so that the next pass does not come a fraction
            // too early and have to wait again.
            return microseconds(qint64(std::ceil(wait * 1000.0)));
        }
        _idlePacer.take(loopMs());
    }

    // Taken after the idle check, so the statistics cover reading and converting but no waiting.
    const microseconds began = mono();
    // Read into the same buffer every pass: a device fills a picture of the same size in place.
    cv::Mat &read = _readBuffer;
    const bool ok = _device->read(read);

    // The configured rotation may arrive unsnapped, so it is snapped here too; a snapped value
    // does not change.
    const int r = capture_loop::snapTurn(_rotation);
    // Splits the turn into the nearest quarter and a small tilt from -45 to 40 degrees. 50 gives
    // quarter 90 and tilt -40. 320 gives (365 / 90) & 3 = 0, so the tilt is first 320 and then,
    // less 360, -40.
    const int quarter = (((r + 45) / 90) & 3) * 90;
    int tilt = r - quarter;
    if (tilt > 180) {
        tilt -= 360;
    } else if (tilt < -180) {
        tilt += 360;
    }
    // Neither grey, colour nor colour with alpha: no turn or conversion would mean anything, and
    // some would throw. Said once when such pictures start; the statistics line keeps counting
    // them as empty reads, and the run goes on.
    const int channels = ok && !read.empty() ? read.channels() : 0;
    const bool readable = channels == 1 || channels == 3 || channels == 4;
    if (channels != 0 && !readable && _refusedChannels != channels) {
        log(u"camera: picture with %1 channels refused -- only 1, 3 or 4 channels are read"_s.arg(channels));
    }
    // Remembers the refused channel count so that it is logged once. A readable picture resets it,
    // so a later refusal is logged again, while an empty read leaves it alone.
    if (channels != 0) {
        _refusedChannels = readable ? 0 : channels;
    }

    // The turn never empties a picture: whether one came is the read's own answer.
    const bool picture = ok && !read.empty();
    if (picture && readable) {
        sendPicture(turnedWindow(read, quarter, tilt));
        _sent += 1;
    } else {
        _emptyReads += 1;
    }

    // Given whether a picture came, not whether it was readable: a device sending refused pictures
    // is still sending. No answer means there is nothing to report.
    if (const std::optional<bool> stall = _stall.note(picture, mono())) {
        log(*stall ? u"camera: no picture for 3 s -- the device is open but sends nothing (a virtual camera that was "
                     u"turned off, or a camera another app took)"_s
                   : u"camera: pictures are back"_s);
        _send({u"stall"_s, *stall});
    }

    _stats.add(mono() - began);
    const microseconds window = mono() - _windowStart;
    // Passes seldom end on exactly five seconds, so the real length is handed to the description.
    // All counters start again together with the window.
    if (window >= 5s) {
        QString line
            = u"capture: "_s + _stats.describe(window) + u"; sent %1, empty reads %2"_s.arg(_sent).arg(_emptyReads);
        if (_idleWaits > 0) {
            line += u", idle cap waits %1"_s.arg(_idleWaits);
        }
        log(line);
        _stats.clear();
        _sent = 0;
        _emptyReads = 0;
        _idleWaits = 0;
        _windowStart = mono();
    }
    // Without a picture the next pass waits 20 ms, so that a device answering empty reads at once
    // does not keep the thread busy. After a picture the loop goes straight on.
    return picture ? 0us : microseconds(20ms);
}

// The result shares memory with the read buffer or with _turnBuffer, so it holds only until the
// next pass. It also notes in _turnedFrom and _turnCode where a sideways turn came from, for
// shownReduced.
cv::Mat CaptureLoop::turnedWindow(const cv::Mat &read, int quarter, int tilt)
{
    // The window is taken from the picture as turned, but only its own pixels are turned: a quarter
    // turn moves the matching source block, a tilt warps the window alone straight from the read.
    const bool sideways = quarter == 90 || quarter == 270;
    const int turnedCols = sideways ? read.rows : read.cols;
    const int turnedRows = sideways ? read.cols : read.rows;
    cv::Rect window(0, 0, turnedCols, turnedRows);
    if (_config.portrait) {
        const PortraitWindow w = desktop_frame::portraitWindow(turnedCols, turnedRows);
        window = cv::Rect(w.left, w.top, w.width, w.height);
    }
    const int W = read.cols;
    const int H = read.rows;
    // Cleared first, so that an upright, half-turned or tilted picture is not reduced from an
    // earlier picture's block.
    _turnedFrom = cv::Mat();
    _turnCode = -1;
    if (tilt == 0) {
        if (quarter == 0) {
            return read(window);
        }
        cv::Rect source;
        int code = cv::ROTATE_180;
        if (quarter == 90) {
            // Turned clockwise, pixel (x, y) comes from column y and row H - 1 - x of the read.
            // With H = 1080, a window 600 wide and 800 high at left 100, top 0 comes from the
            // block at column 0, row 1080 - 100 - 600 = 380, which is 800 wide and 600 high.
            source = cv::Rect(window.y, H - window.x - window.width, window.height, window.width);
            code = cv::ROTATE_90_CLOCKWISE;
        } else if (quarter == 180) {
            source = cv::Rect(W - window.x - window.width, H - window.y - window.height, window.width, window.height);
        } else {
            // Turned the other way, pixel (x, y) comes from column W - 1 - y and row x, so here
            // the columns are counted from the right edge.
            source = cv::Rect(W - window.y - window.height, window.x, window.height, window.width);
            code = cv::ROTATE_90_COUNTERCLOCKWISE;
        }
        frame_resample::turn(read(source), _turnBuffer, code);
        // A half turn keeps rows as rows, so only the sideways turns are noted for shownReduced.
        if (code != cv::ROTATE_180) {
            _turnedFrom = read(source);
            _turnCode = code;
        }
        return _turnBuffer;
    }
    // From a window pixel back to the read: shift into the turned picture, undo the tilt about the
    // turned picture's centre, then undo the quarter turn.
    const cv::Point2f centre(float(turnedCols / 2.0), float(turnedRows / 2.0));
    cv::Mat untilt;
    // The rotation matrix leads from the upright picture to the tilted one, so it is inverted to
    // lead back.
    cv::invertAffineTransform(cv::getRotationMatrix2D(centre, -double(tilt), 1.0), untilt);
    const cv::Matx33d shift(1, 0, window.x, 0, 1, window.y, 0, 0, 1);
    const cv::Matx33d back(untilt.at<double>(0, 0), untilt.at<double>(0, 1), untilt.at<double>(0, 2),
        untilt.at<double>(1, 0), untilt.at<double>(1, 1), untilt.at<double>(1, 2), 0, 0, 1);
    cv::Matx33d unturn = cv::Matx33d::eye();
    if (quarter == 90) {
        // Pixel indexes end at H - 1, hence the offset: the turned picture's top left pixel (0, 0)
        // comes from (0, H - 1), the read's bottom left.
        unturn = cv::Matx33d(0, 1, 0, -1, 0, H - 1, 0, 0, 1);
    } else if (quarter == 180) {
        unturn = cv::Matx33d(-1, 0, W - 1, 0, -1, H - 1, 0, 0, 1);
    } else if (quarter == 270) {
        unturn = cv::Matx33d(0, -1, W - 1, 1, 0, 0, 0, 0, 1);
    }
    // The rightmost matrix acts first: shift, then untilt, then unturn. Another order would turn
    // about the wrong point. Joined into one map, the picture is interpolated once instead of at
    // every step.
    const cv::Matx33d whole = unturn * back * shift;
    const cv::Matx23d map(whole(0, 0), whole(0, 1), whole(0, 2), whole(1, 0), whole(1, 1), whole(1, 2));
    // The map already leads from output to source, which the inverse flag says; without it OpenCV
    // would invert the map again.
    cv::warpAffine(read, _turnBuffer, map, window.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
        cv::Scalar::all(0));
    return _turnBuffer;
}

void CaptureLoop::sendPicture(const cv::Mat &working)
{
    const int channels = working.channels();
    // The grey of a window equals the window of the grey, so only the window is converted. A
    // one-channel picture is its own grey plane, a four-channel one is BGRA, a three-channel one BGR;
    // the pass refuses any other count before it gets here.
    QVariant grey;
    // Only a three-channel picture gets a preview below, so any other gets its grey even when none
    // is asked for; otherwise its frame could carry no picture at all.
    if (_greyWanted || channels != 3) {
        QByteArray bytes(qsizetype(working.total()), Qt::Uninitialized);
        // Rows lie in the bytes without padding. Size and type must be exactly what the conversion
        // produces: OpenCV would otherwise allocate a new buffer and leave the message's bytes
        // unfilled.
        cv::Mat packed(working.rows, working.cols, CV_8UC1, bytes.data());
        // Written straight into the message's bytes; a mirrored plane goes through one buffer.
        if (channels == 1) {
            if (_mirror) {
                capture_loop::mirrorPlane(working, packed);
            } else {
                working.copyTo(packed);
            }
        } else {
            const int code = channels == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY;
            if (_mirror) {
                cv::cvtColor(working, _greyBuffer, code);
                capture_loop::mirrorPlane(_greyBuffer, packed);
            } else {
                cv::cvtColor(working, packed, code);
            }
        }
        grey = bytes;
    }

    cv::Mat shown = working;
    cv::Mat previewPixels;
    QVariant preview;
    int rgbaWidth = 0;
    int rgbaHeight = 0;
    if (channels == 3) {
        int pw = working.cols;
        int ph = working.rows;
        // Pictures higher than 1080 rows are reduced to that height with their proportions kept:
        // 1215 x 2160 gives a width of 607.5, rounded to 608. The lower limit of 1 keeps a very
        // narrow picture from losing its width.
        if (working.rows > 1080 && working.cols > 0) {
            pw = std::max(1, int(std::lround(double(working.cols) * 1080.0 / working.rows)));
            ph = 1080;
        }
        if (pw != working.cols || ph != working.rows) {
            shown = shownReduced(working, cv::Size(pw, ph));
        }
        QByteArray bytes(qsizetype(shown.total()) * 4, Qt::Uninitialized);
        cv::Mat rgba(shown.rows, shown.cols, CV_8UC4, bytes.data());
        cv::cvtColor(shown, rgba, cv::COLOR_BGR2RGBA);
        if (_mirror) {
            // Mirrored after the reduction, so fewer pixels have to be moved.
            capture_loop::mirrorPixelsInPlace(rgba);
        }
        preview = bytes;
        // This header owns no pixels: it points into the bytes that preview shares, and stays
        // valid because preview lives to the end of the method.
        previewPixels = rgba;
        rgbaWidth = rgba.cols;
        rgbaHeight = rgba.rows;
    }

    QVariant jpeg;
    // The pacer is asked only while JPEG is wanted, so nothing is taken from it otherwise.
    if (_jpegWanted && _jpegPacer.take(loopMs())) {
        // The JPEG is made from the picture as shown, so a reduced colour picture is encoded at
        // its reduced size.
        cv::Mat source = shown;
        if (_mirror) {
            // A colour picture's mirror is already made, as the preview: the preview's colours
            // back in BGR order are the mirrored picture, byte for byte.
            if (channels == 3) {
                cv::cvtColor(previewPixels, _jpegBuffer, cv::COLOR_RGBA2BGR);
            } else {
                cv::flip(shown, _jpegBuffer, 1);
            }
            source = _jpegBuffer;
        }
        std::vector<uchar> encoded;
        // If encoding fails, the item stays empty and the frame is sent all the same.
        if (opencv_io::encodeJpeg(source, 80, encoded)) {
            jpeg = QByteArray(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size()));
        }
    }

    // Receivers go by position, so empty items keep their place. The first size is that of the
    // grey plane and the whole window; the last two are the preview's, which may be smaller, or 0
    // without a preview.
    _send({u"frame"_s, grey, working.cols, working.rows, _clock.nowMs(), preview, jpeg, rgbaWidth, rgbaHeight});
}

// The result is the shared buffer, which the next reduction overwrites.
const cv::Mat &CaptureLoop::shownReduced(const cv::Mat &working, cv::Size size)
{
    // A window turned sideways is reduced straight from the block it was turned from, which reads
    // the block's rows whole instead of the turned copy's columns: the same bytes as reducing the copy.
    if (_turnCode >= 0 && frame_resample::generalArea(working.size(), size)) {
        frame_resample::areaOfTurned(_turnedFrom, _turnCode, size, _shownBuffer);
    } else {
        cv::resize(working, _shownBuffer, size, 0, 0, cv::INTER_AREA);
    }
    return _shownBuffer;
}

// Also ends a run whose start() failed. The order matters to the receiver: the kept error first,
// then the outcome of the release, and "stopped" last, sent even when the release throws.
void CaptureLoop::finish()
{
    if (_failure) {
        _send({u"error"_s, *_failure});
    }
    const microseconds began = mono();
    try {
        if (_device) {
            _device->release();
        }
        // Dropped here and in the handler below, so the destructor finds no device and does not
        // release it a second time.
        _device.reset();
        log(u"camera released by the worker in %1 ms"_s.arg((mono() - began).count() / 1000));
    } catch (const std::exception &e) {
        _device.reset();
        log(u"camera release FAILED after %1 ms: %2"_s.arg((mono() - began).count() / 1000)
                .arg(QString::fromLocal8Bit(e.what())));
    }
    _opened = false;
    _running = false;
    _send({u"stopped"_s});
}

}  // namespace tandrel
