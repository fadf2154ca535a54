// The share screens' clock and the countdown's redraw delay.
#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace tandrel::share_countdown {

// The delay until a countdown with `msLeft` milliseconds to go is drawn again: zero once the time is
// up; else what is left of the current minute (of the current hour from an hour up), at most 60 s.
std::chrono::milliseconds nextShareTick(qint64 msLeft);

// Milliseconds since the epoch, as every share screen that compares against an expiry reads them.
qint64 shareNowMs();
// Replaces the clock (tests); empty restores the real one.
void setShareNowMs(std::function<qint64()> now);

}  // namespace tandrel::share_countdown
