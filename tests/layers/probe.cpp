// Includes the one header named by PROBE_HEADER. Built with a layer's include roots, it
// compiles exactly when that layer may see the header.
#include PROBE_HEADER
