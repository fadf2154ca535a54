#include "app/session/session_restore.h"

#include "app/session/session_journal.h"

namespace tandrel::session_restore {
}  // namespace tandrel::session_restore
