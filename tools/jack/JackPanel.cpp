// Setting up the panel for the plug-in tarvex-jack plays.
#include "tools/jack/JackPanel.h"

#include "tools/common/InputError.h"
#include "tools/jack/SoundSlots.h"
#include "tools/jack/StepEditor.h"
#include "tools/panel/AccessKey.h"
#include "tools/panel/PanelServer.h"
#include "tools/panel/QrCode.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace jackhost {
namespace {

// A choice shows a handful of texts over the controller's 128 positions; a knob shows
// many. Each text is picked by the middle position of its run.
panel::ControlInfo describe(tools::Instrument& instrument, std::int32_t index) {
    using Kind = panel::ControlInfo::Kind;
    panel::ControlInfo info;
    info.name = instrument.parameterName(index);
    info.unit = instrument.parameterLabel(index);
    std::vector<std::string> texts;
    std::vector<int> first, last;
    for (int position = 0; position < 128; ++position) {
        instrument.setPosition(index, float(position) / 127.0f);
        const std::string text = instrument.parameterDisplay(index);
        if (texts.empty() || texts.back() != text) {
            texts.push_back(text);
            first.push_back(position);
            last.push_back(position);
        } else {
            last.back() = position;
        }
    }
    const bool light = info.name.size() > 6 && info.name.substr(info.name.size() - 6) == " Light";
    if (light) {
        info.kind = Kind::Light;
    } else if (texts.size() <= 12) {
        info.kind = info.name == "Theme" ? Kind::Theme : Kind::Choice;
        info.choices = texts;
        for (std::size_t k = 0; k < texts.size(); ++k)
            info.positions.push_back((first[k] + last[k] + 1) / 2);
    }
    return info;
}

panel::PanelModel describePlugin(tools::Instrument& instrument) {
    // A VST parameter moved here reaches the plug-in at once, and one may set others (a
    // preset selector): its whole state comes back at the end. An LV2 plug-in sees only
    // the values its ports hold at its next run, and a state saved now would not have
    // the values set since the last run, so the ports alone are put back.
    const bool portsOnly = std::string(instrument.format()) == "LV2";
    std::vector<std::uint8_t> state;
    if (!portsOnly) {
        try {
            state = instrument.stateChunk();
        } catch (const tools::InputError&) {
        }
    }
    std::vector<float> values;
    panel::PanelModel model;
    for (std::int32_t i = 0; i < instrument.numParameters(); ++i)
        values.push_back(instrument.heldValue(i));
    for (std::int32_t i = 0; i < instrument.numParameters(); ++i)
        model.controls.push_back(describe(instrument, i));
    // In index order, so that a control another one sets (a preset's) ends as it was.
    for (std::int32_t i = 0; i < instrument.numParameters(); ++i)
        instrument.restoreHeldValue(i, values[std::size_t(i)]);
    if (!state.empty()) instrument.loadStateChunk(state, "the panel");
    model.programs = instrument.programNames();
    model.display = [&instrument](std::int32_t index) {
        return instrument.parameterDisplay(index);
    };
    return model;
}

// The page's folder: given, installed beside the program (../share/tarvex/panel), or
// the source tree's when the program runs from its build tree.
std::string pageFolder(const JackOptions& options, const char* programPath) {
    if (!options.panelFiles.empty()) return options.panelFiles;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = n > 0 ? std::string(self, std::size_t(n)) : std::string(programPath);
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    const std::string installed = folder + "../share/tarvex/panel";
    if (access((installed + "/index.html").c_str(), R_OK) == 0) return installed;
#ifdef TARVEX_PANEL_SOURCE_FILES
    return TARVEX_PANEL_SOURCE_FILES;
#else
    return installed;
#endif
}

// Where a phone on the network finds the panel: the listening address, or for "any
// address" each of the machine's own IPv4 addresses but the loopback.
std::vector<std::string> hosts(const std::string& address) {
    if (address != "0.0.0.0")
        return {address.find(':') != std::string::npos ? "[" + address + "]" : address};
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN];
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
            if (std::string(text).rfind("127.", 0) != 0) found.push_back(text);
        }
        freeifaddrs(list);
    }
    if (found.empty()) found.push_back("127.0.0.1");
    return found;
}

// The sound slots and the step editor, as the page's model reaches them.
void addExtras(panel::PanelModel& model, const PanelExtras& extras) {
    if (const SoundSlots* slots = extras.slots) {
        model.soundSlots = slots->count();
        model.slotFilled = [slots](int slot) { return slots->filled(slot); };
    }
    if (StepEditor* editor = extras.editor) {
        model.patternCount = [editor] { return editor->patternCount(); };
        model.describePattern = [editor](std::int32_t index) { return editor->describe(index); };
        model.edit = [editor](const panel::PanelRequest& request) { return editor->edit(request); };
        model.patternRevision = [editor] { return editor->revision(); };
    }
}

} // namespace

JackPanel::JackPanel(const JackOptions& options, tools::Instrument& instrument,
                     const char* programPath, PanelExtras extras)
    : address_(options.panelAddress) {
    panel::PanelConfig config;
    config.address = options.panelAddress;
    config.port = std::uint16_t(options.panelPort);
    // An unusable key file or page folder is the user's to fix, as a bad pattern file is.
    try {
        // Kept beside the state, so that a phone's bookmark keeps working; without a
        // state file the key lasts as long as the program.
        config.key = options.stateFile.empty()
                         ? panel::makeAccessKey()
                         : panel::loadOrMakeAccessKey(options.stateFile + ".key");
        panel::StaticFiles files(pageFolder(options, programPath));
        // A value the host does not know (an LV2 port after a loaded state) shows in
        // the middle until it is set; its text says so.
        for (std::int32_t i = 0;
             i < instrument.numParameters() && i < panel::PanelLink::kMaxParameters; ++i) {
            const float position = instrument.position(i);
            link_.values[std::size_t(i)].store(std::isnan(position) ? 0.5f : position);
        }
        link_.program.store(instrument.currentProgram());
        panel::PanelModel model = describePlugin(instrument);
        addExtras(model, extras);
        server_ =
            std::make_unique<panel::PanelServer>(config, std::move(model), std::move(files), link_);
    } catch (const tools::InputError&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw tools::InputError(e.what());
    }
}

JackPanel::~JackPanel() {
    stop();
}

void JackPanel::start(const Report& say) {
    server_->start();
    const std::string& key = server_->key();
    bool first = true;
    for (const std::string& host : hosts(address_)) {
        const std::string url =
            "http://" + host + ":" + std::to_string(server_->port()) + "/?key=" + key;
        say("panel at " + url);
        if (first) {
            const panel::QrCode code = panel::QrCode::encode(url);
            if (code.size() > 0)
                std::fputs(code.toText(isatty(STDOUT_FILENO) != 0).c_str(), stdout);
            first = false;
        }
    }
    std::fflush(stdout);
}

void JackPanel::stop() {
    if (server_) server_->stop();
}

} // namespace jackhost
