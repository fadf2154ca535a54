// The install id's first load in the folder given as the one argument, each step of its file's write
// announced and held until the kill test lets it go.
#include "app/diag/install_identity.h"
#include "tests/support/kill_child.h"

namespace {

QCoro::Task<int> work(QString)
{
    using namespace tandrel;
    const QString id = co_await InstallIdentity::instance().installId();
    co_return InstallIdentity::isInstallId(id) ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel;
    const test::KillSteps installId {[](const test::StepHook &gate) { InstallIdentity::setStepHookForTest(gate); },
        [] { InstallIdentity::setStepHookForTest({}); }};
    return test::runKillChild(argc, argv, {.dataFolder = true, .steps = {installId}}, work);
}
