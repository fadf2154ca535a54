// The scan core's side of the Gundam passes: its pack, kept frame, reader, ask map, trace and camera.
#pragma once

#include "app/readers/gundam/gundam_passes.h"

#include <functional>

namespace tandrel {

class PackClues;
class ScanCore;

class ScanGundamHost final : public GundamPassHost {
public:
    explicit ScanGundamHost(ScanCore &core);

    // Where the Gundam pack, its clue lanes and the lanes switched off for it come from; the loaded
    // packs unless a test sets them.
    std::function<std::shared_ptr<const JsonMap>()> pack;
    std::function<PackClues()> clues;
    std::function<QSet<QString>()> disabledLanes;
    // This frame's plate read (the frame read's) and the band reader's plate read of the kept frame;
    // tests may replace them.
    std::function<std::optional<GundamNameRead>()> framePlateRead;
    std::function<QCoro::Task<std::optional<GundamNameRead>>()> plateReader;
    // The plate kept from an earlier frame; the band reader's keep unless a test sets it.
    std::function<std::optional<GundamNameRead>()> keptPlateRead;
    // The whole-card reader of the effect text; empty while whole-card reads are off.
    std::function<std::function<QCoro::Task<std::optional<QString>>()>()> cardReader
        = [] { return std::function<QCoro::Task<std::optional<QString>>()>(); };

    std::weak_ptr<const int> life() const override;
    bool open() const override;
    int cardEpoch() const override;
    QString game() const override;
    qint64 nowMs() const override;
    void log(const QString &line) override;
    QString trace() const override;
    void setTrace(const QString &text) override;
    QString frameText() const override;
    std::shared_ptr<const JsonMap> gundamPack() const override;
    bool hasKeptFrame() const override;
    bool hasEffectSpine() const override;
    std::optional<double> keptStrongShare() const override;
    std::pair<QStringList, std::vector<nlohmann::ordered_json>> effectIndexOf(
        const std::shared_ptr<const JsonMap> &cards) override;
    std::optional<GundamEffectVerdict> verifyEffect(
        const QString &text, const ClueMask &mask, const std::vector<nlohmann::ordered_json> &rows) override;
    QCoro::Task<std::optional<GundamNameRead>> readPlate() override;
    std::optional<GundamNameRead> framePlate() const override;
    std::optional<GundamNameRead> keptPlate() override;
    QCoro::Task<std::optional<QString>> readEffectCrop() override;
    std::function<QCoro::Task<std::optional<QString>>()> cardReadEffect() override;
    std::optional<std::vector<CardResult>> askRows(const QString &id) const override;
    void setAskRows(const QString &id, std::vector<CardResult> rows) override;
    std::optional<QSet<QString>> asReadOf(const QString &id) const override;
    void setAsRead(const QString &id, QSet<QString> ids) override;
    QString tells(GundamTells kind, int count) const override;
    double cameraZoom() const override;
    bool cameraUp() const override;
    void sendZoom(double zoom, const QString &reason) override;

private:
    ScanCore &_core;
};

}  // namespace tandrel
