// The language markers of a modern Magic collector line and the rules that seat them.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tandrel::magic_solver_policy {

struct MtgMarker {
    QString lang;
    bool resolved = false;
    bool foreignText = false;
    bool glueable = false;
    bool needsCorroboration = false;
};

// One token of a collector line: a run of A-Z, 0-9 and "/" with its offsets in the normalised text.
struct CornerToken {
    QString text;
    qsizetype start = 0;
    qsizetype end = 0;
};
using CornerTokens = std::vector<CornerToken>;

// Marker as printed -> record, in table order.
const std::vector<std::pair<QString, MtgMarker>> &mtgMarkerTable();
std::optional<QString> mtgMarkerLang(const QString &token);
bool isResolvedMtgMarker(const QString &token);
bool isUnsupportedMtgMarker(const QString &token);
const QStringList &resolvedMtgMarkers();

const QRegularExpression &_setCodeToken();
const QRegularExpression &_franchiseToken();
const QRegularExpression &kGluedResolvedMarkerPattern();
const QRegularExpression &kGluedRefusedMarkerPattern();
const QRegularExpression &kGluedPhyrexianPattern();
// "^([A-Z0-9]{2,5})(M1|M2|...)$" over the glueable markers that pass the filter, in table order.
QString _gluedMarkerPattern(bool (*filter)(const MtgMarker &));

bool _collectorNumberish(const QString &token, bool seatRule);
bool _markerCorroborated(const CornerTokens &tokens, qsizetype i);
bool _markerSeated(const CornerTokens &tokens, qsizetype i);
bool _numberRunsInto(const CornerTokens &tokens, qsizetype i, bool markerSeat = false);
QString _unsupportedLangLine(const QString &marker);

struct SetAt {
    QString set;
    qsizetype index = 0;
};
// The set code of a line that prints a franchise token between set code and marker; k is the index of
// the token before the marker.
std::optional<SetAt> finalFantasySetAt(const CornerTokens &tokens, qsizetype k);

}  // namespace tandrel::magic_solver_policy
