// Until the single-listing ask tables, clue lanes, binder price counter and break parser are in the
// tree, the packs run with neutral answers: nothing refused, no clue lanes, no break tables.
#include "app/packs/pack_links.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel::pack_links {

namespace {
qint64 &stamp()
{
    static qint64 value = 0;
    return value;
}
}  // namespace

Json askSnapshot()
{
    return Json{{"bundled", nullptr}, {"device", Json::object()}, {"pruned", Json::object()}};
}
void askRestore(const Json &) {}
bool askRefused(const QString &, const QString &, qint64, const CompsLookup &) { return false; }
Asks asksIn(const PackedJsonMap &) { return {}; }
bool noteComps(const QString &, const PackedJsonMap &, const std::optional<Asks> &, const QHash<QString, double> &)
{
    return false;
}
QString encodeDevice() { return u"{\"v\":1,\"packs\":{}}"_s; }
bool mergeDevice(const QString &) { return false; }
qint64 deviceTotal() { return 0; }
qint64 askRevision() { return 0; }
void setDefaultComps(CompsLookup) {}

Clues parseClues(const Json &) { return Json::object(); }
Json cluesToJson(const Clues &clues) { return clues; }
Clues cluesFromJson(const Json &value) { return value.is_object() ? value : Json::object(); }
QString clueNote(const QString &, const Clues &, const QSet<QString> &) { return u"no clue lanes"_s; }
LaneCheck checkLanes(const QString &, const Json &, const Clues &) { return {}; }

void bumpBinderPrices() { ++stamp(); }
qint64 binderPriceStamp() { return stamp(); }

BreakTables parseBreaks(const Json &) { return {}; }

}  // namespace tandrel::pack_links
