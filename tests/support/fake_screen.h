// A screen and overlay that record what the core shows on them.
#pragma once

#include "app/model/card/screen_context.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace tandrel::test {

// Keeps what it is given in public fields, so a test reads the calls back directly.
class FakeOverlay final : public ScreenOverlay {
public:
    // Only reported by mounted(): toasts and entries are still recorded when it is false.
    bool isMounted = true;
    QStringList toasts;
    int closes = 0;
    std::vector<std::shared_ptr<OverlayEntry>> entries;

    bool mounted() const override { return isMounted; }
    // Counts the call and leaves toasts alone, so that list stays a full history of the texts
    // shown.
    void closeToast() override { ++closes; }
    void showToast(const ToastSpec &toast) override { toasts.append(toast.text); }
    void insertEntry(std::shared_ptr<OverlayEntry> entry) override { entries.push_back(std::move(entry)); }
    void removeEntry(const std::shared_ptr<OverlayEntry> &entry) override
    {
        entries.erase(std::remove(entries.begin(), entries.end(), entry), entries.end());
    }
    bool holdsEntry(const std::shared_ptr<OverlayEntry> &entry) const override
    {
        // Compares pointers, so another entry with equal contents does not count as held.
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
};

class FakeScreen final : public ScreenContext {
public:
    bool isMounted = true;
    bool hasOverlay = true;
    std::shared_ptr<FakeOverlay> overlayLayer = std::make_shared<FakeOverlay>();

    bool mounted() const override { return isMounted; }
    // Clearing hasOverlay makes this null, while overlayLayer and toasts() stay readable for the
    // test.
    std::shared_ptr<ScreenOverlay> overlay() override { return hasOverlay ? overlayLayer : nullptr; }
    const QStringList &toasts() const { return overlayLayer->toasts; }
};

}  // namespace tandrel::test
