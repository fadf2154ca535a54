// Questions opened when a title read misses: the veto door (the name matched, but year or credit
// excluded every printing of it) and the near-miss door (no name close enough), their pools of rows
// and the fill that caps a question's rows.
#pragma once

#include "app/index/magic_index.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel::magic_solver_policy {

// key -> the row's artist credit ("" when it has none).
using ArtistOfKey = std::function<QString(const QString &key)>;
// set code -> its release year, or none.
using ReleaseYearOfSet = std::function<std::optional<int>(const QString &set)>;
// folded name -> keys ("" list when absent).
using RowsOfName = std::function<QStringList(const QString &name)>;

// One name a question offers: its distance to the read (0 for the veto door) and its tag ("veto", or
// the near-miss class R1, R2 or R3 followed by the lane: "" for the read itself, "/s" for the read
// without its trailing digits).
struct TitleAskName {
    QString name;
    int d = 0;
    QString tag;
    bool operator==(const TitleAskName &) const = default;
};

inline constexpr int kTitleAskRows = 16;

// Whether a word of 4 letters or more of the read credit is within one edit of one of the index credit.
bool titleAskArtistWordMatch(const QString &readCredit, const QString &indexCredit);

// The rows offered for one name, narrowed by a credit-only band, the year and the credit; the
// look-alike reprint rows join when a core set is among them.
QStringList titleAskPool(const QString &credit, const ArtistOfKey &artistOfKey, bool bareProven,
    const QStringList &rows, const QStringList &extraRows, std::optional<int> year,
    const ReleaseYearOfSet &releaseYearOfSet);

// The names' pools in order, stopping at the first name that would take the question past 16 rows.
QStringList titleAskFill(
    const std::vector<TitleAskName> &names, const std::function<QStringList(const QString &)> &poolOfName);

// "year" or "artist" when that alone excluded every candidate, else "fine".
QString titleVetoChannel(const QString &credit, const ArtistOfKey &artistOfKey, const QStringList &candidates,
    std::optional<int> year, const ReleaseYearOfSet &releaseYearOfSet);
QString titleVetoNamespace(const QString &channel);

std::optional<TitleDoorAsk> titleVetoDoor(const QString &credit, const ArtistOfKey &artistOfKey, bool bareProven,
    const QStringList &rows, const QString &title, const QStringList &extraRows, std::optional<int> year,
    const ReleaseYearOfSet &releaseYearOfSet);

// The names nearest the folded read, at most 4, all at the least distance, in name order.
std::vector<TitleAskName> titleNearMissNames(const QString &credit, const ArtistOfKey &artistOfKey,
    const RowsOfName &rowsOfName, const QStringList &names, const QString &read, std::optional<int> year,
    const ReleaseYearOfSet &releaseYearOfSet);

std::optional<TitleDoorAsk> titleNearDoor(const QString &credit, const ArtistOfKey &artistOfKey, bool bareProven,
    const RowsOfName &rowsOfName, const RowsOfName &extraRowsOfName, const QStringList &names, const QString &read,
    std::optional<int> year, const ReleaseYearOfSet &releaseYearOfSet);

}  // namespace tandrel::magic_solver_policy
