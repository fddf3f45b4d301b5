/*
 * Defines the waits that retry() steps through.
 */
#include "conversion/retry_budget.h"

// Milliseconds, 5000 in sum; an eighth try follows the last.
const unsigned RetryBudget::kDelays[7] = {50, 100, 200, 400, 800, 1600, 1850};
