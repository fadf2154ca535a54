// The last-card panel under the desktop viewfinder: the folding bar, and the committed card's
// picture, texts, choices and extras. Built anew at every page rebuild; it keeps nothing.
#pragma once

#include "app/model/card/model.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace tandrel {

class LastCardPanel final : public QWidget {
public:
    struct Spec {
        std::optional<ScanEntry> entry;
        // The finish and version choices block; the panel takes it (none: no block).
        QWidget *choices = nullptr;
        bool folded = false;
        bool showBar = true;
        std::function<void()> onToggle;
        std::function<void(const ScanEntry &)> onOpen;
    };
    explicit LastCardPanel(Spec spec, QWidget *parent = nullptr);

    QWidget *bar() const { return _bar; }
    QWidget *body() const { return _body; }
    QWidget *picture() const { return _picture; }
    // True when the details and extras blocks were last laid out side by side.
    bool sideBySide() const { return _sideBySide; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void _place();
    Spec _spec;
    QWidget *_bar = nullptr;
    QWidget *_body = nullptr;
    QWidget *_picture = nullptr;
    QWidget *_details = nullptr;
    QWidget *_extras = nullptr;
    QLabel *_hint = nullptr;
    bool _sideBySide = false;
};

}  // namespace tandrel
