// The host's info line: the sunken text field of the control panel where the host reports
// what it is doing (the summary of the last request, the encoder's compression report). The
// panel sets the target when it is made and clears it when it goes; text sent while no
// target is set is dropped.
#pragma once

#include "platform/core/Types.h"

#include <string>

namespace hv::hostara {

// infoTarget: the control that shows the line, or nullptr.
void setInfoTarget(plat::HWND control);
plat::HWND infoTarget();

// The line takes a new text at most this often; a text set sooner is shown when the interval
// is over (only the latest of them).
inline constexpr int infoLineIntervalMs = 100;

// Replaces the line's text and redraws it (within infoLineIntervalMs).
void setInfoText(const std::string& text);
// Appends to the line's text and redraws it (within infoLineIntervalMs).
void appendInfoText(const std::string& text);
// The line's latest text, shown or about to be ("" with no target).
std::string infoText();

} // namespace hv::hostara
