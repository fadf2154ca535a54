// Controls the tours point at, registered under fixed ids ("scan.button", ...), and where they sit.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace tandrel {

namespace coach_target {

// Registers `widget` under `id`; the last registration under an id wins. Null empties the entry.
void registerTarget(const QString &id, QWidget *widget);
// Removes the entry under `id` only while it is still `widget`'s, so a later target under the same id
// stays when an earlier one goes.
void unregisterTarget(const QString &id, QWidget *widget);
// The live widget under `id`, or null.
QWidget *find(const QString &id);

}  // namespace coach_target

// Shows its child unchanged and keeps it pointable under `id` for as long as it lives.
class CoachTarget final : public QWidget {
public:
    CoachTarget(QString id, QWidget *child, QWidget *parent = nullptr);
    ~CoachTarget() override;
    Q_DISABLE_COPY_MOVE(CoachTarget)

    const QString &id() const { return _id; }
    // Registers under the new id, leaving the old entry only when it is still this target's.
    void setId(const QString &id);
    QWidget *child() const { return _child; }

    // The registered widget, for scrolling it into view; null when none.
    static QWidget *contextOf(const QString &id);
    // The registered widget's bounds in its window's coordinates; none when nothing is registered, it
    // is not shown, or its width or height is not positive.
    static std::optional<QRectF> rectOf(const QString &id);
    // A target is registered under the id and still shown.
    static bool isMounted(const QString &id);

private:
    QString _id;
    QPointer<QWidget> _child;
};

}  // namespace tandrel
