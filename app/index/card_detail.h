// The card detail's printing record: every screen passes one printing of a card in it.
#pragma once

#include "app/model/card/printing.h"
