// The text reader's error type; the reader's one-shot completions and coroutine pieces are the
// platform's.
#pragma once

#include "app/platform/core/completion.h"

namespace tandrel {

// The error a read, a worker or a model run fails with; its text is what callers log.
using OcrError = TaskError;

}  // namespace tandrel
