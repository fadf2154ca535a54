// Opening a shared binder from the shell's window: the "Opening…" wait, the toasts and the page of
// the copy over the window, one page per code.
#pragma once

#include "app/share/share_links.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tandrel {
class EngineHost;
class LinkHandOff;
}  // namespace tandrel

namespace tandrel::shell_share {

// Makes the read-only binder page of a followed copy on `root`; the page calls `closed` when it
// closes itself. Installed by the program's entry, which knows the binder screens.
using BinderPage
    = std::function<QWidget *(QWidget *root, std::shared_ptr<Binder> binder, std::function<void()> closed)>;
void installBinderPage(BinderPage page);
bool hasBinderPage();

// Starts the listener with the share link among the host's arguments, and, in the program (a host
// given), takes the links later starts hand over; the hand-off, or null without a host.
std::unique_ptr<LinkHandOff> startListening(ShareLinkListener &listener, EngineHost *host);

// Opens a code (or a link) over `root` through the followed-shares store, loaded first; completes
// when the page of the copy has closed (or the open failed and said so).
QCoro::Task<void> open(QWidget *root, SharedWithMeStore &store, QString codeOrLink);
// The same, started and left to run.
void openCode(QWidget *root, SharedWithMeStore &store, const QString &codeOrLink);

class ShellShareUi final : public SharedOpenUi {
public:
    explicit ShellShareUi(QWidget *root)
        : _root(root)
    {
    }
    bool mounted() const override { return !_root.isNull(); }
    void showProgress() override;
    void closeProgress() override;
    void toast(const QString &text) override;
    // Throws std::logic_error when no binder page is installed.
    QCoro::Task<void> showPage(QString code, SharedCopyPtr copy) override;

private:
    QPointer<QWidget> _root;
    QPointer<QWidget> _progress;
};

// The page shown for a code, while it is open (tests).
QWidget *pageOf(const QString &code);

}  // namespace tandrel::shell_share
