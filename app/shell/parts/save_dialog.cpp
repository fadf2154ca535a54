// The save dialog of the toolkit, opened window-modal and awaited without a nested event loop.
#include "app/shell/parts/save_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace tandrel::save_dialog {

// Without a parent the caller owns the dialog and must delete it.
QFileDialog *makeSaveDialog(const desktop_files::SaveDialogAsk &ask, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The label and extension form one filter: "CSV" and "csv" give "CSV (*.csv)".
    dialog->setNameFilter(ask.groupLabel + QStringLiteral(" (*.") + ask.extension + u')');
    if (!ask.startFolder.isEmpty())
        dialog->setDirectory(ask.startFolder);
    dialog->selectFile(ask.suggestedName);
    return dialog;
}

QCoro::Task<std::optional<QString>> systemSaveDialog(desktop_files::SaveDialogAsk ask)
{
    // The dialog is a child of the active window and is deleted with it, which can happen during
    // the wait; the guarded pointer then turns null and the answer is none.
    QPointer<QFileDialog> dialog = makeSaveDialog(ask, QApplication::activeWindow());
    dialog->open();
    auto closing = qCoro(dialog.data(), &QFileDialog::finished);
    const int result = co_await std::move(closing);
    if (!dialog)
        co_return std::nullopt;
    const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
    // The files are read before this. Deletion is deferred because the coroutine may be resumed
    // from inside the dialog's own finished signal, where deleting the sender at once would be
    // unsafe.
    dialog->deleteLater();
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

}  // namespace tandrel::save_dialog
