// The record of one committed scan as the stream tools see it, and its JSON.
#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace tandrel {

// The kinds of scan event; a commit is the only one.
enum class ScanEventKind { commit };

// One committed scan. Built once and then only read: the overlay keeps the last one it sent.
struct ScanEvent {
    using Time = std::chrono::sys_time<std::chrono::microseconds>;

    ScanEventKind kind = ScanEventKind::commit;
    // The moment the event was made; written in local time.
    Time at {};
    // The card's id; none when the committed id was a pending question ("pick:").
    std::optional<QString> key;
    QString name;
    // The set's name and the collector number; none when empty.
    std::optional<QString> set;
    std::optional<QString> number;
    // "$" and two decimals; none when the card has no price.
    std::optional<QString> price;
    bool priceIsEstimate = false;
    // US dollars.
    std::optional<double> priceValue;
    // The game of the matched card row ("mtg", "pokemon", ...).
    QString game;
    // The finish of the committed row.
    std::optional<QString> finish;
    QString lang;
    // The card picture's address.
    std::optional<QString> imageUrl;

    // "kind", "at", "key", "name", "set", "number", "price", "priceIsEstimate", "imageUrl" in this
    // order, an absent optional field left out; the price value, game, finish and language are not
    // written. "at" is ISO 8601 local time without a zone, with milliseconds, and with microseconds
    // when they are not zero.
    nlohmann::ordered_json toJson() const;
};

}  // namespace tandrel
