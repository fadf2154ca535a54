#include "app/session/session_journal.h"

#include "app/binders/binder_store.h"

#include <nlohmann/json.hpp>

namespace tandrel {

SessionJournal::SessionJournal(DataDir dataDir, Clock clock) : _dataDirFn(std::move(dataDir)), _clock(std::move(clock))
{
    _tail.resolve(Done {});
}
SessionJournal::~SessionJournal() = default;

}  // namespace tandrel
