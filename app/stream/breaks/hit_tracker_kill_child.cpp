// The tracker's saves the kill test stops at every file step: the tracker read from the folder given
// as the first argument, forty scans counted, each counted one saved before the next scan.
#include "app/stream/breaks/hit_tracker.h"
#include "app/stream/breaks/hit_tracker_kill_scenario.h"
#include "app/stream/server/stream_files.h"
#include "tests/support/binder_kill_child.h"

namespace {

QCoro::Task<int> work(QString data)
{
    using namespace tandrel;
    std::optional<HitTracker> tracker = hit_tracker::readHitTracker(data);
    if (!tracker)
        co_return 3;
    StreamFileWriter &writer = StreamFileWriter::of(hit_tracker::hitTrackerFile(data));
    for (const HitSourceCard &scan : test::hitKillScans()) {
        if (!tracker->addCard(scan))
            continue;
        hit_tracker::writeHitTracker(data, &*tracker);
        auto written = writer.idle();
        co_await written;
    }
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
