// The session's small filing files kept between runs (the drawer position of the scanner's list)
// and the filed line of a session row.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class Binder;
class ScanEntry;
class SessionJournal;

class ScanFiling final {
public:
    // `dataDir` is the application's data folder; empty: nothing is read or kept.
    explicit ScanFiling(QString dataDir)
        : _dataDir(std::move(dataDir))
    {
    }
    // The binders the filed line names, as the store holds them now.
    using BinderList = std::function<std::vector<std::shared_ptr<Binder>>()>;
    ScanFiling(QString dataDir, const SessionJournal *journal, BinderList binders)
        : _dataDir(std::move(dataDir))
        , _journal(journal)
        , _binders(std::move(binders))
    {
    }

    // Where the row went: "Filed to <binder>" per binder ("a binder" once it is gone), then
    // "exported", joined by "  ·  " with the first letter raised; none when it went nowhere.
    std::optional<QString> filedLine(const ScanEntry &row) const;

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
    const SessionJournal *_journal = nullptr;
    BinderList _binders;
};

}  // namespace tandrel
