// Making a binder from a filing.
#include "app/scan_screen/filing_create_binder.h"

#include "app/binders/binder_io.h"
#include "app/binders/binder_store.h"
#include "app/shell/dialogs.h"
#include "app/shell/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::collection_screen {

// A modal sheet over the context collects the name, and the coroutine stays suspended until that
// sheet finishes with a text or with nothing. Only then is the store touched: the binder is
// created first and the save awaited after it, so the caller gets the binder once the save has run
// its course. The store is held by reference and has to outlive both waits.
QCoro::Task<std::shared_ptr<Binder>> createBinder(QWidget *context, BinderStore &store, QString game)
{
    const QPointer<QWidget> guard(context);
    const QString label = binder_io::gameLabel(game);
    auto asking = theme::showTdSheet(
        [label](KitModal &sheet, QVBoxLayout &body) {
            auto *title = new QLabel(u"New "_s + label + u" binder"_s);
            title->setObjectName(u"binderNameTitle"_s);
            body.addWidget(title);
            auto *name = new QLineEdit;
            name->setObjectName(u"binderName"_s);
            name->setPlaceholderText(u"Binder name"_s);
            body.addWidget(name);
            auto *row = new QHBoxLayout;
            // Shared by the Create button and the Return key. Blank text leaves the sheet open, so
            // the user can go on typing.
            const auto done = [&sheet, name] {
                const QString text = name->text().trimmed();
                if (!text.isEmpty())
                    sheet.finish(QVariant(text));
            };
            auto *cancel = new TdButton(u"Cancel"_s, [&sheet] { sheet.finish(std::nullopt); }, TdButtonKind::ghost, 44);
            auto *create = new TdButton(u"Create"_s, done, TdButtonKind::primary, 44);
            create->setObjectName(u"binderNameCreate"_s);
            row->addStretch();
            row->addWidget(cancel);
            row->addWidget(create);
            body.addLayout(row);
            QObject::connect(name, &QLineEdit::returnPressed, &sheet, done);
            name->setFocus();
        },
        context);
    const std::optional<QVariant> answer = co_await asking;
    // The context can be deleted while the sheet is up, so the guard is read before anything is
    // created.
    if (!guard || !answer)
        co_return std::shared_ptr<Binder>();
    const QString name = answer->toString().trimmed();
    if (name.isEmpty())
        co_return std::shared_ptr<Binder>();
    std::shared_ptr<Binder> binder = store.create(name, game);
    auto saving = store.save();
    co_await saving;
    co_return binder;
}

}  // namespace tandrel::collection_screen
