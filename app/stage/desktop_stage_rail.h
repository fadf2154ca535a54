// The stage rail beside the scanner's camera: the editor button, the layout presets with their menus
// and digit keys, the next link and the clear button; and the rename dialog of a preset.
#pragma once

#include "app/shell/desktop/key_bindings.h"
#include "app/stream/stage/stage_layout.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QMenu;

namespace tandrel {

// One wide button of the rail: icon, label and the key cap of its action.
class RailButton final : public QAbstractButton {
public:
    RailButton(const QString &icon, const QString &label, ScanAction action, std::function<void()> onTap,
        QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    bool _hover = false;
};

// A view without state: what it shows comes in, every tap goes out.
class StageRail final : public QWidget {
public:
    static constexpr int kWidth = 200;
    static constexpr int kListMaxHeight = 176;

    struct Spec {
        QStringList names;  // in list order
        std::optional<QString> active;
        std::function<void()> openEditor;
        std::function<void(const QString &name)> apply;
        std::function<void(const QString &name, StagePresetAction action)> action;
        std::function<void()> next;
        std::function<void()> clear;
    };
    explicit StageRail(Spec spec, QWidget *parent = nullptr);
    ~StageRail() override;

    // The row of a preset by position, its menu, and whether it shows a key cap.
    QAbstractButton *row(int index) const;
    QMenu *menu(int index) const;
    bool rowHasKeyCap(int index) const;
    bool rowHighlighted(int index) const;
    QWidget *nextLink() const { return _next; }

private:
    Spec _spec;
    QWidget *_edit = nullptr;
    QWidget *_next = nullptr;
};

class ScanAppDesktopStage;

namespace desktop_stage_rail {

// The rail for the scanner layout over the page's stage controls; null when none is shown (no server,
// or the switch off). Its taps run the controls' operations while the controls live.
StageRail *stageRailFor(ScanAppDesktopStage &stage, QWidget *parent);

// "Rename layout": the name field filled with `current` and focused (at most 40 characters), "Cancel"
// and "Rename" (Enter too). The cleaned name, or none when closed any other way; an entry that cleans
// to nothing keeps the dialog open.
QCoro::Task<std::optional<QString>> askPresetName(QWidget *context, QString current);

}  // namespace desktop_stage_rail

}  // namespace tandrel
