// The program's exit status for a run's result.
#pragma once

namespace trelwin {

// The statuses a process can end with that are the tool's own results.
inline constexpr int kLargestOwnStatus = 254;
// Any other result: 255 and above, negative numbers, the FC library's codes.
inline constexpr int kOtherResult = 255;

// A result of 0 to 254 as it is, any other as 255 (named in the tool's
// message log).
int exit_status(int result);

}  // namespace trelwin
