// tarvex-jack: plays a VST 2.4 instrument from JACK, with a built-in step sequencer, as a
// headless bass-line machine.
#include "tools/jack/App.h"

int main(int argc, char** argv) {
    return jackhost::runJack(argc, argv);
}
