// The kit's first-use work paid ahead: after the window's first frame, in slices of a few milliseconds
// a turn, the font engines and glyphs of the kit's text styles, the first style sheet, line edit and scroll
// bar are made once, so that the first page a user opens does not stall on them.
#pragma once

#include <QFont>
#include <QList>

#include <chrono>
#include <functional>
#include <vector>

class QObject;

namespace tandrel::kit_warm {

// One piece of the warm-up, a few milliseconds at most.
using Step = std::function<void()>;

// The fonts the kit's screens draw in: the named text styles, the sizes and weights the screens use, the
// monospace kicker and the icon font at its sizes.
QList<QFont> fonts();

// The kit's steps in order: each font's engine, shaping and glyphs, then the first styled line edit and
// scrolled area.
std::vector<Step> steps();

// Runs `steps` from the next turn of the event loop on: a turn runs one step, then more while less than
// half of `slice` has gone (a step begun later could run well past it), with a 0 ms timer between turns
// so that input and painting come in between. The runner belongs to
// `owner` and stops, quietly, when the owner goes. `finished` is called once every step has run.
void runInSlices(
    QObject *owner, std::vector<Step> steps, std::chrono::milliseconds slice, std::function<void()> finished = {});

// The program's warm-up, once per process (later calls do nothing): the desktop's motion setting read
// on a worker (sprite_loop::readAhead), and the kit's steps in slices of 4 ms, owned by the application
// object.
void startOnce();

// Whether the program's warm-up has run every step.
bool done();

}  // namespace tandrel::kit_warm
