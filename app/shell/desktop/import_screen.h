// The import hand-over page: an embedded browser on an outside site's import page, to which the
// written list is handed (pasted, or offered as the one file the site's file chooser may take).
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QWebEngineView;

namespace tandrel {

class TdScreen;

// What the page opens with.
struct ImportScreenArgs {
    QUrl url;
    QString title;
    QString listText;
    // The written file to hand over.
    std::optional<QString> path;
    std::optional<QString> guidance;
    // Shown once the file has been handed over.
    std::optional<QString> handedOver;
    // True for a store's sell page or the Archidekt page: the list is filled into the page's text box.
    bool fill = false;
};

// The page of the embedded browser. It stays on the origin it was opened on: other addresses go to the
// system browser; pop-ups open nothing; the file chooser gets only the written file.
class ImportWebPage final : public QWebEnginePage {
    Q_OBJECT
public:
    ImportWebPage(QUrl home, std::optional<QString> offered, QObject *parent = nullptr);

    // Whether a navigation to `url` stays in the page: same scheme, host and port as `home`.
    static bool sameOrigin(const QUrl &home, const QUrl &url);
    // What the page's file chooser gets.
    QStringList filesToOffer() const;
    // Where a refused address goes; the system browser by default.
    std::function<void(const QUrl &)> openOutside;

Q_SIGNALS:
    void fileHandedOver();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(
        FileSelectionMode mode, const QStringList &oldFiles, const QStringList &acceptedMimeTypes) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    QUrl _home;
    std::optional<QString> _offered;
};

class ImportScreen final : public QWidget {
    Q_OBJECT
public:
    explicit ImportScreen(ImportScreenArgs args, QWidget *parent = nullptr);

    QWebEngineView *view() const { return _view; }
    ImportWebPage *page() const { return _page; }
    TdScreen *screen() const { return _screen; }
    QLabel *noteLabel() const { return _note; }
    // The probe's last answer: the page's text boxes and file inputs.
    const QString &probeText() const { return _probe; }

    // "page back"
    void stepBack();
    // "probe page"
    void probe();
    // Closes the page.
    void close();

    // The embedded browser runs without its sandbox when the program runs as root, where the sandbox
    // cannot start. Call before the first page is made.
    static void prepareBrowser();

Q_SIGNALS:
    void closed();
    void probed();

private:
    void _loaded(bool ok);

    ImportScreenArgs _args;
    TdScreen *_screen = nullptr;
    QWebEngineView *_view = nullptr;
    ImportWebPage *_page = nullptr;
    QLabel *_note = nullptr;
    QString _probe;
    bool _closed = false;
};

// Opens the page over the window of `context` and completes when it is closed.
QCoro::Task<void> openImportScreen(QPointer<QWidget> context, ImportScreenArgs args);

}  // namespace tandrel
