// The desktop scanner's columns: which layout a page width gets, the stored column sizes
// (scan_columns.json) and the sizes computed from them, and the binder card size the collection
// screens keep beside them (binder_card_size.txt).
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace tandrel {

using ordered_json = nlohmann::ordered_json;

// The stored sizes of the desktop scanner's columns; none always means the usual size.
class ScanColumns final {
public:
    ScanColumns() = default;
    ScanColumns(
        std::optional<double> left, std::optional<double> right, std::optional<double> detail, bool detailHidden)
        : _left(left)
        , _right(right)
        , _detail(detail)
        , _detailHidden(detailHidden)
    {
    }

    // Width of the left column, as a fraction of the page width.
    std::optional<double> left() const { return _left; }
    // Width of the list column, as a fraction of the page width.
    std::optional<double> right() const { return _right; }
    // Height of the lower panel, as a fraction of the camera column's height.
    std::optional<double> detail() const { return _detail; }
    // The lower panel is folded to its bar.
    bool detailHidden() const { return _detailHidden; }

    ScanColumns withLeft(std::optional<double> v) const { return {v, _right, _detail, _detailHidden}; }
    ScanColumns withRight(std::optional<double> v) const { return {_left, v, _detail, _detailHidden}; }
    ScanColumns withDetail(std::optional<double> v) const { return {_left, _right, v, _detailHidden}; }
    ScanColumns withDetailHidden(bool v) const { return {_left, _right, _detail, v}; }

    struct Widths {
        double left = 0;
        double right = 0;
    };
    // The left and list column widths for a page of width `w`, with the list column.
    Widths widths(double w) const;
    // The left column's width without the list column.
    double leftAlone(double w) const;
    // The open lower panel's height in a camera column of height `h`.
    double detailHeight(double h) const;

    // The file form: the four keys in order, null for the usual size.
    ordered_json toJson() const;
    // Fractions outside 0 < f < 1 (or not numbers) read as the usual size; only a JSON true folds.
    static ScanColumns fromJson(const ordered_json &json);

    bool operator==(const ScanColumns &) const = default;

private:
    std::optional<double> _left;
    std::optional<double> _right;
    std::optional<double> _detail;
    bool _detailHidden = false;
};

namespace desktop_wide {

enum class Layout { compact, narrowDesktop, wide };

// At least 1100: three columns; at least 820: no list column; below (or not a number): compact.
Layout layoutFor(double pageWidth);

// The panel of the camera column (the bar when folded), and the viewfinder above it.
struct CameraColumn {
    double panel = 0;
    double viewport = 0;
    bool rowGrip = false;
};
CameraColumn cameraColumn(const ScanColumns &columns, double height);

// The fraction a drag of the row grip stores: (panel − delta) / height, kept within 0.05..0.95.
double detailAfterDrag(double panel, double delta, double height);

// 0.2 × the page width, within 300..560.
double wideLeftWidth(double pageWidth);
// 0.2 × the screen width, within 440..640: the list column of the wide collection screen.
double wideMasterWidth(double screenWidth);

QString scanColumnsFile(const QString &dataDir);
// A missing, unreadable or damaged file gives the usual sizes.
ScanColumns readScanColumns(const QString &dataDir);
// Creates the carddata folder when missing; false when the file could not be written (the old one
// stays).
bool writeScanColumns(const QString &dataDir, const ScanColumns &columns);

// The binder grid's tile size: 0 (largest tiles) to 2 (most columns).
int binderCardSize();
void setBinderCardSize(int size);
QString _cardSizeFile(const QString &dataDir);
// Only "0", "1" or "2" (blanks around ignored) changes the size; anything else keeps it.
void readBinderCardSize(const QString &dataDir);
bool writeBinderCardSize(const QString &dataDir);

}  // namespace desktop_wide

}  // namespace tandrel
