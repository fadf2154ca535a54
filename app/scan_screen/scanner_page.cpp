// The Scanner tab's page as the shell builds it: told whether its tab is shown and bound to the one
// scanning switch. The camera, engine and layouts come with the scanner screen itself.
#include "app/scan_screen/scanner_page.h"

#include <QVBoxLayout>

namespace tandrel {

ScannerPage::ScannerPage(bool visible, Notifier<bool> &scanRequest, QWidget *parent)
    : QWidget(parent), _visible(visible), _scanRequest(scanRequest)
{
    setObjectName(QStringLiteral("scanner-page"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 28);
    _status = new QLabel(this);
    _status->setTextFormat(Qt::PlainText);
    column->addWidget(_status);
    column->addStretch(1);
    _listener = _scanRequest.addListener([this](const bool &) { _refresh(); });
    _refresh();
}

ScannerPage::~ScannerPage() { _scanRequest.removeListener(_listener); }

void ScannerPage::setShown(bool visible)
{
    _visible = visible;
    _refresh();
}

void ScannerPage::_refresh()
{
    _status->setText(_scanRequest.value() ? QStringLiteral("Scanning") : QStringLiteral("Point the camera at a card, then click Scan"));
}

}  // namespace tandrel
