// The settings screen: one scrolling page of labelled rows in six sections. The scanner page hands it
// what each row shows and what each row does; the screen itself stores nothing.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

class QVBoxLayout;

namespace tandrel {

enum class CompSource;
class TdRow;
class TdScreen;

namespace settings_app {

// "English", or "English +" and the number of installed language packs.
QString languageLabel(int installedPacks);
// "Off", or "On as " and the tester name in double quotes ("anon" when the name is empty).
QString misreadLabel(bool on, const QString &tester);
// "TCGplayer", "eBay" or "StarCityGames".
QString marketplaceLabel(CompSource source);
// The maker's web pages: "https://<host><path>".
QUrl sitePage(const QString &path);
// "Show the tips again": every tip of the program's tips store is due again.
void settingsResetTips();
// What the "Open-source licenses" row opens over the given window when the inputs bring none; empty:
// the row has no action.
std::function<void(QWidget *context)> &licensesDoor();

}  // namespace settings_app

// A row action that answers the row's new label; none (a dismissed question) keeps the label.
using SettingsAsk = std::function<QCoro::Task<std::optional<QString>>()>;

struct SettingsInputs {
    QString cameraLabel = QStringLiteral("Automatic");
    SettingsAsk onCamera;
    QString gameLabel;
    std::function<void()> onGames;
    QString languageLabel = QStringLiteral("English");
    std::function<void()> onLanguages;
    QString marketplaceLabel;
    SettingsAsk onMarketplace;
    std::function<void()> onDiagnostics;
    QString misreadLabel = QStringLiteral("Off");
    SettingsAsk onMisreadReports;
    QString pickerStatsLabel = QStringLiteral("Off");
    SettingsAsk onPickerStats;
    // The streaming panel, built into the page; empty: the section says it is not here yet.
    std::function<QWidget *()> streaming;
    // The filing-undo page; empty: the screen opens the program's own over its window.
    std::function<void()> onUndo;
    // The open-source licenses page; empty: the licenses door, else no action.
    std::function<void()> onLicenses;
    // The card-data credit under the last section.
    QString credit;
    // Opens an address in the external browser; false when it did not. Empty: the desktop's own.
    std::function<bool(const QUrl &)> openUrl;
    // Shows a toast; empty: the shell's toast over the window.
    std::function<void(const QString &)> toast;
};

class SettingsScreen final : public QWidget {
public:
    explicit SettingsScreen(SettingsInputs inputs, QWidget *parent = nullptr);
    ~SettingsScreen() override;

    TdScreen *page() const { return _page; }
    // The row of a title; null when there is none.
    TdRow *row(const QString &title) const;
    // The value text a row shows now.
    QString valueOf(const QString &title) const;
    // Called once when the page is left (back button, Esc).
    std::function<void()> onClose;

    // Opens the address in the external browser; a failure toasts the address.
    void _open(const QUrl &address);
    // The host of the maker's web site, from the privacy page's address.
    static QString _policyHost();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // One row of 52 px: the title, the value at the right and a chevron when it has an action.
    QWidget *_value(const QString &title, const QString &value, std::function<void()> action);
    // A row whose action answers its new label, kept while the page is open.
    QWidget *_asking(const QString &title, const QString &value, SettingsAsk ask);
    void _toast(const QString &text);
    void _close();

    SettingsInputs _in;
    TdScreen *_page = nullptr;
    std::map<QString, TdRow *> _rows;
    // The labels the rows' actions answered, by title.
    std::map<QString, QString> _kept;
};

// Shows the settings screen over the whole window of `context` and completes when it is left (or torn
// down).
QCoro::Task<void> openSettingsScreen(QPointer<QWidget> context, SettingsInputs inputs);

}  // namespace tandrel
