// What a plug-in asks of its host and tells it, in no format's terms. Each format's
// adapter supplies one when it binds a plug-in object; an object without one runs with
// no time information and tells nobody about its own parameter changes.
#pragma once

#include "framework/ProcessContext.h"

#include <cstdint>

namespace mpc {

class HostLink {
  public:
    virtual ~HostLink() = default;

    // Audio thread, once per block that was not handed its time by the adapter: fills
    // the transport fields of context (hasTimeInfo to timeSigDenominator) when the host
    // knows them and leaves them as they are otherwise. Must not allocate, lock or log.
    virtual void readTime(ProcessContext& context) = 0;

    // Audio thread: a parameter the plug-in writes itself (a light, a display state)
    // now holds this normalized value. The value is already stored; this only tells.
    // Must not allocate, lock or log.
    virtual void outputParameterChanged(std::int32_t index, float normalized) = 0;
};

} // namespace mpc
