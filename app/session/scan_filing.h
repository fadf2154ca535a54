// The session's small filing files kept between runs: the drawer position of the scanner's list.
#pragma once

#include <QString>

#include <optional>

namespace tandrel {

class ScanFiling final {
public:
    // `dataDir` is the application's data folder; empty: nothing is read or kept.
    explicit ScanFiling(QString dataDir) : _dataDir(std::move(dataDir)) {}

    // carddata/scan_drawer.txt; empty without a data folder.
    QString drawerFile() const;
    // The saved position clamped to -1..1; none when the file is missing or holds no number. A read
    // failure is logged ("drawer position read failed: ").
    std::optional<double> readDrawer() const;
    // Writes the position with three decimals (the folder made when missing); false, and logged
    // ("drawer position write failed: "), when it could not be kept.
    bool writeDrawer(double position) const;

private:
    QString _dataDir;
};

}  // namespace tandrel
