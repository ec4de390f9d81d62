// Checks made before the settings file is handed to the platform's
// private-profile functions, for what those functions would mishandle.
// Tested by tests/plugin/PlatformGuardTest.cpp (Windows build, under Wine).
#pragma once

// Why the platform's functions must not be given SettingsPath now, as a text
// for the trace, or null when nothing stands in the way. `growth` is, for a
// write, the most the write can add to the file; a read passes kRead.
//
// On Windows: a path at or over the length the functions handle (they then
// record nothing and report nothing), a folder name that ends in a '.' or a
// blank (Windows drops those, so the write would land in another folder), a
// file over the 32 MiB size limit (the functions cut such files to a few
// bytes), and for writes a file with the read-only attribute (which Wine's
// functions rewrite as root) and a disk without room for the growth and one
// cluster more (the functions then cut the file where the disk ran full and
// report success), and a settings path whose own name is a link in a
// folder that everyone may write to (UntrustedSettingsLink: another account
// may have made it). Elsewhere our own functions make these checks
// themselves, and nothing is refused here.
inline constexpr long long kRead = -1;
const char* PlatformRefusal(long long growth);
