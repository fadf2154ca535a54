// The export save the kill test stops at every file step: a collection CSV saved over an older one at
// the path given as the first argument.
#include "app/binders/binder_files.h"
#include "app/shell/desktop_files.h"
#include "tests/support/kill_harness.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    using namespace tandrel;
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 1;
    const QString target = QString::fromLocal8Bit(argv[1]);
    const QString text = QString::fromUtf8(argv[2]);
    binders::FileLayer layer;
    layer.setStepHook(test::stepGate());
    binders::FileLayer::setCurrent(&layer);
    desktop_files::saveDialog = [target](desktop_files::SaveDialogAsk) -> QCoro::Task<std::optional<QString>> {
        co_return target;
    };
    const std::optional<QString> saved = QCoro::waitFor(desktop_files::saveFileWithDialog(u"box.csv"_s, text));
    binders::FileLayer::setCurrent(nullptr);
    if (saved != target)
        return 2;
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
