#!/usr/bin/env bash
# Writes the scanner's six sounds into the given folder with sox (scripts/setup installs it):
# 16-bit mono PCM at 44.1 kHz, short and quiet enough to sit under a stream.
set -euo pipefail
out="${1:?usage: make_sfx.sh <folder>}"
mkdir -p "$out"
tone() { sox -q -n -r 44100 -b 16 "$out/$1.wav" "${@:2}" channels 1; }
# A read that added nothing: a short soft blip.
tone pip synth 0.06 sine 1320 fade q 0.005 0.06 0.04 vol 0.35
# An added card, one per price tier: a bell, a brighter two-note bell, a three-note rise.
tone ping synth 0.22 sine 880 fade q 0.005 0.22 0.18 vol 0.5
tone ping_mid synth 0.30 sine 880 sine 1318.5 remix - fade q 0.005 0.30 0.24 vol 0.5
tone ping_high synth 0.12 sine 1046.5 : synth 0.12 sine 1318.5 : synth 0.28 sine 1568 fade q 0.005 0.28 0.22 vol 0.5
# Locked evidence: a click.
tone tick synth 0.025 sine 2400 fade q 0.002 0.025 0.018 vol 0.3
# A refused repeat: a low square buzz.
tone buzz synth 0.28 square 150 vol 0.3 lowpass 1800 fade q 0.01 0.28 0.08
