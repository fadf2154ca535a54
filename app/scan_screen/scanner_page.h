// The Scanner tab's page as the shell builds it: told whether its tab is shown and bound to the one
// scanning switch. The camera, engine and layouts come with the scanner screen itself.
#pragma once

#include "app/index/magic_pack.h"

#include <QLabel>
#include <QWidget>

namespace tandrel {

class ScannerPage final : public QWidget {
public:
    ScannerPage(bool visible, Notifier<bool> &scanRequest, QWidget *parent = nullptr);
    ~ScannerPage() override;

    bool shown() const { return _visible; }
    // The shell rebuilds the page with the new flag.
    void setShown(bool visible);
    bool scanning() const { return _scanRequest.value(); }

private:
    void _refresh();
    bool _visible;
    Notifier<bool> &_scanRequest;
    int _listener = 0;
    QLabel *_status = nullptr;
};

}  // namespace tandrel
