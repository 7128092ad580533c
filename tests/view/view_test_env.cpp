// The widget tests need the application object on the main thread, before any test runs.
#include <gtest/gtest.h>

#include "platform/pw_controls.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
  void SetUp() override { Application()->Initialize(); }
};

const ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
