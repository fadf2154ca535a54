// The desktop scanner's columns as the user sizes them: the layout a page width gets, the three grips,
// the fold of the lower panel and the narrow layout's tabs, kept in scan_columns.json.
#pragma once

#include "app/scan_screen/desk_columns/desktop_layout.h"

#include <QString>

#include <functional>
#include <optional>

namespace tandrel {

// UI thread only. A drag changes the sizes and redraws; the end of a drag, a reset and a fold save.
class DeskColumns final {
public:
    // What the columns stand on, all required: the data folder (read at each load and save, as the
    // page learns it at start), whether the camera runs in its worker (its controls then dock in the
    // left column) and the page's redraw.
    struct Host {
        std::function<QString()> dataDir;
        std::function<bool()> cameraInWorker;
        std::function<void()> rebuild;
    };
    explicit DeskColumns(Host host);

    // The stored sizes, the narrow layout's tab (0 the last card, 1 the cards; not saved) and whether
    // the camera controls sit in the left column (the preview then floats none of its own).
    ScanColumns columns;
    int narrowTab = 0;
    bool controlsDocked = false;

    // The layout for the page's width, none for the compact one; sets `controlsDocked` for it.
    std::optional<desktop_wide::Layout> layoutFor(double width);
    // The grips: each drag redraws, the end of a drag saves, a double-click gives the usual size back
    // and saves. Widths and heights not above 0 change nothing.
    void leftGripDrag(double delta, double pageWidth, bool withList);
    void rightGripDrag(double delta, double pageWidth);
    void rowGripDrag(double delta, double columnHeight);
    void gripDragEnd();
    void leftGripReset();
    void rightGripReset();
    void rowGripReset();
    // The fold button and the last-card bar; a tap on a narrow tab, which unfolds a folded panel.
    void toggleDetail();
    void selectNarrowTab(int tab);
    // False when the file could not be written.
    bool save() const;
    // Reads the saved sizes (and the binder card size kept beside them) and redraws.
    void load();

private:
    Host _host;
};

}  // namespace tandrel
