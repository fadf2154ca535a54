// The install id's first load in the folder given as the one argument, each step of its file's write
// announced and held until the kill test lets it go.
#include "app/diag/install_identity.h"
#include "tests/support/kill_harness.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 1;
    qputenv("TANDREL_DATA", QByteArray(argv[1]));
    tandrel::InstallIdentity::setStepHookForTest(tandrel::test::stepGate());
    const QString id = QCoro::waitFor(tandrel::InstallIdentity::instance().installId());
    tandrel::InstallIdentity::setStepHookForTest({});
    if (!tandrel::InstallIdentity::isInstallId(id))
        return 2;
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
