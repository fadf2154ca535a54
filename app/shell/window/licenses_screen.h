// The open-source licence pages: the list opened from the settings screen, the card reader's and
// ONNX Runtime's notices, the Google libraries and one page per library, and the toolkit's page.
#pragma once

#include "app/shell/window/licenses.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QListWidget;
class QPlainTextEdit;
class QTextBrowser;
class QTextEdit;
class QVBoxLayout;

namespace tandrel {

class TdScreen;

// A full page laid over the whole window that holds it: its back button and Escape close it.
class NoticePage : public QWidget {
public:
    NoticePage(const QString &title, QWidget *parent);
    TdScreen *page() const { return _page; }
    QString title() const;
    // Shows a page over the window of `context`, following its size; the page closes itself.
    static void showOver(QWidget *context, NoticePage *page);
    // Lays `body` under the back bar, in place of what was there.
    void setBody(QWidget *body);
    QWidget *body() const { return _body; }
    // Closes the page (back button, Escape).
    void close();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TdScreen *_page = nullptr;
    QVBoxLayout *_holder = nullptr;
    QWidget *_body = nullptr;
};

class LicensesScreen final : public NoticePage {
public:
    // Registers the barcode decoder's and the toolkit's notices (once per run).
    explicit LicensesScreen(QWidget *parent = nullptr, licenses::AssetReader read = licenses::bundleReader());
    static QString intro();
    // The page a row opened last (tests).
    QPointer<NoticePage> lastOpened;

private:
    void _open(NoticePage *page);
    licenses::AssetReader _read;
};

// Opens the licence list over the window of `context` (the settings screen's row); the page is
// returned for callers that follow it, and closes itself.
LicensesScreen *openLicensesScreen(QWidget *context);

// A notices text from the asset bundle, whole or (chunked) in 40-line blocks.
class OcrNoticesScreen final : public NoticePage {
public:
    OcrNoticesScreen(QString assetPath, const QString &title, bool chunked, QWidget *parent = nullptr,
        licenses::AssetReader read = licenses::bundleReader());
    bool loading() const { return !_text.has_value(); }
    // The loaded text, or the failure sentence; none while loading.
    std::optional<QString> text() const { return _text; }
    // The blocks, computed once on first need.
    const QStringList &_chunks();
    QTextEdit *wholeView() const { return _whole; }
    QPlainTextEdit *blockView() const { return _blocks; }

private:
    void _show(QString text);
    QString _assetPath;
    bool _chunked;
    std::optional<QString> _text;
    std::optional<QStringList> _blockList;
    QTextEdit *_whole = nullptr;
    QPlainTextEdit *_blocks = nullptr;
};

class MlKitNoticesScreen final : public NoticePage {
public:
    explicit MlKitNoticesScreen(QWidget *parent = nullptr, licenses::AssetReader read = licenses::bundleReader());
    bool loading() const { return !_notices && !_failed; }
    bool failed() const { return _failed; }
    const std::optional<MlKitNotices> &notices() const { return _notices; }
    static QString failureText();
    // The intro paragraph for a number of libraries.
    static QString introFor(int count);
    QPointer<NoticePage> lastOpened;

private:
    void _showList();
    licenses::AssetReader _read;
    std::optional<MlKitNotices> _notices;
    bool _failed = false;
};

class NoticeScreen final : public NoticePage {
public:
    NoticeScreen(MlKitNotice notice, QWidget *parent = nullptr, licenses::AssetReader read = licenses::bundleReader());
    bool loading() const { return !_text.has_value(); }
    std::optional<QString> text() const { return _text; }
    static QString failureText() { return QStringLiteral("Could not load this notice."); }
    QTextEdit *view() const { return _view; }

private:
    MlKitNotice _notice;
    std::optional<QString> _text;
    QTextEdit *_view = nullptr;
};

// The toolkit's licence page: every registered licence, the application's name and legal line on top.
class ToolkitLicensePage final : public NoticePage {
public:
    explicit ToolkitLicensePage(QWidget *parent = nullptr);
    QListWidget *packages() const { return _packages; }
    QTextBrowser *notice() const { return _notice; }
    static QString legalNotice();

private:
    QListWidget *_packages = nullptr;
    QTextBrowser *_notice = nullptr;
};

}  // namespace tandrel
