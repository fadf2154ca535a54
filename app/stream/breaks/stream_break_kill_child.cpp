// The break's saves the kill test stops at every file step: the kill scenario read from the folder
// given as the first argument, every change written before the next, then the break ended.
#include "app/stream/breaks/stream_break.h"
#include "app/stream/breaks/stream_break_kill_scenario.h"
#include "app/stream/server/stream_files.h"
#include "tests/support/binder_kill_child.h"

namespace {

QCoro::Task<int> work(QString data)
{
    using namespace tandrel;
    std::optional<StreamBreak> running = stream_break::readStreamBreak(data);
    if (!running)
        co_return 3;
    StreamFileWriter &writer = StreamFileWriter::of(stream_break::streamBreakFile(data));
    for (const auto &change : test::killScenarioChanges()) {
        change(*running);
        stream_break::writeStreamBreak(data, &*running);
        auto written = writer.idle();
        co_await written;
    }
    stream_break::writeStreamBreak(data, nullptr);
    auto deleted = writer.idle();
    co_await deleted;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
