// Opening a shared binder from the shell's window: the "Opening…" wait, the toasts and the page of
// the copy over the window, one page per code.
#include "app/shell/window/share_open.h"

#include "app/diag/diag.h"
#include "app/platform/core/completion.h"
#include "app/platform/desktop/app_embedding.h"
#include "app/platform/net/link_handoff.h"
#include "app/search/pixel_loader.h"
#include "app/shell/kit/dialogs.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/toasts.h"

#include <QHBoxLayout>
#include <QLabel>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::shell_share {

namespace {

BinderPage &binderPage()
{
    static BinderPage page;
    return page;
}

// The page each code shows now; a newer open of the code takes its place.
QHash<QString, QPointer<QWidget>> &openPages()
{
    static QHash<QString, QPointer<QWidget>> pages;
    return pages;
}

}  // namespace

void installBinderPage(BinderPage page)
{
    binderPage() = std::move(page);
}
bool hasBinderPage()
{
    return bool(binderPage());
}
QWidget *pageOf(const QString &code)
{
    return openPages().value(code).data();
}

std::unique_ptr<LinkHandOff> startListening(ShareLinkListener &listener, EngineHost *host)
{
    // The link the program was started with is one of its arguments.
    std::optional<QString> startLink;
    if (host) {
        for (const QString &argument : host->arguments()) {
            if (share_link::shareCodeFromUri(QUrl(argument))) {
                startLink = argument;
                break;
            }
        }
    }
    listener.start(startLink);
    if (!host) {
        return nullptr;
    }
    auto handOff = std::make_unique<LinkHandOff>();
    if (!handOff->listen([&listener](const QString &link) { listener.onUri(link); })) {
        Diag::log(u"share-link: link stream error (the link socket is taken)"_s);
    }
    return handOff;
}

QCoro::Task<void> open(QWidget *root, SharedWithMeStore &store, QString codeOrLink)
{
    QPointer<QWidget> guard(root);
    try {
        // The copies pulled before are known, so a failed refresh can show the last one.
        QCoro::Task<void> loading = store.load();
        co_await std::move(loading);
        if (!guard) {
            co_return;
        }
        QCoro::Task<void> opening
            = share_link::openSharedBinderCode(std::make_shared<ShellShareUi>(guard.data()), store, codeOrLink);
        co_await std::move(opening);
    } catch (const std::exception &e) {
        Diag::log(u"uncaught async error: "_s + QString::fromUtf8(e.what()));
    }
}

void openCode(QWidget *root, SharedWithMeStore &store, const QString &codeOrLink)
{
    [](QCoro::Task<void> opening) -> Detached { co_await std::move(opening); }(open(root, store, codeOrLink));
}

void ShellShareUi::showProgress()
{
    closeProgress();
    if (!_root) {
        return;
    }
    auto *modal = new KitModal(_root->window(), {.maxWidth = 280, .barrierDismisses = false, .refusesPop = true});
    modal->setObjectName(u"shared-pull-progress"_s);
    auto *row = new QHBoxLayout;
    row->addWidget(new PixelLoader(16));
    auto *line = new QLabel(u"Opening…"_s);
    line->setFont(kit::body());
    row->addWidget(line, 1);
    modal->body()->addLayout(row);
    _progress = modal;
}

void ShellShareUi::closeProgress()
{
    if (_progress) {
        static_cast<KitModal *>(_progress.data())->finish(std::nullopt);
    }
    _progress = nullptr;
}

void ShellShareUi::toast(const QString &text)
{
    theme::tdToastOver(_root.data(), text);
}

QCoro::Task<void> ShellShareUi::showPage(QString code, SharedCopyPtr copy)
{
    if (!binderPage()) {
        Diag::log(u"share-link: no binder page to show "_s + code);
        throw std::logic_error("the shell has no shared binder page installed");
    }
    if (!_root) {
        co_return;
    }
    QWidget *root = _root->window();
    Completion<Done> closed;
    QWidget *page = binderPage()(root, copy->toBinder(), [closed]() mutable { closed.resolve(Done {}); });
    if (!page) {
        co_return;
    }
    QObject::connect(page, &QObject::destroyed, [closed]() mutable { closed.resolve(Done {}); });
    page->setObjectName(u"shared-binder-page"_s);
    // One page per code: the one shown before for it goes, the fresh copy takes its place.
    QPointer<QWidget> earlier = openPages().value(code);
    openPages().insert(code, page);
    if (earlier) {
        earlier->deleteLater();
    }
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    page->setPalette(palette);
    page->setGeometry(root->rect());
    page->show();
    page->raise();
    QPointer<QWidget> shown(page);
    co_await closed;
    if (openPages().value(code) == shown) {
        openPages().remove(code);
    }
    if (shown) {
        shown->deleteLater();
    }
}

}  // namespace tandrel::shell_share
