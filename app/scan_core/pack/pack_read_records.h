// The read plan and the vouch candidate as the scan engine uses them. Both are defined with the pack
// read policy and the vouch, which sit below the engine and fill them in.
#pragma once

#include "app/identify/pack/locked_vouch.h"
#include "app/identify/pack/pack_read_policy.h"
#include "app/identify/pack/pack_read_prep.h"
