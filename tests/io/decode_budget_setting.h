// A scoped setting of the process-wide decode budget, shared by the io suites.
#pragma once

#include <cstdint>

#include "io/pw_decodebudget.h"

namespace pwtest {

// The process-wide decode budget at Capacity bytes while it exists.
struct TBudgetSetting {
  explicit TBudgetSetting(uint64_t Capacity) { PWDecodeBudget().SetCapacity(Capacity); }
  ~TBudgetSetting() { PWDecodeBudget().SetCapacity(0); }
};

}  // namespace pwtest
