// The desktop scanner's column sizes and their files.
#include "app/scan_screen/desk_columns/desktop_layout.h"

#include "app/model/json/json_file.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Width that widths() and leftAlone() keep free for the camera column, as far as the side columns'
// minimums allow.
constexpr double kCameraReserve = 320;
constexpr double kLeftMin = 220;
constexpr double kRightMin = 280;
constexpr double kUsualRight = 400;
constexpr double kUsualDetail = 0.3;

// Reads one stored size. The ends 0 and 1 are refused along with everything outside them, and a
// refused value becomes none, not the nearest limit.
std::optional<double> fraction(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v <= 0 || v >= 1)
        return std::nullopt;
    return v;
}

ordered_json orNull(const std::optional<double> &v)
{
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

// Takes the stored or usual widths, raises them to their minimums, shrinks both by one factor if
// the camera would get less than its reserve, then applies the minimums again.
ScanColumns::Widths ScanColumns::widths(double w) const
{
    double left = _left ? *_left * w : desktop_wide::wideLeftWidth(w);
    double right = _right ? *_right * w : kUsualRight;
    left = std::max(left, kLeftMin);
    right = std::max(right, kRightMin);
    if (left + right > w - kCameraReserve) {
        // Below 320 the room is 0, not negative, and the minimums decide. The division is sound
        // because the two widths add up to at least 500 here.
        const double room = std::max(w - kCameraReserve, 0.0);
        const double scale = room / (left + right);
        // The minimums win over the reserve. At 700 the usual 300 and 400 shrink to about 163 and
        // 217 and are raised to 220 and 280, which leaves 200 for the camera.
        left = std::max(left * scale, kLeftMin);
        right = std::max(right * scale, kRightMin);
    }
    return {left, right};
}

double ScanColumns::leftAlone(double w) const
{
    const double wanted = _left ? *_left * w : desktop_wide::wideLeftWidth(w);
    // The minimum is applied last, so it wins on a narrow page: at 400 the cap is 80 and the
    // result 220. std::clamp would need its limits in order, which they are not below 540.
    return std::max(kLeftMin, std::min(wanted, w - kCameraReserve));
}

double ScanColumns::detailHeight(double h) const
{
    const double wanted = _detail.value_or(kUsualDetail) * h;
    // Leaves 220 of the column above the panel when there is height for it. The inner max keeps
    // the upper limit from falling below 150, which std::clamp does not allow: at 300 it would be
    // 80.
    return std::clamp(wanted, 150.0, std::max(h - 220, 150.0));
}

ordered_json ScanColumns::toJson() const
{
    ordered_json json = ordered_json::object();
    json["left"] = orNull(_left);
    json["right"] = orNull(_right);
    json["detail"] = orNull(_detail);
    json["detailHidden"] = _detailHidden;
    return json;
}

ScanColumns ScanColumns::fromJson(const ordered_json &json)
{
    if (!json.is_object())
        return {};
    const auto hidden = json.find("detailHidden");
    // The type is tested before get<bool>(), which throws on a value that is not a boolean.
    const bool detailHidden = hidden != json.end() && hidden->is_boolean() && hidden->get<bool>();
    return {fraction(json, "left"), fraction(json, "right"), fraction(json, "detail"), detailHidden};
}

namespace desktop_wide {

Layout layoutFor(double pageWidth)
{
    // Without the finite check, infinity would count as wide.
    if (!std::isfinite(pageWidth) || pageWidth < 820)
        return Layout::compact;
    return pageWidth >= 1100 ? Layout::wide : Layout::narrowDesktop;
}

CameraColumn cameraColumn(const ScanColumns &columns, double height)
{
    if (columns.detailHidden())
        return {34, height - 34, false};
    const double panel = columns.detailHeight(height);
    // The 8 is the row grip between viewfinder and panel: a height of 1000 gives 300, 8 and 692.
    return {panel, height - panel - 8, true};
}

double detailAfterDrag(double panel, double delta, double height)
{
    if (!(height > 0))
        return kUsualDetail;
    // Dragging up is a negative delta and makes the panel taller. The limits lie strictly within 0
    // and 1, so fraction() accepts the value when the file is read back.
    return std::clamp((panel - delta) / height, 0.05, 0.95);
}

double wideLeftWidth(double pageWidth)
{
    return std::clamp(0.2 * pageWidth, 300.0, 560.0);
}

double wideMasterWidth(double screenWidth)
{
    return std::clamp(0.2 * screenWidth, 440.0, 640.0);
}

QString scanColumnsFile(const QString &dataDir)
{
    return dataDir + u"/carddata/scan_columns.json"_s;
}

ScanColumns readScanColumns(const QString &dataDir)
{
    if (dataDir.isEmpty())
        return {};
    QFile file(scanColumnsFile(dataDir));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const JsonRead read = decodeJsonShared(file.readAll());
    if (!read)
        return {};
    return ScanColumns::fromJson(*read.value);
}

bool writeScanColumns(const QString &dataDir, const ScanColumns &columns)
{
    if (dataDir.isEmpty())
        return false;
    const QString path = scanColumnsFile(dataDir);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return writeJsonFile(path, columns.toJson());
}

namespace {
// The collection screens' default: the middle size.
std::atomic<int> g_binderCardSize {1};
}  // namespace

int binderCardSize()
{
    return g_binderCardSize.load();
}

void setBinderCardSize(int size)
{
    // Out-of-range sizes are dropped, not clamped; readBinderCardSize() relies on this for numbers
    // such as 3.
    if (size >= 0 && size <= 2)
        g_binderCardSize.store(size);
}

QString _cardSizeFile(const QString &dataDir)
{
    return dataDir + u"/carddata/binder_card_size.txt"_s;
}

void readBinderCardSize(const QString &dataDir)
{
    if (dataDir.isEmpty())
        return;
    QFile file(_cardSizeFile(dataDir));
    if (!file.open(QIODevice::ReadOnly))
        return;
    bool ok = false;
    // toInt() fails on empty text and on "1.5", so the current size stays. The trim lets a
    // trailing newline pass.
    const int size = QString::fromUtf8(file.readAll()).trimmed().toInt(&ok);
    if (ok)
        setBinderCardSize(size);
}

bool writeBinderCardSize(const QString &dataDir)
{
    if (dataDir.isEmpty())
        return false;
    const QString path = _cardSizeFile(dataDir);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return atomic_write::writeFile(path, QByteArray::number(binderCardSize()));
}

}  // namespace desktop_wide

}  // namespace tandrel
