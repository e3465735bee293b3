// Live calibration: targets on the display, a light held on each, its camera point measured.
#pragma once

#include <vector>

#include "homography_fit.h"

// Opens the camera, the display and the joystick as camtrack does, shows the
// targets one at a time and measures the camera point of a light held on
// each. The first four pairs are the targets near the corners, in
// displayCorners' order. Returns false, having said why on standard error,
// when the run did not measure every target.
bool collectLivePairs(std::vector<PointPair>& pairs);
