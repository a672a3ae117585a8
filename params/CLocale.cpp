// The process-wide "C" locale object behind ScopedCLocale.
#include "params/CLocale.h"

namespace mpc {
namespace {

// Created once (thread-safe static initialisation) and freed when the library unloads.
struct CLocaleHolder {
    locale_t handle = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ~CLocaleHolder() {
        if (handle) freelocale(handle);
    }
};

locale_t cLocale() {
    static const CLocaleHolder holder;
    return holder.handle;
}

} // namespace

ScopedCLocale::ScopedCLocale() {
    if (locale_t c = cLocale()) previous_ = uselocale(c);
}

ScopedCLocale::~ScopedCLocale() {
    if (previous_) uselocale(previous_);
}

} // namespace mpc
