// The store of seen tips (carddata/tutorials_seen.txt: sorted ids, one per LF-ended line, rewritten in
// place) and the flag that lets the tours begin.
#pragma once

#include "app/packs/magic/magic_pack.h"
#include "app/platform/core/completion.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

namespace tandrel {

class TutorialPrefs final {
public:
    // Answers the data folder (the file lies in its carddata); none when it cannot be found.
    using Folder = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit TutorialPrefs(Folder folder);
    Q_DISABLE_COPY_MOVE(TutorialPrefs)
    // The program's store, over the application data folder.
    static TutorialPrefs &instance();

    // The first call reads the file; every call waits for that one read. Never throws.
    QCoro::Task<void> load();
    // Loaded, and the id not seen. Before the load ends, and after a failed one, nothing is due.
    bool due(const QString &id) const { return _loaded && !_seen.contains(id); }
    bool seen(const QString &id) const { return _seen.contains(id); }
    bool loaded() const { return _loaded; }
    // The ids seen, sorted.
    QStringList ids() const;
    // Adds the ids; when one was new, tells the listeners and then writes the file.
    void markSeen(const QStringList &ids);
    // Forgets every tip (loaded from now on), tells the listeners and writes an empty file.
    void resetAll();

    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _writeNow();
    void _write();
    void _notify();

    Folder _folder;
    QSet<QString> _seen;
    bool _loaded = false;
    std::optional<Completion<bool>> _loading;
    std::optional<QString> _dir;
    std::map<int, std::function<void()>> _listeners;
    int _lastListener = 0;
};

// Run by the stage server when it starts: a streamer who already built a stage and has seen the welcome is
// not offered the stage page's own walk-through ("pc.stage").
QCoro::Task<void> adoptStageTour(TutorialPrefs &prefs, bool stageLayoutExists);

namespace desktop_tour {
// True once the start dialogs are done.
Notifier<bool> &pcStartupDone();
}  // namespace desktop_tour

}  // namespace tandrel
