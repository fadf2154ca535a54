// The undo-log writes the kill test stops at every file step: two filings added to a log that is
// not on disk yet.
#include "app/session/binder_undo.h"
#include "tests/support/binder_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(QString data)
{
    using namespace tandrel;
    UndoLog log([data]() -> QCoro::Task<std::optional<QString>> { co_return data; });
    for (int i = 0; i < 2; ++i) {
        auto minting = log.mintId(100 + i);
        UndoRecord record;
        record.id = co_await minting;
        record.b = u"B"_s;
        record.bn = u"Box"_s;
        record.at = 100 + i;
        UndoRow row;
        row.id = u"x"_s + QString::number(i);
        row.add = 2;
        row.b = 1;
        row.a = 3;
        record.rows.push_back(row);
        auto adding = log.add(record);
        if (!co_await adding)
            co_return 2;
    }
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
