// Tests of joystick 0's buttons where there is no joystick.
#include "joystick.h"

#include <gtest/gtest.h>

TEST(Joystick, WithoutOneNothingIsPressed) {
    EXPECT_FALSE(quitButtonPressed(nullptr));
}
