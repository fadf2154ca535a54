// Capturing the program's log lines in a test, as the program wrote them.
#pragma once

#include "app/diag/diag.h"

#include <QString>
#include <QStringList>

namespace tandrel::test {

// Empties the log ring and appends every line logged from now on to `lines`, without the
// "TANDREL| " the debug output puts before it, until stopCapturingLog(). `lines` must outlive the
// capture.
inline void captureLog(QStringList &lines)
{
    Diag::resetForTest();
    Diag::setDebugSink(
        [&lines](const QString &line) { lines.append(line.mid(line.indexOf(QStringLiteral("| ")) + 2)); });
}

// Back to the ordinary debug output.
inline void stopCapturingLog()
{
    Diag::setDebugSink({});
}

}  // namespace tandrel::test
