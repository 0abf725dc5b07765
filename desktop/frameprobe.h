#pragma once
// The window bench's probe. When the environment variable KMX_FRAME_PROBE_FD names a socket
// the program was started with, the program reports on it, one line each, the moment every
// frame of its windows has been painted and taken in by the display server, and clicks a
// named control when the bench asks, through the window as a mouse would. Without the
// variable nothing is installed and nothing changes.
//
// Lines; T in nanoseconds of CLOCK_MONOTONIC (one clock for every process), C the CPU time
// the program (all its threads) has used until then, in nanoseconds:
//   program -> bench   "frame T C"          a frame is on the display
//                      "clicked T C"        pressed and released over the control from T
//                      "missing NAME"       no visible control of that name
//   bench -> program   "click NAME"         a left click in the middle of control NAME
namespace kmx
{

inline constexpr const char* kFrameProbeVariable = "KMX_FRAME_PROBE_FD";

// Installs the probe on the running application when the variable holds an open descriptor,
// and takes the variable out of the environment (programs started from here do not inherit
// the socket). True when installed.
bool installFrameProbe();

} // namespace kmx
