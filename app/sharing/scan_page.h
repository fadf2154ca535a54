// What the barcode scan pages share besides their camera area: the page around it, the slot it lives
// in, their answer given once, and the push that waits for that answer.
#pragma once

#include "app/camera/capture/broadcast.h"
#include "app/camera/device/windows_preview.h"
#include "app/shell/kit/page_stack.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace tandrel {

// The part of a scan page that shows the camera: one widget at a time, made again only when what it
// shows changes. A `BandViewport` shown follows the source's stream.
class CameraSlot final {
public:
    // Adds the slot to `column`, filling its free height.
    explicit CameraSlot(QVBoxLayout &column);
    // Unless `kind` is shown already, replaces the widget with `make()`.
    void show(int kind, Broadcast<Frame> *stream, const std::function<QWidget *()> &make);
    QWidget *widget() const { return _widget; }

private:
    QVBoxLayout *_holder;
    QPointer<QWidget> _widget;
    std::optional<int> _kind;
};

// A page's answer, given once: the first `give`, or none when the page goes without one.
template <typename T> class PageAnswer final {
public:
    explicit PageAnswer(std::function<void(std::optional<T>)> onClose)
        : _onClose(std::move(onClose))
    {
    }
    bool given() const { return _given; }
    // Hands the answer over and takes `page` off its window's page stack; nothing after the first.
    void give(QWidget *page, std::optional<T> answer)
    {
        if (_given) {
            return;
        }
        _given = true;
        if (_onClose) {
            _onClose(std::move(answer));
        }
        if (PageStack *stack = page ? PageStack::find(page->window()) : nullptr) {
            stack->remove(page);
        }
    }
    // For the page's destructor: none, unless an answer was given.
    void abandon()
    {
        if (!_given) {
            _given = true;
            if (_onClose) {
                _onClose(std::nullopt);
            }
        }
    }

private:
    std::function<void(std::optional<T>)> _onClose;
    bool _given = false;
};

namespace scan_page {

// Paints `page` in the page colour and fills it with a kit screen titled `title` whose back arrow runs
// `back`; the body's column, for the page's parts top to bottom.
QVBoxLayout &build(QWidget &page, const QString &title, std::function<void()> back);

// Pushes the page `make` builds (handed where its answer goes) over the window of `context`, starts its
// state, and completes with the answer once the page has left; none without a window.
template <typename T, typename Page>
QCoro::Task<std::optional<T>> pushForAnswer(
    QWidget *context, std::function<Page *(std::function<void(std::optional<T>)>)> make)
{
    PageStack *stack = context ? PageStack::of(context) : nullptr;
    if (!stack) {
        co_return std::nullopt;
    }
    const auto result = std::make_shared<std::optional<T>>();
    Page *page = make([result](std::optional<T> answer) { *result = std::move(answer); });
    auto pushing = stack->push(page);
    page->state().start();
    co_await std::move(pushing);
    co_return *result;
}

}  // namespace scan_page
}  // namespace tandrel
