// The account sheet: opened from the top bar and on request. Its rows come with the account screens;
// until then it shows its title and everyone's scan count when known.
#pragma once

class QWidget;

namespace tandrel::account_sheet {

void openAccountSheet(QWidget *context);

}  // namespace tandrel::account_sheet
