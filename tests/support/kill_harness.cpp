// The kill -9 harness: the child's step gate and the parent's run that kills at a chosen step.
#include "tests/support/kill_harness.h"

#include <QProcess>

#include <cstdio>
#include <unistd.h>

namespace tandrel::test {

// Runs parent and child in lockstep over the child's standard streams. The child's gate writes a
// step line and blocks on a read, while the parent counts that line and either answers with one
// byte or kills. A killed child has therefore named its last step but not taken it.
std::function<bool(const QString &step)> stepGate()
{
    return [](const QString &step) {
        const QByteArray line = "step " + step.toUtf8() + "\n";
        // A raw write bypasses stdio buffering, so the line reaches the parent before the child
        // blocks below.
        if (::write(STDOUT_FILENO, line.constData(), static_cast<size_t>(line.size())) < 0)
            return false;
        char go = 0;
        // The parent answers with one byte, or kills this process instead.
        return ::read(STDIN_FILENO, &go, 1) == 1;
    };
}

KilledRun runKilledAt(const QString &program, const QStringList &arguments, int killAt)
{
    KilledRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program, arguments);
    if (!child.waitForStarted(10000)) {
        run.errors = child.errorString();
        return run;
    }
    QByteArray pending;
    bool done = false;
    while (!done) {
        // Lines already buffered are taken first, since waiting would look only for new data.
        if (!child.canReadLine() && !child.waitForReadyRead(30000)) {
            break;  // ended (or hung): no more lines
        }
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line == "done") {
                done = true;
                continue;
            }
            if (!line.startsWith("step "))
                continue;
            ++run.steps;
            run.names.append(QString::fromUtf8(line.mid(5)));
            // With `killAt` 3, two steps got their byte and the third is only named; 0 never
            // matches, as the count is already at least 1.
            if (run.steps == killAt) {
                child.kill();  // SIGKILL
                child.waitForFinished(10000);
                run.errors = QString::fromUtf8(child.readAllStandardError());
                return run;
            }
            child.write("g");
            child.waitForBytesWritten(10000);
        }
    }
    // A child still blocked in its gate now reads end of file, so the gate returns false.
    child.closeWriteChannel();
    child.waitForFinished(30000);
    run.errors = QString::fromUtf8(child.readAllStandardError());
    run.finished = done && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}

}  // namespace tandrel::test
