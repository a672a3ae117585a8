// The unit that precompiles GoogleTest's header for every test program of the tree (the
// build includes the header first in every test unit; this one has nothing else).
