// Numeric texts (display and typed entry) always use a decimal point, whatever locale
// the host process has set: a text the plug-in shows must read back the same when typed.
#pragma once

#include <locale.h>

namespace mpc {

// Switches the calling thread to the "C" locale for the lifetime of the object
// (uselocale affects only this thread), so that printf-style formatting and strtod
// use "." as the decimal separator. Host threads only: it may allocate the locale
// object once, on first use. Without a usable "C" locale object it does nothing.
class ScopedCLocale {
  public:
    ScopedCLocale();
    ~ScopedCLocale();
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

  private:
    locale_t previous_ = nullptr;
};

} // namespace mpc
