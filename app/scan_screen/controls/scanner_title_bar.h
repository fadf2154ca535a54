// The scanner's title bar, one for both layouts: the brand and title, then the game pill, the sound
// icon, the clear-list icon, the settings door and the account button.
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;

namespace tandrel {

class ScannerPageState;
class TdBarIcon;

class ScannerTitleBar final : public QWidget {
public:
    explicit ScannerTitleBar(ScannerPageState &state, QWidget *parent = nullptr);

    // The icons again from the page state (the muted flag, whether the list has rows, the keys).
    void rebuild();
    // The game pill goes before the sound icon. The bar does not own it: the page moves its one pill
    // to whichever layout shows.
    void setGamePill(QWidget *pill);

    QWidget *gamePill() const { return _gamePill; }
    TdBarIcon *soundIcon() const { return _sound; }
    TdBarIcon *clearListIcon() const { return _clearList; }
    TdBarIcon *settingsIcon() const { return _settings; }
    QAbstractButton *accountButton() const { return _account; }

private:
    TdBarIcon *_swap(TdBarIcon *old, TdBarIcon *made);

    ScannerPageState &_state;
    QHBoxLayout *_row = nullptr;
    QPointer<QWidget> _gamePill;
    TdBarIcon *_sound = nullptr;
    TdBarIcon *_clearList = nullptr;
    TdBarIcon *_settings = nullptr;
    QAbstractButton *_account = nullptr;
    // What the icons were made for; they are made again only when it changes.
    QString _shown;
};

}  // namespace tandrel
