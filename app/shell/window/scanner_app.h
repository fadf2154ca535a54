// The application root: the one scanning switch, the back keys above every layer, and the tab shell
// as its only page; TANDREL_START may ask for the Scanner tab and scanning after the first frame.
#pragma once

#include "app/packs/magic/magic_pack.h"
#include "app/shell/window/tandrel_shell.h"

#include <QMap>
#include <QWidget>

#include <optional>

class QLabel;

namespace tandrel {

class DesktopBackKeys;

class ScannerAppState final {
public:
    explicit ScannerAppState(QMap<QString, QString> environment);
    // The scanning switch: created false on every start.
    Notifier<bool> scanRequest {false};
    int startTab() const { return _startTab; }
    const QMap<QString, QString> &environment() const { return _environment; }
    // Run after the first frame: logs the start tab, asks for it, and turns scanning on for "scanning".
    void afterFirstFrame(bool mounted);
    // Checks once, at start, that the data folder can take the program's files (an empty `folder`: none
    // is at hand). When it cannot, the problem is logged and kept as the one message the window shows.
    void checkDataFolder(const QString &folder);
    // The window's message about an unusable data folder; none while the folder is usable.
    const std::optional<QString> &dataFolderProblem() const { return _dataFolderProblem; }

private:
    QMap<QString, QString> _environment;
    int _startTab = 0;
    std::optional<QString> _dataFolderProblem;
};

class ScannerApp final : public QWidget {
public:
    explicit ScannerApp(ShellServices services = ShellServices::defaults(), QMap<QString, QString> environment = {},
        QWidget *parent = nullptr);
    ~ScannerApp() override;

    ScannerAppState &state() { return _state; }
    TandrelShell *shell() const { return _shell; }
    // The banner above the tabs that says the data folder cannot be used; null when it can.
    QLabel *dataFolderBanner() const { return _dataFolderBanner; }

protected:
    bool event(QEvent *event) override;

private:
    ScannerAppState _state;
    TandrelShell *_shell = nullptr;
    DesktopBackKeys *_backKeys = nullptr;
    QLabel *_dataFolderBanner = nullptr;
    int _listener = 0;
    bool _framed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tandrel
