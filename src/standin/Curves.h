#pragma once

#include "standin/Picture.h"
#include "standin/Selection.h"

// The two curve sheets of a selection, drawn the same way for every pump:
// the performance curve (head, efficiency, power and NPSH over flow, the
// other impellers of the size and the duty point) and the motor curve
// (efficiency and current over load, with the operating load).
namespace trva {

Picture performanceCurve(const Pick& pick);
Picture motorCurve(const Pick& pick);

} // namespace trva
