/*
 * Shows an outside import page in an embedded browser and hands it a list by text box, clipboard
 * or file chooser. openImportScreen lays an ImportScreen over the whole window and waits until
 * that screen is closed or destroyed. The page object judges navigations and file requests by the
 * origin it was built with, and tells the screen by signal when a file has been handed over. After
 * a successful load the screen may also run a script that fills the list in. The environment is
 * prepared before the first browser object exists, and the signals are connected before loading
 * starts.
 */
#include "app/shell/desktop/import_screen.h"

#include "app/diag/diag.h"
#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

// A JavaScript string literal of `text`.
QString jsString(const QString &text)
{
    // QJsonDocument takes an array or an object at its top, so the text travels as the one element
    // of an array and the JSON writer does the escaping. The text a"b becomes ["a\"b"], and
    // cutting the first and last byte leaves "a\"b" with its quotes.
    const QByteArray json = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    // "[\"...\"]" less its brackets.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

}  // namespace

// --- ImportWebPage ---

ImportWebPage::ImportWebPage(QUrl home, std::optional<QString> offered, QObject *parent)
    : QWebEnginePage(parent)
    , _home(std::move(home))
    , _offered(std::move(offered))
{
    // A replaceable default: assigning another function redirects refused addresses, and an empty
    // one drops them.
    openOutside = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    QWebEngineSettings *s = settings();
    // Pages of the site may not read local files, and the page has no bridge to the program.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
}

bool ImportWebPage::sameOrigin(const QUrl &home, const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Schemes such as file or javascript fail here, whatever `home` is.
    if (scheme != u"http" && scheme != u"https")
        return false;
    return scheme == home.scheme().toLower() && url.host().toLower() == home.host().toLower()
        && url.port(scheme == u"https" ? 443 : 80) == home.port(home.scheme().toLower() == u"https" ? 443 : 80);
}

// Worked out anew on each call, because both the page's current address and the file on disk can
// change while the screen is open.
QStringList ImportWebPage::filesToOffer() const
{
    // Only the written file, and only to the page of the origin the screen was opened on.
    if (!_offered || !sameOrigin(_home, url()) || !QFileInfo(*_offered).isFile())
        return {};
    return {*_offered};
}

bool ImportWebPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    // Returning true lets the browser load the address; returning false cancels the navigation and
    // leaves the present page standing.
    if (sameOrigin(_home, url))
        return true;
    // Frames of other origins (sign-in widgets, embeds) load in place; the page itself stays home.
    if (!isMainFrame)
        return url.scheme() == u"http" || url.scheme() == u"https" || url.scheme() == u"about"
            || url.scheme() == u"data";
    // Refused main-frame addresses with other schemes go nowhere: they are neither loaded nor
    // passed on.
    if ((url.scheme() == u"http" || url.scheme() == u"https") && openOutside)
        openOutside(url);
    return false;
}

QStringList ImportWebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    const QStringList files = filesToOffer();
    // An empty answer gives the site no file, so the note must not claim a hand-over then.
    if (!files.isEmpty())
        Q_EMIT fileHandedOver();
    return files;
}

QWebEnginePage *ImportWebPage::createWindow(WebWindowType)
{
    // With no page to load into, the browser drops the request for a new window.
    return nullptr;
}

// --- ImportScreen ---

void ImportScreen::prepareBrowser()
{
    // A value already set in the environment is kept; an unset and an empty variable both count as
    // empty here.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

ImportScreen::ImportScreen(ImportScreenArgs args, QWidget *parent)
    : QWidget(parent)
    , _args(std::move(args))
{
    // Must come before the view and page below, since the web engine reads the variable when it
    // starts.
    prepareBrowser();
    setObjectName(u"import-screen"_s);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _note = new QLabel;
    _note->setObjectName(u"import-note"_s);
    _note->setWordWrap(true);
    _note->setContentsMargins(16, 8, 16, 8);
    // The note takes no room until there is guidance or a hand-over message to show.
    _note->setVisible(false);
    column->addWidget(_note);
    _view = new QWebEngineView(body);
    // The view is the page's parent, so the page is deleted along with it.
    _page = new ImportWebPage(_args.url, _args.path, _view);
    _view->setPage(_page);
    column->addWidget(_view, 1);

    auto *pageBack = new TdPlateButton(
        u"chevron_left"_s, {}, TdPlateTone::plain, 40, 20, std::nullopt, false, false, [this] { stepBack(); },
        u"page back"_s);
    auto *inspect = new TdPlateButton(
        u"manage_search"_s, {}, TdPlateTone::plain, 40, 20, std::nullopt, false, false, [this] { probe(); },
        u"probe page"_s);
    pageBack->setObjectName(u"page-back"_s);
    inspect->setObjectName(u"probe-page"_s);
    _screen = new TdScreen(_args.title, body, nullptr, {pageBack, inspect}, this);
    connect(_screen->backButton(), &QAbstractButton::clicked, this, [this] { close(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_screen);

    if (_args.guidance) {
        _note->setText(*_args.guidance);
        _note->setVisible(true);
    }
    // The hand-over message replaces the guidance in the same label; without one the guidance
    // stays.
    connect(_page, &ImportWebPage::fileHandedOver, this, [this] {
        if (_args.handedOver) {
            _note->setText(*_args.handedOver);
            _note->setVisible(true);
        }
    });
    connect(_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { _loaded(ok); });
    // The list stays at hand for a site that only takes a paste.
    if (!_args.listText.isEmpty() && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(_args.listText);
    // Any other scheme is logged and the view stays blank, but the screen still opens and its back
    // button works.
    if (_args.url.scheme() == u"http" || _args.url.scheme() == u"https")
        _view->load(_args.url);
    else
        Diag::log(u"import page: refused to open "_s + _args.url.toString());
}

void ImportScreen::_loaded(bool ok)
{
    // This runs after each finished load, so the list is filled in again when the user moves to
    // another page of the site. A failed load, a screen without `fill` and an empty list are left
    // alone.
    if (!ok || !_args.fill || _args.listText.isEmpty())
        return;
    // The site's first text box takes the list, as if it had been pasted there.
    const QString script = u"(function(t){var b=document.querySelector('textarea');if(!b)return false;"
                           u"b.focus();b.value=t;b.dispatchEvent(new Event('input',{bubbles:true}));"
                           u"b.dispatchEvent(new Event('change',{bubbles:true}));return true;})("_s
        + jsString(_args.listText) + u")"_s;
    // Setting a value by script raises no events, so the script sends input and change itself for
    // the site's own listeners to notice the text. jsString keeps quotes and line breaks in the
    // list from ending the literal early.
    _page->runJavaScript(script);
}

void ImportScreen::stepBack()
{
    _view->back();
}

void ImportScreen::probe()
{
    _page->runJavaScript(u"document.querySelectorAll('textarea').length+' text boxes, '"
                         u"+document.querySelectorAll('input[type=file]').length+' file inputs'"_s,
        [self = QPointer<ImportScreen>(this)](const QVariant &answer) {
            // The answer arrives later from the browser, and the screen may have been deleted by
            // then.
            if (!self)
                return;
            // Stored before the signal, so that a slot on probed() can read probeText().
            self->_probe = answer.toString();
            Diag::log(u"import page: "_s + self->_probe);
            Q_EMIT self->probed();
        });
}

void ImportScreen::close()
{
    // A second click on the back button must not emit closed() again.
    if (_closed)
        return;
    _closed = true;
    Q_EMIT closed();
}

QCoro::Task<void> openImportScreen(QPointer<QWidget> context, ImportScreenArgs args)
{
    if (!context)
        co_return;
    QWidget *root = context->window();
    Completion<bool> done;
    // The window is the parent, so the screen dies with it even if nobody closes it; the QPointer
    // then turns null.
    QPointer<ImportScreen> screen = new ImportScreen(std::move(args), root);
    QObject::connect(screen.data(), &ImportScreen::closed, [done]() mutable { done.resolve(true); });
    // Without this second way to finish, the coroutine would wait for ever when the window goes
    // away with the screen still open.
    QObject::connect(screen.data(), &QObject::destroyed, [done]() mutable { done.resolve(false); });
    screen->setAutoFillBackground(true);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    screen->setPalette(palette);
    screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    co_await done;
    // Deletion is left to the event loop, so that code of the screen still on the stack, such as
    // close() emitting its signal, can finish first.
    if (screen)
        screen->deleteLater();
}

}  // namespace tandrel
