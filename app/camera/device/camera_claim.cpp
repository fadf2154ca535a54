// The camera held off its own screen, and the ask to let it go.
#include "app/camera/device/camera_claim.h"

#include <utility>

namespace tandrel::camera_claim {

namespace {

LetGo &holder()
{
    static LetGo letGo;
    return letGo;
}

}  // namespace

void installHolder(LetGo letGo)
{
    holder() = std::move(letGo);
}

bool hasHolder()
{
    return bool(holder());
}

QCoro::Task<void> askToLetGo()
{
    // A copy: the holder may uninstall itself while letting go.
    const LetGo letGo = holder();
    if (letGo) {
        co_await letGo();
    }
}

}  // namespace tandrel::camera_claim
