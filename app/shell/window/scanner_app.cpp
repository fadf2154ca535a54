// The application root: the one scanning switch, the back keys above every layer, and the tab shell
// as its only page; TANDREL_START may ask for the Scanner tab and scanning after the first frame.
#include "app/shell/window/scanner_app.h"

#include "app/camera/device/scan_platform_start.h"
#include "app/diag/diag.h"
#include "app/model/json/app_paths.h"
#include "app/platform/files/data_folder.h"
#include "app/scan_screen/page/scanner_page.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_warm.h"

#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;

namespace {

QProcessEnvironment processEnvironmentOf(const QMap<QString, QString> &map)
{
    QProcessEnvironment env;
    for (auto it = map.begin(); it != map.end(); ++it) {
        env.insert(it.key(), it.value());
    }
    return env;
}

// TANDREL_DATA (made when missing) or the per-user application-data folder; empty when neither is
// at hand, and the scanner then keeps no camera or statistics files.
QString dataDirOf(const QProcessEnvironment &env)
{
    if (const auto door = desktopDataDoor(env)) {
        return QDir().mkpath(*door) ? QDir::cleanPath(*door) : QString();
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}  // namespace

ScannerAppState::ScannerAppState(QMap<QString, QString> environment)
    : _environment(std::move(environment))
{
    _startTab = scan_platform::startTabFor(_environment);
}

void ScannerAppState::afterFirstFrame(bool mounted)
{
    if (_startTab == 0 || !mounted) {
        return;
    }
    Diag::log(QStringLiteral("start tab: ") + QString::number(_startTab) + QStringLiteral(" (TANDREL_START)"));
    TandrelShellState::tabRequest().set(_startTab);
    if (scan_platform::startScanningFor(_environment)) {
        scanRequest.set(true);
    }
}

void ScannerAppState::checkDataFolder(const QString &folder)
{
    const std::optional<QString> reason = data_folder::unusableReason(folder);
    if (!reason) {
        _dataFolderProblem.reset();
        return;
    }
    const QString named = folder.isEmpty() ? QString() : u" "_s + folder;
    Diag::log(u"data folder unusable"_s + (folder.isEmpty() ? QString() : u": "_s + folder) + u" ("_s + *reason + u')');
    _dataFolderProblem = u"Nothing will be saved: Tandrel cannot keep its files in the data folder"_s + named + u" ("_s
        + *reason
        + u"). Scanned cards, binders and settings are lost when Tandrel closes. Set TANDREL_DATA to a "
          u"folder you can write to, or fix this one, then start Tandrel again."_s;
}

ScannerApp::ScannerApp(ShellServices services, QMap<QString, QString> environment, QWidget *parent)
    : QWidget(parent)
    , _state(environment.isEmpty() ? scan_platform::processEnvironment() : std::move(environment))
{
    setObjectName(QStringLiteral("scanner-app"));
    setWindowTitle(QStringLiteral("Tandrel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    Notifier<bool> &scan = _state.scanRequest;
    const QProcessEnvironment env = processEnvironmentOf(_state.environment());
    const QString dataDir = dataDirOf(env);
    _state.checkDataFolder(dataDir.isEmpty() ? desktopDataDoor(env).value_or(QString()) : dataDir);
    if (const auto &problem = _state.dataFolderProblem()) {
        // Above the tabs for as long as the window is open: a store that cannot write says so only in
        // the log, and a scan session that seems to go on would be lost without a word.
        _dataFolderBanner = new QLabel(*problem, this);
        _dataFolderBanner->setObjectName(u"data-folder-problem"_s);
        _dataFolderBanner->setTextFormat(Qt::PlainText);
        _dataFolderBanner->setWordWrap(true);
        _dataFolderBanner->setContentsMargins(16, 10, 16, 10);
        _dataFolderBanner->setAutoFillBackground(true);
        QPalette pal = _dataFolderBanner->palette();
        pal.setColor(QPalette::Window, kit::kDanger.darker(260));
        pal.setColor(QPalette::WindowText, kit::kInk);
        _dataFolderBanner->setPalette(pal);
        column->addWidget(_dataFolderBanner);
    }
    // The Scanner page files into the same binder store the shell loads and records into the one undo
    // log the undo screen shows.
    BinderStore *binders = services.binderStore;
    UndoLog *undo = services.undoLog;
    _shell = new TandrelShell(
        [&scan, env, dataDir, binders, undo](bool visible) {
            return new ScannerPage(visible, scan, nullptr, ScannerPageParts::forApp(dataDir, binders, undo, env));
        },
        [](QWidget *page, bool visible) {
            if (auto *scanner = dynamic_cast<ScannerPage *>(page)) {
                scanner->setShown(visible);
            }
        },
        scan.value(), [&scan](bool value) { scan.set(value); }, std::move(services), this);
    column->addWidget(_shell);
    _listener = scan.addListener([this](const bool &value) { _shell->setScanRequest(value); });
    _backKeys = new DesktopBackKeys(this);
}

ScannerApp::~ScannerApp()
{
    _alive.reset();
    _state.scanRequest.removeListener(_listener);
    // The pages listen to the switch held in _state, which goes before Qt would delete the children.
    delete _shell;
    _shell = nullptr;
}

bool ScannerApp::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && !_framed) {
        _framed = true;
        std::weak_ptr<bool> alive = _alive;
        QMetaObject::invokeMethod(
            this,
            [this, alive] {
                const bool mounted = static_cast<bool>(alive.lock());
                _state.afterFirstFrame(mounted);
                // The first page opened later finds the kit's fonts and styles made.
                if (mounted)
                    kit_warm::startOnce();
            },
            Qt::QueuedConnection);
    }
    return handled;
}

}  // namespace tandrel
