#pragma once

// The basket store lives with the money path in link/basket/.
#include "link/basket/BasketStore.h"
