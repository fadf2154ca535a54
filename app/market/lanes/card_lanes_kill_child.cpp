// The lane writes the kill test stops at every file step: in the data folder given as the argument, a
// pokemon bundle goes in over the lane already there, two deltas follow, then the notes, the network
// choice and the kept index.
#include "app/market/lanes/card_lanes.h"

#include "tests/support/kill_child.h"
#include "tools/dataservice/card_lane_gen.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;
using Json = nlohmann::ordered_json;

bool put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QCoro::Task<int> work(QString)
{
    const std::optional<QString> folder = CardLanes::_dir(true);
    if (!folder) {
        co_return 3;
    }
    const test::CardLaneGen gen {.lane = u"pokemon"_s, .shards = 3, .cards = 60, .version = 7, .bundle = 5};
    const QString lane = *folder + u"/pokemon"_s;
    // The downloads are there before the first step.
    const QString bundle = *folder + u"/pokemon.bundle.tmp"_s;
    if (!put(bundle, test::cardLaneBundle(gen, 20000))) {
        co_return 4;
    }
    card_lanes::stepHook = [gate = test::stepGate()](const QString &step) {
        if (!gate(step)) {
            std::_Exit(5);
        }
    };
    Json in = co_await card_lanes::_ingestOff(bundle, lane, u"pokemon"_s, 5);
    if (in["ok"] != true) {
        std::fprintf(stderr, "%s\n", in.dump().c_str());
        co_return 6;
    }
    for (qint64 v = 6; v <= 7; ++v) {
        const QString delta = *folder + u"/pokemon.delta.tmp"_s;
        if (!put(delta, test::cardLaneDelta(gen, v - 1, v, 20000 + v))) {
            co_return 7;
        }
        Json applied = co_await card_lanes::_deltaOff(delta, lane, u"pokemon"_s, v - 1, v);
        if (applied["ok"] != true) {
            std::fprintf(stderr, "%s\n", applied.dump().c_str());
            co_return 8;
        }
    }
    CardLanes::_setNote(*folder, u"pokemon"_s, u"missing"_s, Json(20007));
    CardLanes::setNetChoice(u"wifi"_s);
    CardFileIndex index;
    index.version = 12;
    if (!co_await CardLanes::writeIndex(R"({"version":12})", index, true)) {
        co_return 9;
    }
    co_return 0;
}

}  // namespace

// The gate goes on the lane's steps only once the downloads are in place, from inside the work.
int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, {.dataFolder = true}, work);
}
