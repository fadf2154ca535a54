// Records of the pack read preparation that the code repairs fill in; they live with the game table.
#pragma once

#include "app/model/silver_token_repair.h"
