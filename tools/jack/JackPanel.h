// tarvex-jack's web panel: the page's description taken from the plug-in, the access key
// kept beside the state file, and the server started and stopped with the program.
#pragma once

#include "tools/common/Instrument.h"
#include "tools/jack/JackOptions.h"
#include "tools/panel/PanelLink.h"

#include <functional>
#include <memory>
#include <string>

namespace panel {
class PanelServer;
}

namespace jackhost {

class SoundSlots;
class StepEditor;

// What the page may do beyond the sound, where the box has it (either may be null): recall
// and store sound slots, and edit the patterns.
struct PanelExtras {
    const SoundSlots* slots = nullptr;
    StepEditor* editor = nullptr;
};

class JackPanel {
  public:
    using Report = std::function<void(const std::string& line)>;

    // On the main thread, before the audio starts: reads the plug-in's controls (briefly
    // moving each to find a choice's texts, then restoring the whole state), the key and
    // the page's folder. Throws std::runtime_error or InputError with a one-line message.
    JackPanel(const JackOptions& options, tools::Instrument& instrument, const char* programPath,
              PanelExtras extras = {});
    ~JackPanel();

    panel::PanelLink& link() { return link_; }

    // Listens, and prints where to open the panel (with the key) and its QR code.
    void start(const Report& say);
    void stop();

  private:
    panel::PanelLink link_;
    std::unique_ptr<panel::PanelServer> server_;
    std::string address_;
};

} // namespace jackhost
