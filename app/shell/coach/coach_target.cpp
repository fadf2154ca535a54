// Controls the tours point at, registered under fixed ids ("scan.button", ...), and where they sit.
#include "app/shell/coach/coach_target.h"

#include <QHash>
#include <QVBoxLayout>

namespace tandrel {

namespace coach_target {

namespace {
// The map is built on first use and holds QPointers, so an entry whose widget has been destroyed
// reads as null instead of dangling.
QHash<QString, QPointer<QWidget>> &targets()
{
    static QHash<QString, QPointer<QWidget>> all;
    return all;
}
}  // namespace

void registerTarget(const QString &id, QWidget *widget)
{
    if (!widget) {
        targets().remove(id);
        return;
    }
    targets().insert(id, widget);
}

void unregisterTarget(const QString &id, QWidget *widget)
{
    // When two targets share an id, the second one's registration replaces the first. The first
    // one's destructor then finds the other widget here and leaves the entry alone.
    auto it = targets().find(id);
    // A dead entry is nobody's: it goes too.
    if (it != targets().end() && (it->isNull() || it->data() == widget)) {
        targets().erase(it);
    }
}

QWidget *find(const QString &id)
{
    return targets().value(id).data();
}

}  // namespace coach_target

CoachTarget::CoachTarget(QString id, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , _id(std::move(id))
    , _child(child)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // A null child still gives a registered, empty target.
    if (child) {
        box->addWidget(child);
    }
    coach_target::registerTarget(_id, this);
}

CoachTarget::~CoachTarget()
{
    coach_target::unregisterTarget(_id, this);
}

void CoachTarget::setId(const QString &id)
{
    if (id == _id) {
        return;
    }
    // The old entry has to go while _id still holds the old id; after the assignment it could no
    // longer be found.
    coach_target::unregisterTarget(_id, this);
    _id = id;
    coach_target::registerTarget(_id, this);
}

QWidget *CoachTarget::contextOf(const QString &id)
{
    return coach_target::find(id);
}

std::optional<QRectF> CoachTarget::rectOf(const QString &id)
{
    QWidget *w = coach_target::find(id);
    // isVisible() is also false when a parent is hidden, so a target on a hidden page has no
    // bounds.
    if (!w || !w->isVisible() || w->width() <= 0 || w->height() <= 0) {
        return std::nullopt;
    }
    return QRectF(QPointF(w->mapTo(w->window(), QPoint(0, 0))), QSizeF(w->size()));
}

bool CoachTarget::isMounted(const QString &id)
{
    QWidget *w = coach_target::find(id);
    return w && w->isVisible();
}

}  // namespace tandrel
