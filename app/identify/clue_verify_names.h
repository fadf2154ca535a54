// The name fold and similarity live with the card model, below the readers that also use them.
#pragma once

#include "app/model/clue_verify_names.h"
