// What the "Card languages" screen shows and does: the installed sizes of the Magic language packs,
// the one download that may run, its progress, and the removal of a pack. The packs themselves come
// in through `LangShelf`, so this knows nothing of where they are stored or fetched.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

struct LangShelfEntry {
    QString code;
    QString name;
    qint64 advertisedBytes = 0;
    // The rounded advertised size ("13 MB").
    QString sizeLabel;
};

// The language packs as the screen reaches them.
struct LangShelf {
    // The languages offered, in their order.
    QList<LangShelfEntry> languages;
    // The installed pack's size in bytes, 0 when absent.
    std::function<qint64(const QString &code)> sizeOf;
    // Downloads and installs a pack, reporting progress from 0 to 1 (negative: total unknown).
    std::function<QCoro::Task<bool>(QString code, std::function<void(double)> onProgress)> install;
    std::function<void(const QString &code)> remove;
    // Whether the Magic download is on this computer.
    std::function<bool()> englishReady;
};

class LangScreenState final {
public:
    explicit LangScreenState(LangShelf shelf);

    // Called after every change the screen should show.
    std::function<void()> redraw;
    // The removal question (title, message, action); true for the action. Empty: declined.
    std::function<QCoro::Task<bool>(QString title, QString message, QString action)> confirm;
    std::function<void(const QString &text)> toast;

    static QString intro();
    static QString notReadNote();
    static QString footnote();
    // The languages not read yet, in their order.
    static QStringList notReadYet();

    // "On this PC  ·  104,114 printings" with the Magic download, else "Comes with the Magic download".
    QString englishSubtitle() const;
    bool englishChecked() const;

    // Below 1 MiB the KiB rounded up + " KB", else the MiB with one decimal + " MB".
    static QString _mb(qint64 bytes);

    enum class Control { none, get, remove };
    struct Row {
        QString code;
        QString title;
        Control control = Control::none;
        bool downloading = false;
        // While downloading: the fraction done, or none when the total is unknown.
        std::optional<double> progress;
        // Under the row: the progress text while downloading, else the installed or absent line.
        QString status;
    };
    Row _langRow(const LangShelfEntry &language) const;
    QList<Row> rows() const;

    // Reads every offered pack's size again, then redraws.
    void _refresh();
    QCoro::Task<void> _install(QString code);
    QCoro::Task<void> _remove(QString code);

    const QList<LangShelfEntry> &languages() const { return _shelf.languages; }
    qint64 sizeOf(const QString &code) const { return _sizes.value(code); }
    std::optional<QString> busy() const { return _busy; }

private:
    void _redraw() const;
    QString _nameOf(const QString &code) const;

    LangShelf _shelf;
    QHash<QString, qint64> _sizes;
    QHash<QString, double> _progress;
    std::optional<QString> _busy;
    // Steps after a wait touch the state only while it is alive.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
