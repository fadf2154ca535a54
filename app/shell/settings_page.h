// The settings page the shell shows until the settings screen's sections are installed: its title
// and nothing under it.
#pragma once

#include <QWidget>

class QLabel;

namespace tandrel {

class SettingsPage final : public QWidget {
public:
    explicit SettingsPage(QWidget *parent = nullptr);
    QLabel *title() const { return _title; }

private:
    QLabel *_title = nullptr;
};

}  // namespace tandrel
