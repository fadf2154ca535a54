// The store's page and the sale's notice over the window.
#include "app/shell/parts/store_page.h"

#include "app/shell/desktop/import_screen.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/theme.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::store_page {

// Hands the sale's page over to the import screen field by field. The arguments arrive by value,
// so the strings can be moved on, and the coroutine finishes when the import screen's own task
// does.
QCoro::Task<void> openStorePage(QPointer<QWidget> context, StorePageArgs page)
{
    ImportScreenArgs args;
    args.url = QUrl(page.url);
    args.title = std::move(page.title);
    args.listText = std::move(page.listText);
    args.path = std::move(page.path);
    args.guidance = std::move(page.guidance);
    args.handedOver = std::move(page.handedOver);
    args.fill = page.fill;
    auto opening = openImportScreen(std::move(context), std::move(args));
    co_await std::move(opening);
}

QCoro::Task<void> showSellNotice(QPointer<QWidget> context, QString title, QString text)
{
    // The widget may be gone by the time the notice is due; the notice then counts as finished
    // without being shown.
    if (!context)
        co_return;
    // The builder holds its own copies of the two texts and puts title, body and button into the
    // sheet's column from top to bottom.
    auto showing = theme::showTdSheet(
        [title, text](KitModal &sheet, QVBoxLayout &column) {
            QLabel *head = kit::textLabel(title, kit::headline(), kit::kInk);
            // A label guesses its format by default, so a text that looks like markup would be
            // rendered as rich text; plain format shows it as written.
            head->setTextFormat(Qt::PlainText);
            head->setWordWrap(true);
            head->setObjectName(u"sell-notice-title"_s);
            column.addWidget(head);
            column.addSpacing(6);
            QLabel *body = kit::textLabel(text, kit::body(), kit::kInk55);
            body->setTextFormat(Qt::PlainText);
            body->setWordWrap(true);
            body->setObjectName(u"sell-notice-body"_s);
            column.addWidget(body);
            column.addSpacing(8);
            // The reference to the sheet is usable in the click because the button sits inside
            // that sheet.
            auto *ok = new TdButton(
                u"Got it"_s, [&sheet] { sheet.finish(QVariant(true)); }, TdButtonKind::primary, 44);
            ok->setObjectName(u"sell-notice-ok"_s);
            column.addWidget(ok);
        },
        context.data());
    // The sheet's result is dropped, so the caller learns that the notice closed but not how.
    co_await std::move(showing);
}

}  // namespace tandrel::store_page
