// The widget and window tests need the application object on the main thread before any test
// runs, as a program's main() creates it first. Including this header anywhere in a suite
// registers that set-up once for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include "platform/pw_controls.h"

namespace pwtest {

class TGuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override { Application()->Initialize(); }
};

inline const ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);

}  // namespace pwtest
