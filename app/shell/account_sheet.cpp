// The account sheet: opened from the top bar and on request. Its rows come with the account screens;
// until then it shows its title and everyone's scan count when known.
#include "app/shell/account_sheet.h"

#include "app/diag/scan_total.h"
#include "app/recognition/async.h"
#include "app/shell/dialogs.h"
#include "app/shell/kit_colors.h"
#include "app/shell/plural.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::account_sheet {

void openAccountSheet(QWidget *context)
{
    [](QWidget *ctx) -> Detached {
        std::function<void(KitModal &, QVBoxLayout &)> build = [](KitModal &, QVBoxLayout &body) {
                auto *title = new QLabel(QStringLiteral("Account"));
                title->setFont(kit::headline());
                body.addWidget(title);
                const auto total = ScanTotal::instance().count();
                if (total) {
                    auto *line = new QLabel(plural::countNoun(*total, QStringLiteral("card"), std::nullopt,
                                                              scan_total::groupThousands) +
                                            QStringLiteral(" scanned by everyone"));
                    line->setFont(kit::body());
                    body.addWidget(line);
                }
        };
        // The task is named so that the builder's lifetime spans the suspension.
        QCoro::Task<std::optional<QVariant>> sheet = theme::showTdSheet(std::move(build), ctx);
        co_await std::move(sheet);
    }(context);
}

}  // namespace tandrel::account_sheet
