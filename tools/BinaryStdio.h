// The standard streams as bytes, for vizad-match and plugin-host: on Windows
// no CR/LF translation and no end of input at a Ctrl-Z, so that output and
// transcripts are those of every other build. Elsewhere nothing to do.
// Covered by the tools' tests under each build.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

inline void UseBinaryStdio() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}
