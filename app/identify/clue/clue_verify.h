// Clue reads of pack games: name folding and similarity, the verification lanes and the harvest of a
// read's clues.
#pragma once

#include "app/identify/clue/clue_verify_harvest.h"
#include "app/identify/clue/clue_verify_lanes.h"
#include "app/model/layouts/clue_verify_names.h"
