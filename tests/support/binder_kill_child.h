// What the kill-test children over the binder files share beside their main: the binder lookup.
#pragma once

#include "app/binders/store/binder_store.h"
#include "tests/support/kill_child.h"

#include <QString>

namespace tandrel::test {

// The store's binder of that id, or null.
inline std::shared_ptr<Binder> binderById(const BinderStore &store, const QString &id)
{
    for (const auto &b : store.binders()) {
        if (b->id() == id)
            return b;
    }
    return nullptr;
}

}  // namespace tandrel::test
