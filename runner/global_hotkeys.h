// The fourteen system-wide hot keys (Ctrl+Alt with S, F, N, Z, L and 1 to 9), grabbed on the X11
// root window through a connection of their own, so they fire while another program has the focus.
#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tandrel {

class GlobalHotkeys final : public QObject {
public:
    struct Entry {
        int id;
        char key;  // the letter or digit
    };
    // Registration, unregistration and the reply list follow this order.
    static const QList<Entry> &table();

    GlobalHotkeys();
    ~GlobalHotkeys() override;
    Q_DISABLE_COPY_MOVE(GlobalHotkeys)

    // Grabs every entry; the ids another client already holds (or every id when there is no X11
    // display, as under Wayland) come back refused, and the others stay grabbed.
    QList<int> registerAll();
    // Releases every grab; failures are ignored.
    void unregisterAll();
    // Told the id of a pressed hot key; holding a combination down tells it once.
    std::function<void(int id)> onHotkey;

private:
    void _drain();
    struct X;
    std::unique_ptr<X> _x;
    QSocketNotifier *_notifier = nullptr;
};

}  // namespace tandrel
