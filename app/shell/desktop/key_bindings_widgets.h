// A small key cap: a fixed label, or the current key of an action (empty when it is unbound).
#pragma once

#include "app/shell/desktop/key_bindings.h"

#include <QWidget>

#include <optional>

namespace tandrel {

class KeyCap final : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(QString label, std::optional<ScanAction> action = std::nullopt, QWidget *parent = nullptr);
    ~KeyCap() override;

    QString text() const { return _text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QString _label;
    std::optional<ScanAction> _action;
    QString _text;
    int _listener = 0;
};

}  // namespace tandrel
