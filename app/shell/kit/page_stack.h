// The window's stack of full pages: a page pushed over the whole window stays on top until it is
// popped (back arrow, Escape, the mouse's back button) or taken out from under the pages above it.
#pragma once

#include "app/platform/core/completion.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <vector>

namespace tandrel {

// UI thread only. A page is a widget the stack takes over: it becomes a child of the window, fills
// it (following its resizes) and is deleted once it leaves the stack.
class PageStack final : public QObject {
public:
    // The stack of the window of `context`, made on first use; null without a context.
    static PageStack *of(QWidget *context);
    // The window's stack when it has one, else null; makes nothing.
    static PageStack *find(QWidget *window);

    // Puts `page` on top and completes when it has left the stack (popped, removed, or destroyed).
    QCoro::Task<void> push(QWidget *page);
    // Takes the top page away; false when the stack is empty.
    bool pop();
    // Takes `page` away wherever it stands; false when it is not in the stack.
    bool remove(QWidget *page);
    QWidget *top() const;
    bool isTop(const QWidget *page) const { return page && top() == page; }
    bool contains(const QWidget *page) const;
    int depth() const { return static_cast<int>(_pages.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PageStack(QWidget *window);
    struct Entry {
        QPointer<QWidget> page;
        Completion<Done> left;
    };
    void _drop(size_t at);
    void _prune();

    QPointer<QWidget> _window;
    std::vector<Entry> _pages;
};

}  // namespace tandrel
