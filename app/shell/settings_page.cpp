/*
 * Builds a page with one bold title at the top of a padded column.
 */
#include "app/shell/settings_page.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

SettingsPage::SettingsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"settings-page"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    _title = new QLabel(u"Settings"_s, this);
    _title->setObjectName(u"settings-title"_s);
    QFont font = _title->font();
    font.setPixelSize(22);
    font.setBold(true);
    _title->setFont(font);
    column->addWidget(_title);
    // The stretch takes the free height, so the title stays at the top instead of being centred in
    // the page.
    column->addStretch(1);
}

}  // namespace tandrel
