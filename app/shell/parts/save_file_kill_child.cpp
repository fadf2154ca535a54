// The export save the kill test stops at every file step: a collection CSV (the second argument) saved
// over an older one at the path given as the first argument.
#include "app/shell/desktop/desktop_files.h"
#include "tests/support/kill_child.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<int> work(QString target)
{
    using namespace tandrel;
    const QString text = QCoreApplication::arguments().at(2);
    desktop_files::saveDialog
        = [target](desktop_files::SaveDialogAsk) -> QCoro::Task<std::optional<QString>> { co_return target; };
    const std::optional<QString> saved = co_await desktop_files::saveFileWithDialog(u"box.csv"_s, text);
    co_return saved == target ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv)
{
    using namespace tandrel;
    return test::runKillChild(argc, argv, {.arguments = 2, .steps = {test::fileLayerSteps()}}, work);
}
