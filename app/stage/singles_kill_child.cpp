// The writes of the scanner's singles mode the kill test stops at every file step: started with a bulk
// cost of $40, four cards committed and each sold for $5, saved twice (c1 and c2 of Magic, then c3
// and c4 of Pokémon) through the real filing. Each append step names the line it writes ("add c3",
// "save 2").
#include "app/stage/scan_app_singles.h"
#include "tests/support/filing_kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace tandrel;

QCoro::Task<int> work(QString data)
{
    test::FilingKillRig rig(data);
    auto restoring = rig.journal.restore(rig.store);
    QList<ScanEntry> rows = co_await restoring;

    int saves = 0;
    ScanAppDesktopSingles::Host host;
    host.rows = [&rows] { return rows; };
    host.mounted = [] { return true; };
    host.toast = [](const QString &) {};
    host.log = [](const QString &) {};
    host.askSinglesCost = []() -> QCoro::Task<std::optional<ScanAppDesktopSingles::CostAnswer>> {
        co_return ScanAppDesktopSingles::CostAnswer {40.0};
    };
    host.askSoldPrice = [](QString, QString) -> QCoro::Task<std::optional<double>> { co_return 5.0; };
    host.confirm = [](QString, QString, QString) -> QCoro::Task<bool> { co_return true; };
    host.fileSingles = [&rig, &rows](QList<ScanEntry> list, QString name, std::optional<double> cost,
                           QHash<qint64, QList<double>> sold) {
        RipFilingArgs args;
        args.rows = std::move(list);
        args.name = std::move(name);
        args.cost = cost;
        args.sold = std::move(sold);
        args.what = u"Singles"_s;
        args.sessionCopy = rows;
        return fileRipToBinders(rig.context(), std::move(args));
    };
    host.rebuild = [] {};
    host.now = [&saves] { return QDateTime(QDate(2026, 12, 14), QTime(9, 5 + saves)); };
    ScanAppDesktopSingles singles(std::move(host));
    auto starting = singles._toggleSingles();
    co_await starting;
    for (int save = 1; save <= 2; ++save) {
        for (int i = 2 * save - 1; i <= 2 * save; ++i) {
            rig.add(rows, i, 2);
            singles._singlesEnqueue();
        }
        auto draining = rig.journal.drained();
        co_await draining;
        rig.label = u"save "_s + QString::number(save);
        saves = save;
        auto saving = singles._saveSingles();
        co_await saving;
        if (singles.unsavedCount() != 0)
            co_return 3;
    }
    auto ending = rig.journal.drained();
    co_await ending;
    co_return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tandrel::test::runKillChild(argc, argv, work);
}
