// The application's side of the drop channel: files dropped on the window. Taking them in (CSV
// import, binder files) comes with the import screens; until then a drop is logged.
#include "app/shell/desktop_files.h"

#include "app/diag/diag.h"
#include "app/platform/method_channel.h"

#include <memory>

namespace tandrel::desktop_files {

std::function<void(const QStringList &paths)> onDropped;

namespace {
std::unique_ptr<MethodChannel> gDrop;
}

void installFileDrop(BinaryMessenger *messenger)
{
    if (!messenger) {
        return;
    }
    gDrop = std::make_unique<MethodChannel>(*messenger, QStringLiteral("tandrel/drop"));
    gDrop->setMethodCallHandler([](const method_codec::MethodCall &call, MethodResult result) {
        if (call.method != u"dropped") {
            result.notImplemented();
            return;
        }
        QStringList paths;
        for (const QVariant &v : call.argument.toList()) {
            if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) {
                paths << v.toString();
            }
        }
        Diag::log(QStringLiteral("drop: ") + QString::number(paths.size()) + QStringLiteral(" file(s)"));
        if (onDropped && !paths.isEmpty()) {
            onDropped(paths);
        }
        result.success();
    });
}

void uninstallFileDrop() { gDrop.reset(); }

}  // namespace tandrel::desktop_files
