#pragma once

// Tests: a character device counts as a file that can only be written in
// place, so that a symbolic link to /dev/full stands for a file on a full
// disk. Off by default.
void SetDevicesWrittenInPlace(bool on);
