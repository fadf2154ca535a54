// The settings screen's STREAMING section: the stream price markup with its preview, the stream
// switches, the key bindings, the stage windows and the address to put into OBS.
#pragma once

#include "app/stream/server/stream_settings.h"

#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace tandrel {

class TdRow;

// Made by the scanner page each time the settings screen opens; it never takes a newer record from
// the page while it is open. Every change goes to the page at once, without waiting.
class DesktopStreamingSettings final : public QWidget {
public:
    struct Args {
        // The record in force when the settings screen opened.
        StreamPricing pricing;
        // The page's change hook (not awaited here).
        std::function<void(StreamPricing)> onChange;
        // The server's stage address, none while no server runs.
        std::optional<QUrl> stageAddress;
        // Opens the stage window (the editor with `edit`): false when it could not be opened.
        std::function<bool(bool edit)> openStage;
        // The stage layout's output size, none when it has none or no server runs.
        std::optional<QSize> outputSize;
        // The key bindings dialog over the window, saving to the data folder; completes when it closes.
        std::function<QCoro::Task<void>(QWidget *context)> keyBindings;
        std::function<void(const QString &text)> toast;
        // Copies a text to the clipboard; empty: the system clipboard.
        std::function<void(const QString &text)> copy;
    };
    explicit DesktopStreamingSettings(Args args, QWidget *parent = nullptr);
    ~DesktopStreamingSettings() override;

    const StreamingSettingsState &state() const { return _state; }
    // The row of a title, null when it is not shown.
    TdRow *row(const QString &title) const;

    // Makes `pricing` the working copy, shows it and hands it to the page.
    void _set(const StreamPricing &pricing);
    void _curveField(const QString &which, const QString &text);
    QCoro::Task<void> _open(bool edit);

private:
    enum class Redraw { all, texts };
    void _apply(const StreamPricing &pricing, Redraw redraw);
    // A change of the working record, handed to the page.
    using PricingChange = std::function<void(StreamPricing::Changes)>;
    void _build();
    void _buildMarkup(QVBoxLayout *column, const StreamPricing &p, const PricingChange &change);
    void _buildCurveFields(QVBoxLayout *column);
    void _buildSwitchRows(QWidget *rows, const StreamPricing &p, const PricingChange &change);
    void _addLighterSlider(QWidget *rows, int scanEveryMs);
    void _buildStageRows();
    void _refreshTexts();
    TdRow *_switchRow(const QString &title, const QString &subtitle, bool value, std::function<void(bool)> set);
    TdRow *_addRow(TdRow *row, const QString &title);
    QLineEdit *_numberField(const QString &key, const QString &text);

    Args _args;
    StreamingSettingsState _state;
    QVBoxLayout *_outer = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_list = nullptr;
    std::map<QString, TdRow *> _rows;
    QLabel *_example = nullptr;
    QLabel *_note = nullptr;
    QList<QLabel *> _preview;
    QLabel *_sliderValue = nullptr;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tandrel
