// The window's stack of full pages.
#include "app/shell/kit/page_stack.h"

#include <QEvent>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The constructor sets this name and find() searches by it. PageStack declares no Q_OBJECT, so the
// name alone tells the stack apart from the window's other direct children.
constexpr const char *kStackName = "tandrel-page-stack";

}  // namespace

PageStack::PageStack(QWidget *window)
    : QObject(window)
    , _window(window)
{
    setObjectName(QString::fromLatin1(kStackName));
    window->installEventFilter(this);
}

PageStack *PageStack::find(QWidget *window)
{
    if (!window)
        return nullptr;
    return window->window()->findChild<PageStack *>(QString::fromLatin1(kStackName), Qt::FindDirectChildrenOnly);
}

PageStack *PageStack::of(QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    if (PageStack *stack = find(window))
        return stack;
    return new PageStack(window);
}

QCoro::Task<void> PageStack::push(QWidget *page)
{
    if (!page || !_window)
        co_return;
    _prune();
    Completion<Done> left;
    _pages.push_back({QPointer<QWidget>(page), left});
    // A page torn down by its owner leaves the stack too.
    QPointer<PageStack> self(this);
    // QPointers to a page are already null when destroyed is emitted, so _prune() finds the entry
    // by its empty pointer. `self` is tested after resolve() in case the resumed code deleted the
    // stack.
    connect(page, &QObject::destroyed, this, [self, left]() mutable {
        left.resolve(Done {});
        if (self)
            self->_prune();
    });
    // setParent() hides the widget and moves it, so the geometry and show() must come after it.
    page->setParent(_window);
    page->setGeometry(_window->rect());
    page->show();
    page->raise();
    page->setFocus();
    co_await left;
}

bool PageStack::pop()
{
    _prune();
    if (_pages.empty())
        return false;
    _drop(_pages.size() - 1);
    return true;
}

bool PageStack::remove(QWidget *page)
{
    // Dead entries go first, or a null `page` would match one of them.
    _prune();
    for (size_t i = 0; i < _pages.size(); ++i) {
        if (_pages[i].page == page) {
            _drop(i);
            return true;
        }
    }
    return false;
}

QWidget *PageStack::top() const
{
    for (auto it = _pages.rbegin(); it != _pages.rend(); ++it) {
        if (it->page)
            return it->page;
    }
    return nullptr;
}

bool PageStack::contains(const QWidget *page) const
{
    for (const Entry &entry : _pages) {
        if (page && entry.page == page)
            return true;
    }
    return false;
}

void PageStack::_drop(size_t at)
{
    // Copied because erase() destroys the element, and `left` is still needed. With pages A, B, C,
    // _drop(1) leaves A, C and raises C again.
    Entry entry = _pages[at];
    _pages.erase(_pages.begin() + static_cast<std::ptrdiff_t>(at));
    if (entry.page) {
        entry.page->hide();
        entry.page->deleteLater();
    }
    if (QWidget *now = top()) {
        now->raise();
        now->setFocus();
    }
    // Resolved last, so whoever awaits push() finds the page gone and the new top focused.
    entry.left.resolve(Done {});
}

void PageStack::_prune()
{
    std::erase_if(_pages, [](const Entry &entry) { return !entry.page; });
}

bool PageStack::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::Resize) {
        // Covered pages are resized too, so they already fit when uncovered.
        for (const Entry &entry : _pages) {
            if (entry.page)
                entry.page->setGeometry(_window->rect());
        }
    }
    return false;
}

}  // namespace tandrel
