// Share links: the code a link carries, opening a shared binder behind the "Opening…" wait (one pull
// at a time, one page per code), and the listener of the links the program is handed.
#include "app/share/share_links.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"
#include "app/platform/core/completion.h"
#include "app/share/binder_share.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace share_link {

namespace {

// Opens of shared binders are serialized through this one state: an open registers its code in the
// set, takes the chain's completion as the one to wait for, puts its own there, then pulls and
// shows the page. The link listener sits in front, turning links into codes, dropping quick
// repeats and holding codes until the shell is ready. Nothing here locks, so opens must share one
// thread.
struct OpenState {
    QSet<QString> opening;
    // The last pull started, and its number, so a pull that ends clears the chain only if it is still its own.
    std::optional<Completion<Done>> chain;
    quint64 chainId = 0;
};

OpenState &openState()
{
    static OpenState s;
    return s;
}

QCoro::Task<SharedCopyPtr> pullBehindSpinner(std::shared_ptr<SharedOpenUi> ui, SharedWithMeStore &store, QString code)
{
    if (!ui->mounted()) {
        co_return SharedCopyPtr();
    }
    ui->showProgress();
    ShareResult<SharedCopyPtr> pulled;
    try {
        QCoro::Task<ShareResult<SharedCopyPtr>> pulling = store.pull(code);
        pulled = co_await std::move(pulling);
    } catch (...) {
        if (ui->mounted()) {
            ui->closeProgress();
        }
        throw;
    }
    // The screen can vanish during the pull, so it is asked again before any call that touches the
    // wait or a toast.
    if (!ui->mounted()) {
        co_return SharedCopyPtr();
    }
    ui->closeProgress();
    if (pulled.ok() && pulled.value) {
        co_return *pulled.value;
    }
    if (SharedCopyPtr older = store.byCode(code)) {
        ui->toast(u"Couldn't refresh that share — showing what was last pulled."_s);
        co_return older;
    }
    ui->toast(pulled.error ? pulled.error->message : u"Couldn't open that share."_s);
    co_return SharedCopyPtr();
}

}  // namespace

const QSet<QString> &opening()
{
    return openState().opening;
}

std::optional<QString> shareCodeFromUri(const QUrl &link, const QString &serviceBase)
{
    if (!link.isValid()) {
        return std::nullopt;
    }
    const QString scheme = link.scheme().toLower();
    if (scheme == u"tandrel"_s) {
        if (link.host().toLower() != u"share"_s) {
            return std::nullopt;
        }
        const QStringList segments = link.path().split(u'/', Qt::SkipEmptyParts);
        if (segments.isEmpty()) {
            return std::nullopt;
        }
        return binder_share::parseShareCode(segments.first());
    }
    if (scheme != u"https"_s) {
        return std::nullopt;
    }
    const QUrl service(serviceBase.isEmpty() ? service_settings::dataServiceBase() : serviceBase);
    // Without the empty-host test, a service address that has no host would match a link that has
    // none either.
    if (service.host().isEmpty() || link.host().compare(service.host(), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    QString path = link.path();
    if (path.endsWith(u'/')) {
        path.chop(1);
    }
    // The last "/s/" is taken, so a prefix is allowed: in "/v2/s/abcdefgh" it is at 3 and the code
    // starts at 6. A bare "/s/" has already been cut to "/s" and finds nothing.
    const qsizetype at = path.lastIndexOf(u"/s/"_s);
    if (at < 0) {
        return std::nullopt;
    }
    const QString code = path.mid(at + 3);
    if (code.isEmpty() || code.contains(u'/')) {
        return std::nullopt;
    }
    return binder_share::parseShareCode(code);
}

QCoro::Task<void> openSharedBinderCode(std::shared_ptr<SharedOpenUi> ui, SharedWithMeStore &store, QString codeOrLink)
{
    // A link and its typed code reduce to the same key here, so the repeat check sees them as one.
    // Text that does not parse is pulled as it stands and fails there with a message.
    const QString code = binder_share::parseShareCode(codeOrLink).value_or(codeOrLink);
    OpenState &s = openState();
    if (s.opening.contains(code)) {
        co_return;
    }
    s.opening.insert(code);
    // No await lies between the repeat check and the chain swap, so two opens cannot both pass the
    // check or wait for the same predecessor.
    const std::optional<Completion<Done>> before = s.chain;
    Completion<Done> mine;
    s.chain = mine;
    const quint64 myId = ++s.chainId;
    // With opens 1 and 2 queued, open 1 ends while chainId is 2 and leaves the chain alone, so an
    // open 3 still waits for 2.
    auto finish = [&s, code, mine, myId]() mutable {
        s.opening.remove(code);
        mine.resolve(Done {});
        if (s.chainId == myId) {
            s.chain.reset();
        }
    };
    if (before) {
        co_await before->settled();
    }
    SharedCopyPtr copy;
    try {
        QCoro::Task<SharedCopyPtr> pulling = pullBehindSpinner(ui, store, code);
        copy = co_await std::move(pulling);
    } catch (...) {
        // A failed pull must release its place too, or later opens would wait forever and this
        // code would stay blocked.
        finish();
        throw;
    }
    // The turn ends before the page is shown, because showPage completes only when the page closes
    // and would hold up every later pull.
    finish();
    if (copy && ui->mounted()) {
        QCoro::Task<void> showing = ui->showPage(code, std::move(copy));
        co_await std::move(showing);
    }
}

}  // namespace share_link

ShareLinkListener::ShareLinkListener(std::function<void(const QString &)> open, std::function<qint64()> now)
    : _open(std::move(open))
    , _now(std::move(now))
{
    if (!_open || !_now) {
        throw std::invalid_argument("the share-link listener needs its opener and its clock");
    }
}

ShareLinkListener::~ShareLinkListener()
{
    dispose();
}

void ShareLinkListener::start(std::optional<QString> initialLink)
{
    if (_listening) {
        return;
    }
    // Set before the initial link is passed on, since onUri ignores links while not listening.
    _listening = true;
    if (initialLink) {
        onUri(*initialLink);
    }
}

void ShareLinkListener::dispose()
{
    _listening = false;
    _pending.clear();
}

void ShareLinkListener::onUri(const QString &link)
{
    if (!_listening || link.isEmpty()) {
        return;
    }
    const std::optional<QString> code = share_link::shareCodeFromUri(QUrl(link));
    if (!code) {
        return;
    }
    const qint64 now = _now();
    // The window runs from the last accepted link: after one at 1000000, the same code is dropped
    // at 1004999 and accepted at 1005000.
    if (*code == _lastCode && now - _lastAt < share_link::kRepeatWindowMs) {
        return;
    }
    // Recorded before the ready check, so repeats are also dropped while codes wait in the pending
    // list.
    _lastCode = *code;
    _lastAt = now;
    if (_ready) {
        _open(*code);
    } else {
        _pending.append(*code);
    }
}

void ShareLinkListener::drain()
{
    _ready = true;
    // The list is emptied before the calls, so an opener that calls back into the listener cannot
    // change what is being iterated.
    const QStringList codes = std::exchange(_pending, {});
    for (const QString &code : codes) {
        _open(code);
    }
}

}  // namespace tandrel
