// The per-card price-file lanes as the shell starts them: start, the network question and the sync of
// wanted lanes. The lanes' downloads come with the price files; until then these keep their calls.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class CardLanes final {
public:
    static void start();
    // The question asked before a large download: a function of its size in bytes; none is a refusal.
    static void askNetwork(std::function<QCoro::Task<std::optional<bool>>(qint64 bytes)> question);
    static void syncWanted();
    static bool started();
    static int syncs();
    static bool hasQuestion();
};

}  // namespace tandrel
