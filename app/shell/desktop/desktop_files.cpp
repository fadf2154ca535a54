// The application's side of the drop channel: files dropped on the window, the path taken from them
// published to the import screens. And the save of an exported file through the save dialog.
#include "app/shell/desktop/desktop_files.h"

#include "app/binders/csv/binder_csv_export.h"
#include "app/binders/store/binder_files.h"
#include "app/diag/diag.h"
#include "app/platform/net/method_channel.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <exception>
#include <memory>

namespace tandrel::desktop_files {

Notifier<std::optional<QString>> &droppedFile()
{
    static Notifier<std::optional<QString>> n;
    return n;
}

bool isCsvPath(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(u".csv") || lower.endsWith(u".txt");
}

namespace {
std::unique_ptr<MethodChannel> gDrop;

void takeDrop(const QVariant &argument)
{
    if (argument.typeId() != QMetaType::QVariantList) {
        return;
    }
    QStringList paths;
    for (const QVariant &v : argument.toList()) {
        if (v.typeId() == QMetaType::QString) {
            paths << v.toString();
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    QString taken = paths.first();
    for (const QString &path : std::as_const(paths)) {
        if (isCsvPath(path)) {
            taken = path;
            break;
        }
    }
    const qsizetype cut = std::max(taken.lastIndexOf(u'/'), taken.lastIndexOf(u'\\'));
    Diag::log(QStringLiteral("drop: ") + QString::number(paths.size()) + QStringLiteral(" file(s), taking ")
        + taken.mid(cut + 1));
    droppedFile().set(std::nullopt);
    droppedFile().set(taken);
}
}  // namespace

void installFileDrop(BinaryMessenger *messenger)
{
    if (!messenger) {
        return;
    }
    gDrop = std::make_unique<MethodChannel>(*messenger, QStringLiteral("tandrel/drop"));
    gDrop->setMethodCallHandler([](const method_codec::MethodCall &call, MethodResult result) {
        if (call.method == u"dropped") {
            takeDrop(call.argument);
        }
        result.success();
    });
}

void uninstallFileDrop()
{
    gDrop.reset();
}

SaveDialog saveDialog;

QString downloadsFolder()
{
    // Linux answers $HOME/Downloads even where there is none; a folder that is not there is no answer.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

namespace {

struct Picked {
    std::optional<QString> path;
    // Set when the dialog could not be shown or failed.
    QString error;
};

QCoro::Task<Picked> pickPath(SaveDialog dialog, SaveDialogAsk ask)
{
    Picked picked;
    if (!dialog) {
        picked.error = QStringLiteral("no save dialog");
        co_return picked;
    }
    try {
        auto asking = dialog(std::move(ask));
        picked.path = co_await asking;
    } catch (const std::exception &e) {
        picked.error = QString::fromUtf8(e.what());
    }
    co_return picked;
}

}  // namespace

QCoro::Task<std::optional<QString>> saveFileWithDialog(QString suggestedName, QString text)
{
    const qsizetype dot = suggestedName.lastIndexOf(u'.');
    QString extension = dot < 0 ? QString() : suggestedName.mid(dot + 1).toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("csv");
    SaveDialogAsk ask {extension.toUpper(), extension, downloadsFolder(), suggestedName};
    auto picking = pickPath(saveDialog, std::move(ask));
    const Picked picked = co_await picking;
    if (!picked.error.isEmpty()) {
        Diag::log(QStringLiteral("export: save failed: ") + picked.error);
        co_return std::nullopt;
    }
    if (!picked.path || picked.path->isEmpty())
        co_return QStringLiteral("save-cancelled");
    QString path = *picked.path;
    if (!path.toLower().endsWith(u'.' + extension))
        path += u'.' + extension;
    // Whole or not at all: a crash or kill mid-save leaves the file that was there, or the new one.
    QString error;
    if (!binders::FileLayer::current().writeWhole(path, text.toUtf8(), &error)) {
        Diag::log(QStringLiteral("export: save failed: ") + error);
        co_return std::nullopt;
    }
    Diag::log(QStringLiteral("export: saved to ") + path);
    co_return path;
}

void installSaveDialog(SaveDialog dialog)
{
    saveDialog = std::move(dialog);
    binder_io::saveFile
        = [](QString fileName, QString text) { return saveFileWithDialog(std::move(fileName), std::move(text)); };
}

}  // namespace tandrel::desktop_files
